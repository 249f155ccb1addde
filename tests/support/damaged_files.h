#pragma once

// Damaged MIDI files and the reader line each must give: one table, run
// through the library (tests/midi) and through the program (tests/cli).

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/midi_builder.h"

namespace midimacro::test {

struct DamagedFile {
  std::string name;
  ByteVector bytes;
  std::string_view message;  // the reader's line
};

[[nodiscard]] std::vector<DamagedFile> damagedFiles();

}  // namespace midimacro::test
