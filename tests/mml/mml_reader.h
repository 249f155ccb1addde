#pragma once

// A document read back by the library's MML reader into plain records, lines
// and all, so that tests can compare it with the sub-tracks it came from.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mml/mml_reader.h"

namespace midimacro::test {

struct HeardNote {
  int pitch = 0;  // MIDI note number: octave * 12 + pitch class
  std::uint32_t start = 0;
  std::uint32_t length = 0;

  friend bool operator==(const HeardNote&, const HeardNote&) = default;
};

struct MacroLine {
  std::string text;         // the whole line, without its line end
  std::uint32_t ticks = 0;  // notes and rests on this line
};

struct ReadMacro {
  char letter = 'A';
  std::vector<MacroLine> lines;
  std::vector<HeardNote> notes;       // ties across "&" and bar lines joined
  std::uint32_t endTime = 0;          // all notes and rests added up
  std::vector<std::uint32_t> tempos;  // the "t" commands, in order
  std::vector<MmlCommand> commands;   // every command, in order
};

struct ReadBlock {
  int channel = 0;                // as the header names it, 1 and up
  std::vector<ReadMacro> macros;  // those the play line names, in the order of their first lines
  std::vector<char> lineLetters;  // the macro of every bar line, in text order
  std::string playLine;
};

struct ReadDocument {
  bool reversedOctaves = false;  // no "#REV;": "<" goes up an octave
  std::vector<ReadBlock> blocks;
};

struct ReadResult {
  ReadDocument document;
  std::string error;  // empty when the whole text was understood

  [[nodiscard]] bool ok() const { return error.empty(); }
};

// Without lines, each macro's lines keep their ticks but not their text, which
// for a document of millions of bars is most of it.
enum class Lines { kKept, kLeftOut };
[[nodiscard]] ReadResult readMmlDocument(std::string_view text, Lines lines = Lines::kKept);

}  // namespace midimacro::test
