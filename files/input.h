#pragma once

// Reading an input: a song, or (rendering) a document.  Every read is
// bounded (kLargestInput), so that /dev/zero, an endless pipe or a huge file
// ends as that input's refusal, never as the run's end.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/expected.h"
#include "files/identity.h"

namespace midimacro {

// Far above any song or document.
inline constexpr std::uint64_t kLargestInput = std::uint64_t{1} << 30;

// Which content an input had when it was read: what says that an output made
// from it is still up to date.
struct InputStamp {
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;  // its modification time, in nanoseconds since 1970

  bool operator==(const InputStamp&) const = default;
};

// How the input was found: named by the user (anything readable: a pipe
// from process substitution too), or in a folder walk (regular files only).
enum class InputOrigin : std::uint8_t { kNamed, kFound };

struct InputFile {
  std::vector<std::uint8_t> bytes;
  std::optional<FileIdentity> identity;  // when the bytes came from a regular file
  std::optional<InputStamp> stamp;       // the same
};

// The whole file, read to its end, so that pipes and other unseekable inputs
// work as well as regular files.  "-" is standard input.
[[nodiscard]] Expected<InputFile> readInputFile(const std::string& path, InputOrigin origin = InputOrigin::kNamed);

// The stamp of the regular file a name leads to, as reading it would find it.
[[nodiscard]] std::optional<InputStamp> inputStampOf(const std::string& path);

// The same file read a block at a time, for input that is taken as it
// arrives and never held whole.
class InputReader {
 public:
  [[nodiscard]] static Expected<InputReader> open(const std::string& path, InputOrigin origin = InputOrigin::kNamed);
  InputReader(InputReader&& other) noexcept;
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;
  InputReader& operator=(InputReader&&) = delete;
  ~InputReader();

  // Set when the input is a regular file.
  [[nodiscard]] const std::optional<FileIdentity>& identity() const { return identity_; }
  [[nodiscard]] const std::optional<InputStamp>& stamp() const { return stamp_; }
  // Its size when the system knows it, as a hint.
  [[nodiscard]] std::size_t sizeHint() const { return sizeHint_; }

  // The next block, valid until the next call; empty at the end; a failure
  // once the input has gone past kLargestInput.
  [[nodiscard]] Expected<std::span<const std::uint8_t>> next();

 private:
  InputReader(int fd, bool owned);

  int fd_;
  bool owned_;
  std::optional<FileIdentity> identity_;
  std::optional<InputStamp> stamp_;
  std::size_t sizeHint_ = 0;
  std::uint64_t read_ = 0;
  std::vector<std::uint8_t> block_;
};

}  // namespace midimacro
