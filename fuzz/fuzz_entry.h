#pragma once

// One fuzz input through the whole converter: reader, splitter and writer.
// Shared by the libFuzzer target and the test that replays fuzz/regressions/,
// so that a saved crash is reproduced by exactly the code that found it.

#include <cstddef>
#include <cstdint>

#include "core/run_options.h"
#include "midi/byte_reader.h"

namespace midimacro::fuzz {

// The first byte switches the options on, one bit each; the second picks the
// -q value; the rest is the MIDI file.
inline constexpr std::size_t kOptionBytes = 2;

// A few bytes can describe billions of ticks of rests; past this much text
// the sink refuses, so the writer stops early instead of timing out.
inline constexpr std::size_t kOutputCap = std::size_t{1} << 20;

struct FuzzInput {
  RunOptions options;
  Bytes midi;
};

// Splits the raw bytes into options and file.  Shorter inputs give the
// default options and whatever bytes there are as the file.
[[nodiscard]] FuzzInput splitFuzzInput(Bytes data);

struct FuzzOutcome {
  bool converted = false;     // the reader accepted the file
  bool capped = false;        // the writer ran into kOutputCap
  std::size_t textBytes = 0;  // what reached the sink
};

// Runs the conversion and checks what must hold for every input: a refusal
// carries one of the reader's messages, a document starts with the directive
// line, only the cap makes a delivery fail.  A broken rule aborts, so the
// fuzzer records the input.
FuzzOutcome runFuzzInput(Bytes data);

}  // namespace midimacro::fuzz
