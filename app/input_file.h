#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "midi/expected.h"

namespace midimacro {

// The whole file, read to its end, so that pipes and other unseekable inputs
// work as well as regular files.  "-" is standard input.
[[nodiscard]] Expected<std::vector<std::uint8_t>> readInputFile(const std::string& path);

}  // namespace midimacro
