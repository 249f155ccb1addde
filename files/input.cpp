#include "files/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include "base/pages.h"
#include "files/messages.h"
#include "files/paths.h"

namespace midimacro {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::size_t kSmallestBlock = 4 * 1024;  // a page: less saves nothing

InputStamp stampOf(const struct stat& info) {
  return InputStamp{.size = static_cast<std::uint64_t>(info.st_size),
                    .modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                                  static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

}  // namespace

// The block is made at the first read and no larger than the file: a block
// of 64 KiB, which the vector clears, cost a small conversion sixteen page
// faults where the song itself took one or two.
InputReader::InputReader(int fd, bool owned) : fd_(fd), owned_(owned) {}

InputReader::InputReader(InputReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      owned_(other.owned_),
      identity_(other.identity_),
      stamp_(other.stamp_),
      sizeHint_(other.sizeHint_),
      read_(other.read_),
      block_(std::move(other.block_)) {}

InputReader::~InputReader() {
  if (owned_ && fd_ >= 0) ::close(fd_);  // nothing to report for a file only read
}

Expected<InputReader> InputReader::open(const std::string& path, InputOrigin origin) {
  const bool standardInput = path == kStandardStream && origin == InputOrigin::kNamed;
  // A file found in a walk is opened without waiting (a FIFO put there since
  // the walk would block the open) and taken only if it is a regular file.
  const int flags = O_RDONLY | O_CLOEXEC | (origin == InputOrigin::kFound ? O_NONBLOCK : 0);
  const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), flags);
  if (fd < 0) return Failure{messages::kFileOpenError};
  InputReader reader(fd, !standardInput);
  struct stat info {};
  if (::fstat(fd, &info) == 0) {
    reader.identity_ = regularFileIdentity(info);
    if (reader.identity_) {
      reader.stamp_ = stampOf(info);
      if (static_cast<std::uint64_t>(info.st_size) > kLargestInput) return Failure{messages::kFileTooLarge};
      if (info.st_size > 0) reader.sizeHint_ = static_cast<std::size_t>(info.st_size);
    }
  }
  if (origin == InputOrigin::kFound) {
    if (!reader.identity_) return Failure{messages::kFileOpenError};
    ::fcntl(fd, F_SETFL, O_RDONLY);  // back to reading that waits, which a regular file never does anyway
  }
  return reader;
}

Expected<std::span<const std::uint8_t>> InputReader::next() {
  if (block_.empty()) block_.resize(sizeHint_ > 0 ? std::clamp(sizeHint_, kSmallestBlock, kBlockSize) : kBlockSize);
  for (;;) {
    const ssize_t n = ::read(fd_, block_.data(), block_.size());
    if (n >= 0) {
      read_ += static_cast<std::uint64_t>(n);
      if (read_ > kLargestInput) return Failure{messages::kFileTooLarge};
      return std::span<const std::uint8_t>(block_.data(), static_cast<std::size_t>(n));
    }
    if (errno != EINTR) return Failure{messages::kFileReadError};
  }
}

std::optional<InputStamp> inputStampOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return stampOf(info);
}

Expected<InputFile> readInputFile(const std::string& path, InputOrigin origin) {
  auto reader = InputReader::open(path, origin);
  if (!reader) return Failure{reader.error()};
  try {
    InputFile input{.bytes = {}, .identity = reader.value().identity(), .stamp = reader.value().stamp()};
    input.bytes.reserve(reader.value().sizeHint());
    adviseHugePages(input.bytes.data(), input.bytes.capacity());
    for (;;) {
      const auto block = reader.value().next();
      if (!block) return Failure{block.error()};
      if (block.value().empty()) return input;
      input.bytes.insert(input.bytes.end(), block.value().begin(), block.value().end());
    }
  } catch (const std::bad_alloc&) {
    return Failure{messages::kOutOfMemory};
  }
}

}  // namespace midimacro
