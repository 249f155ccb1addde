#include "app/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "app/messages.h"

namespace midimacro {
namespace {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool isDevicePath(const std::string& path) { return path.starts_with("/dev/") || path.starts_with("/proc/"); }

std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The rename would replace the file even where the user could not write it
// (a read-only file, someone else's file in a shared directory).  Opening it
// for writing, without truncating, asks the system itself, which knows the
// real user, ACLs, read-only mounts and root's rights.
bool mayWrite(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The replacement keeps the old file's owner and group.  Only root may give a
// file to someone else; an owner may still hand on the group when a member of
// it.  Whatever the system refuses stays as the process made it: the document
// matters more than who owns it.
void keepOwner(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
}

// What the replaced file (or a new one) should look like: the old mode, or
// what the umask leaves of rw-rw-rw-.
mode_t modeFor(const struct stat* existing) {
  if (existing != nullptr) return existing->st_mode & 07777;
  // The umask is read by setting it, which two threads writing outputs at
  // once must not do: one would read the 0 the other set.  It is read once.
  static const mode_t mask = [] {
    const mode_t read = ::umask(0);
    ::umask(read);
    return read;
  }();
  return 0666 & ~mask;
}

}  // namespace

OutputTarget::OutputTarget(std::string path, bool isStandardOutput)
    : path_(std::move(path)), isStandardOutput_(isStandardOutput) {}

OutputTarget OutputTarget::standardOutput() { return OutputTarget("", true); }
OutputTarget OutputTarget::file(std::string path) { return OutputTarget(std::move(path), false); }

OutputTarget::OutputTarget(OutputTarget&& other) noexcept
    : path_(std::move(other.path_)),
      isStandardOutput_(other.isStandardOutput_),
      fd_(std::exchange(other.fd_, -1)),
      opened_(other.opened_),
      tempPath_(std::move(other.tempPath_)),
      finalPath_(std::move(other.finalPath_)),
      problem_(other.problem_) {
  other.tempPath_.clear();
}

bool OutputTarget::isFile(const FileIdentity& file) const {
  struct stat info {};
  if (isStandardOutput_ || ::stat(path_.c_str(), &info) != 0) return false;
  return regularFileIdentity(info) == file;
}

OutputTarget::Contents OutputTarget::existingContents() const {
  struct stat info {};
  if (isStandardOutput_ || ::stat(path_.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return Contents::kOther;
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Contents::kOther;
  std::array<char, 12> head{};
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const std::string_view bytes(head.data(), got);
  if (bytes.starts_with("MThd") ||
      (bytes.starts_with("RIFF") && bytes.size() == head.size() && bytes.substr(8) == "RMID")) {
    return Contents::kMidiFile;
  }
  // Every document the converter writes opens with this directive.
  if (bytes.starts_with("#MACRO{")) return Contents::kMmlDocument;
  return Contents::kOther;
}

Status OutputTarget::refuseReplacingSource(bool writingMidi) const {
  const Contents now = existingContents();
  const std::string prefix = std::string(messages::kOutputFilePrefix) + path_;
  if (!writingMidi && now == Contents::kMidiFile) return Failure{prefix + std::string(messages::kOutputIsMidiSuffix)};
  if (writingMidi && now == Contents::kMmlDocument) return Failure{prefix + std::string(messages::kOutputIsMmlSuffix)};
  return Done{};
}

OutputTarget::~OutputTarget() {
  if (!isStandardOutput_ && fd_ >= 0) ::close(fd_);
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
}

bool OutputTarget::open() {
  opened_ = true;
  if (isStandardOutput_) {
    fd_ = STDOUT_FILENO;
    return true;
  }
  struct stat info {};
  const bool exists = ::stat(path_.c_str(), &info) == 0;
  if ((exists && !S_ISREG(info.st_mode)) || isDevicePath(path_)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } else {
    if (exists && !mayWrite(path_)) {
      problem_ = Problem::kOpen;
      return false;
    }
    // Through a symbolic link the file it names is replaced, not the link.
    finalPath_ = path_;
    if (exists) {
      std::vector<char> resolved(PATH_MAX + 1);
      if (::realpath(path_.c_str(), resolved.data()) != nullptr) finalPath_ = resolved.data();
    }
    std::string pattern = directoryOf(finalPath_) + "/." + baseNameOf(finalPath_) + ".midimacro-XXXXXX";
    fd_ = ::mkstemp(pattern.data());
    if (fd_ >= 0) {
      tempPath_ = pattern;
      if (exists) keepOwner(fd_, info);  // before the mode: a new owner may clear set-id bits
      ::fchmod(fd_, modeFor(exists ? &info : nullptr));
    }
  }
  if (fd_ < 0) problem_ = Problem::kOpen;
  return fd_ >= 0;
}

Status OutputTarget::write(std::string_view bytes) {
  if (problem_ != Problem::kNone) return failure();
  if (!opened_ && !open()) return failure();
  if (!writeAll(fd_, bytes)) {
    problem_ = isStandardOutput_ && errno == EPIPE ? Problem::kReaderGone : Problem::kWrite;
    return failure();
  }
  return Done{};
}

Status OutputTarget::finish() {
  if (!opened_) (void)open();  // an empty document still makes its file
  if (problem_ == Problem::kNone && fd_ >= 0) {
    if (!tempPath_.empty() && ::fsync(fd_) != 0) problem_ = Problem::kWrite;
    if (::close(fd_) != 0 && problem_ == Problem::kNone) problem_ = Problem::kWrite;
    fd_ = -1;
  }
  if (problem_ == Problem::kNone && !tempPath_.empty()) {
    if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
      problem_ = Problem::kWrite;
    } else {
      tempPath_.clear();
    }
  }
  if (problem_ == Problem::kNone) return Done{};
  return failure();
}

Failure OutputTarget::failure() const {
  if (isStandardOutput_) return Failure{messages::kStdoutWriteError};
  const std::string_view suffix =
      problem_ == Problem::kOpen ? messages::kOutputOpenSuffix : messages::kOutputWriteSuffix;
  return Failure{std::string(messages::kOutputFilePrefix) + path_ + std::string(suffix)};
}

}  // namespace midimacro
