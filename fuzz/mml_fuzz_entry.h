#pragma once

// One fuzz input through the MML renderer: any text in, a one-line refusal or
// a MIDI file out.  Shared by the libFuzzer target and the test that replays
// fuzz/mml_regressions/, so that a saved finding is reproduced by exactly the
// code that found it.

#include <cstddef>
#include <string>
#include <string_view>

#include "midi/byte_reader.h"

namespace midimacro::fuzz {

// A rendered file converted again can describe far more text than its own
// size; past this much the sink refuses and the notes are not compared.
inline constexpr std::size_t kMmlOutputCap = std::size_t{1} << 20;

// The fuzzer reads no more than 8 KiB of an input, so a seed document of
// millions of rests (the far event's) would only fill the disk.
inline constexpr std::size_t kLongestMmlSeed = 64 * 1024;

struct MmlFuzzOutcome {
  bool rendered = false;       // the renderer took the text as a document
  bool respelled = false;      // its respellings rendered the same file
  bool convertedBack = false;  // the rendered file was converted again and its notes compared
};

// A way of writing a document by hand, as the reader takes it.
struct Respelling {
  std::string_view lineEnd;     // in place of every line end
  std::string_view space;       // between commands, around "=", "+=" and ";", before each line
  bool flats = false;           // each sharp as the flat of the key above it ("c+" as "d-")
  bool defaultLengths = false;  // a length that differs from the last goes into "l", and the notes lose it
  bool comments = false;        // a comment after every line; an empty line and a comment line before it
  bool upperCase = false;       // notes and commands in capitals ("C4", "@V100"), macro names as they are
  // Two bar lines of a macro that read the same, as one loop on the first's
  // line ("[ ... ]2"), in a document without loops of its own.
  bool repeatedBars = false;
};

// The respellings the fuzz entry checks: the one with everything but loops,
// and CR line ends with tabs, every length written out and repeated bars as
// loops.
inline constexpr Respelling kRespellings[] = {
    {.lineEnd = "\r\n",
     .space = " ",
     .flats = true,
     .defaultLengths = true,
     .comments = true,
     .upperCase = true,
     .repeatedBars = false},
    {.lineEnd = "\r",
     .space = "\t",
     .flats = false,
     .defaultLengths = false,
     .comments = false,
     .upperCase = false,
     .repeatedBars = true},
};

// The document (one that the reader takes) written the other way: it plays
// the same.
[[nodiscard]] std::string respelled(std::string_view document, const Respelling& how);

// Runs the text through the renderer and checks what must hold for any
// text: fed in small pieces it gives what it gives fed whole; a refusal is
// one line that names a line and a column; respelled (kRespellings) it
// renders the same file; a rendered file reads as a song,
// each of its tracks plays its macro's notes, and converted again (writing
// velocities, bends, volume and pan, which a file can carry) it plays
// the document's notes on every channel where no two macros share a pitch at
// once or end to start (and on the others, no note start the document
// lacks).  A broken rule aborts, so
// the fuzzer records the input.
MmlFuzzOutcome runMmlFuzzInput(Bytes data);

}  // namespace midimacro::fuzz
