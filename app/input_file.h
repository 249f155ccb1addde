#pragma once

#include <cstdint>
#include <optional>
#include <span>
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

// The same file read a block at a time, for input that is taken as it
// arrives and never held whole.
class InputReader {
 public:
  [[nodiscard]] static Expected<InputReader> open(const std::string& path);
  InputReader(InputReader&& other) noexcept;
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;
  InputReader& operator=(InputReader&&) = delete;
  ~InputReader();

  // Set when the input is a regular file.
  [[nodiscard]] const std::optional<FileIdentity>& identity() const { return identity_; }
  // Its size when the system knows it, as a hint.
  [[nodiscard]] std::size_t sizeHint() const { return sizeHint_; }

  // The next block, valid until the next call; empty at the end.
  [[nodiscard]] Expected<std::span<const std::uint8_t>> next();

 private:
  InputReader(int fd, bool owned);

  int fd_;
  bool owned_;
  std::optional<FileIdentity> identity_;
  std::size_t sizeHint_ = 0;
  std::vector<std::uint8_t> block_;
};

}  // namespace midimacro
