#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/file_identity.h"
#include "base/expected.h"

namespace midimacro {

struct InputFile {
  std::vector<std::uint8_t> bytes;
  std::optional<FileIdentity> identity;  // when the bytes came from a regular file
};

// The whole file, read to its end, so that pipes and other unseekable inputs
// work as well as regular files.  "-" is standard input.
[[nodiscard]] Expected<InputFile> readInputFile(const std::string& path);

}  // namespace midimacro
