#pragma once

// Deterministic pseudo-random Standard MIDI Files for property tests: the
// same seed always gives the same bytes and options on every machine.

#include <cstdint>
#include <string>

#include "core/run_options.h"
#include "tests/support/midi_builder.h"

namespace midimacro::test {

struct RandomSong {
  std::uint64_t seed = 0;
  ByteVector bytes;
  RunOptions options;
  std::string optionText;  // the command-line arguments that set the options
};

// A file of one to three tracks over a few channels: chords (some wider than
// the channel's voices), controller 55 lowering and raising the voice count,
// the hold pedal, pitch bends with their range, programs, tempo, pan, volume,
// expression and loop points, notes of zero length, notes across bar lines
// and long gaps; with random options, -q among them.
[[nodiscard]] RandomSong randomSong(std::uint64_t seed);

}  // namespace midimacro::test
