#include "app/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "app/command_line.h"
#include "app/messages.h"
#include "base/pages.h"

namespace midimacro {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::size_t kSmallestBlock = 4 * 1024;  // a page: less saves nothing

}  // namespace

// The block is made at the first read and no larger than the file: a block
// of 64 KiB, which the vector clears, cost a small conversion sixteen page
// faults where the song itself took one or two.
InputReader::InputReader(int fd, bool owned) : fd_(fd), owned_(owned) {}

InputReader::InputReader(InputReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      owned_(other.owned_),
      identity_(other.identity_),
      sizeHint_(other.sizeHint_),
      block_(std::move(other.block_)) {}

InputReader::~InputReader() {
  if (owned_ && fd_ >= 0) ::close(fd_);  // nothing to report for a file only read
}

Expected<InputReader> InputReader::open(const std::string& path) {
  const bool standardInput = path == kStandardStream;
  const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failure{messages::kFileOpenError};
  InputReader reader(fd, !standardInput);
  struct stat info {};
  if (::fstat(fd, &info) == 0) {
    reader.identity_ = regularFileIdentity(info);
    if (reader.identity_ && info.st_size > 0) reader.sizeHint_ = static_cast<std::size_t>(info.st_size);
  }
  return reader;
}

Expected<std::span<const std::uint8_t>> InputReader::next() {
  if (block_.empty()) block_.resize(sizeHint_ > 0 ? std::clamp(sizeHint_, kSmallestBlock, kBlockSize) : kBlockSize);
  for (;;) {
    const ssize_t n = ::read(fd_, block_.data(), block_.size());
    if (n >= 0) return std::span<const std::uint8_t>(block_.data(), static_cast<std::size_t>(n));
    if (errno != EINTR) return Failure{messages::kFileReadError};
  }
}

Expected<InputFile> readInputFile(const std::string& path) {
  auto reader = InputReader::open(path);
  if (!reader) return Failure{reader.error()};
  InputFile input{.bytes = {}, .identity = reader.value().identity()};
  input.bytes.reserve(reader.value().sizeHint());
  adviseHugePages(input.bytes.data(), input.bytes.capacity());
  for (;;) {
    const auto block = reader.value().next();
    if (!block) return Failure{block.error()};
    if (block.value().empty()) return input;
    input.bytes.insert(input.bytes.end(), block.value().begin(), block.value().end());
  }
}

}  // namespace midimacro
