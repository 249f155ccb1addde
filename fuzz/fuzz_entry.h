#pragma once

// One fuzz input through the whole converter: reader, splitter and writer,
// with the document read back to check its shape.  Shared by the libFuzzer
// target and the test that replays fuzz/regressions/, so that a saved finding
// is reproduced by exactly the code that found it.

#include <cstddef>
#include <cstdint>

#include "core/run_options.h"
#include "midi/byte_reader.h"

namespace midimacro::fuzz {

// The options come from the last bytes of the input, which is also the MIDI
// file whole: bytes after a file's declared tracks are never read, so any
// .mid is a seed as it is, and so is one with option bytes appended.  Two
// bytes of switches (one bit per switch of the option table, in its order,
// then one for -q), one for the -q value, one for --voices (0 leaves 26).
inline constexpr std::size_t kOptionBytes = 4;

// A few bytes can describe billions of ticks of rests; past this much text
// the sink refuses, so the writer stops early instead of timing out.
inline constexpr std::size_t kOutputCap = std::size_t{1} << 20;

// The options that the last bytes of data stand for; shorter inputs get the
// default options.
[[nodiscard]] RunOptions optionsFrom(Bytes data);

struct FuzzOutcome {
  bool converted = false;     // the reader accepted the file
  bool capped = false;        // the writer ran into kOutputCap
  bool readBack = false;      // the document was read back and checked
  std::size_t textBytes = 0;  // what reached the sink
};

// Runs the conversion and checks what must hold for every input: a refusal
// carries one of the reader's messages and writes nothing; only the cap
// makes a delivery fail; a document below the cap reads back as MML whose
// every bar line but the last spans one 4/4 bar and whose every macro ends
// at the song's end; and heard back, every note of the song with a length is
// kept, moved, cut short or lost, once.  A broken rule aborts, so the fuzzer
// records the input.
FuzzOutcome runFuzzInput(Bytes data);

}  // namespace midimacro::fuzz
