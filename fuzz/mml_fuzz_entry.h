#pragma once

// One fuzz input through the MML renderer: any text in, a one-line refusal or
// a MIDI file out.  Shared by the libFuzzer target and the test that replays
// fuzz/mml_regressions/, so that a saved finding is reproduced by exactly the
// code that found it.

#include <cstddef>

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
  bool convertedBack = false;  // the rendered file was converted again and its notes compared
};

// Runs the text through the renderer and checks what must hold for any
// text: fed in small pieces it gives what it gives fed whole; a refusal is
// one line that names a line and a column; a rendered file reads as a song,
// each of its tracks plays its macro's notes, and converted again (writing
// velocities, bends, volume and pan, which a file can carry) it plays
// the document's notes on every channel where no two macros share a pitch at
// once or end to start (and on the others, no note start the document
// lacks).  A broken rule aborts, so
// the fuzzer records the input.
MmlFuzzOutcome runMmlFuzzInput(Bytes data);

}  // namespace midimacro::fuzz
