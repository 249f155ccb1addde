#pragma once

// The MML dialect, spelled once: what the writer writes and the reader reads.
// A document is the directive line, then per channel with notes a header, the
// macro lines (bar lines) of its sub-tracks and the play line that names them.
//
// Texts the writer copies at a size known when compiling are char arrays;
// single symbols are chars.  The counts are the splitter's: up to kMaxVoices
// macros in a block, a block for each of the kMidiChannels channels.  The reader also takes a few spellings that the
// writer never uses (flats, a default length, comments, gates, repeats); they
// are here too.

#include <array>
#include <cstddef>
#include <string_view>

#include "split/command.h"
#include "split/split_song.h"

namespace midimacro::dialect {

// The directive line: the directive, and "#REV;" unless the octave signs are
// swapped (-o).  Without "#REV;" the first header follows on the same line.
inline constexpr char kDirective[] = "#MACRO{dynamic};";
inline constexpr char kReverse[] = "#REV;";

// "//=== Channel N =====================", N from 1 to kMidiChannels.
inline constexpr char kHeaderStart[] = "//=== Channel ";
inline constexpr char kHeaderEnd[] = " =====================";

// A macro line: the head, "= " on the macro's first line or "+= " on every
// later one, the commands, and ";".  Macro j of a channel is letter j.
inline constexpr char kMacroMark = '#';
inline constexpr std::array<std::string_view, kMaxVoices> kMacroLetters = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                                                           "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                                                           "S", "T", "U", "V", "W", "X", "Y", "Z"};
inline constexpr std::array<std::string_view, kMaxVoices> kMacroHeads = {
    "#A", "#B", "#C", "#D", "#E", "#F", "#G", "#H", "#I", "#J", "#K", "#L", "#M",
    "#N", "#O", "#P", "#Q", "#R", "#S", "#T", "#U", "#V", "#W", "#X", "#Y", "#Z"};
inline constexpr char kFirstLine[] = "= ";
inline constexpr char kLaterLine[] = "+= ";
inline constexpr char kLineEnd = ';';
inline constexpr char kMacroLineEnd[] = ";\n";

// The play line names each macro of the block in letter order, each followed
// by kLineEnd ("A;B;").  The reader takes any order, and fewer macros.

// Notes: a pitch class is named by a letter and "+" for a sharp; the reader
// also takes "-" for a flat, of the letters whose key below is a sharp.
inline constexpr std::array<std::string_view, 12> kNoteNames = {"c",  "c+", "d",  "d+", "e",  "f",
                                                                "f+", "g",  "g+", "a",  "a+", "b"};
inline constexpr char kSharp = '+';
inline constexpr char kFlat = '-';
inline constexpr char kRest = 'r';

// Lengths: a divisor of the whole note with up to two dots, joined by "^".
inline constexpr char kDot = '.';
inline constexpr char kJoin = '^';
inline constexpr char kWholeNote[] = "1";
inline constexpr char kDefaultLength = 'l';  // read only: the length of notes and rests written without one
inline constexpr int kFirstDefaultLength = 4;

// What sets up a note, and the tie that joins it to the next of its pitch.
inline constexpr char kOctave = 'o';
inline constexpr char kOctaveUp = '>';  // with "#REV;"; without it, "<" goes up
inline constexpr char kOctaveDown = '<';
inline constexpr char kVelocity = 'v';
inline constexpr char kTie = '&';

// Commands that take a number.  Before the first program, kProgramPrefix
// ("q8" and "%6", which the reader takes one by one: "q8" as the whole gate
// that notes have anyway, "%6" with only that number).
inline constexpr char kProgram[] = "@";
inline constexpr char kVolume[] = "@v";
inline constexpr char kPan[] = "@p";
inline constexpr char kBend[] = "k";
inline constexpr char kTempo[] = "t";
inline constexpr char kProgramPrefix[] = "q8%6";
inline constexpr std::string_view kPrefixFirst = std::string_view(kProgramPrefix).substr(0, 2);
inline constexpr std::string_view kPrefixSecond = std::string_view(kProgramPrefix).substr(2);

// The loop point, written with a space on either side.
inline constexpr char kLoop[] = " $ ";
inline constexpr char kLoopMark = '$';

// Read only: "q n" sounds each later note for n eighths of its length (the
// program prefix's "q8" is the whole length, as notes sound without one), and
// "[ ... ]n" plays what it holds n times (twice without n), within one line.
inline constexpr char kGate = 'q';
inline constexpr int kWholeGate = 8;
inline constexpr char kRepeatStart = '[';
inline constexpr char kRepeatEnd = ']';
inline constexpr int kDefaultRepeats = 2;

// Read only: from "//" to the end of the line is a comment, except for a
// channel header, which is one in form.
inline constexpr char kComment[] = "//";

// The macro that a letter names, or -1.
[[nodiscard]] constexpr int macroOfLetter(char letter) {
  for (std::size_t j = 0; j < kMacroLetters.size(); ++j) {
    if (kMacroLetters[j][0] == letter) return static_cast<int>(j);
  }
  return -1;
}

static_assert(std::string_view(kHeaderStart).starts_with(kComment), "a channel header is a comment in form");
static_assert(kPrefixFirst[0] == kGate && kPrefixFirst[1] - '0' == kWholeGate && kPrefixSecond[0] == '%',
              "the program prefix is two commands, the first the whole gate");
static_assert(kMacroLineEnd[0] == kLineEnd, "a macro line ends with the line end of the play line");

}  // namespace midimacro::dialect
