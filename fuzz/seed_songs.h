#pragma once

// Small valid songs that start the fuzzer off: between them they reach every
// stage of the converter (several voices, every controller it reads, the hold
// pedal, running status, system messages, several tracks, far-away events).

#include <string>
#include <vector>

#include "tests/support/midi_builder.h"

namespace midimacro::fuzz {

struct Seed {
  std::string name;
  test::ByteVector midi;
};

[[nodiscard]] std::vector<Seed> seedSongs();

}  // namespace midimacro::fuzz
