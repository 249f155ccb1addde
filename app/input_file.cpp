#include "app/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "app/command_line.h"
#include "app/messages.h"

namespace midimacro {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd, bool owned = true) : fd_(fd), owned_(owned) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (owned_ && fd_ >= 0) ::close(fd_);  // nothing to report for a file only read
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
  bool owned_;
};

FileDescriptor openInput(const std::string& path) {
  if (path == kStandardStream) return FileDescriptor(STDIN_FILENO, false);
  return FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

}  // namespace

Expected<InputFile> readInputFile(const std::string& path) {
  const FileDescriptor file = openInput(path);
  if (file.get() < 0) return Failure{messages::kFileOpenError};

  InputFile input;
  std::vector<std::uint8_t>& bytes = input.bytes;
  struct stat info {};
  if (::fstat(file.get(), &info) == 0) {
    input.identity = regularFileIdentity(info);
    if (input.identity && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  std::array<std::uint8_t, 64 * 1024> block{};
  for (;;) {
    const ssize_t n = ::read(file.get(), block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failure{messages::kFileReadError};
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), block.begin(), block.begin() + n);
  }
  return input;
}

}  // namespace midimacro
