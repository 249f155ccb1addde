#include "files/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "files/messages.h"
#include "files/output_folder.h"
#include "files/paths.h"
#include "render/smf_writer.h"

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

// Written where it stands: what cannot be replaced by a rename.
bool writtenInPlace(const struct stat& info) {
  return S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

// The replacement keeps the old file's owner and group.  Only root may give a
// file to someone else; an owner may still hand on the group when a member of
// it.  Whatever the system refuses stays as the process made it: the document
// matters more than who owns it.
void keepOwner(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
}

// The process's umask, read once.  umask() reads it only by setting it, and
// while it is 0 a folder that another thread makes (one of ours, or the
// caller's, in a library) would be writable by all: Linux says it in
// /proc/self/status instead, and only a kernel that does not falls back.
mode_t currentUmask() {
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  const mode_t read = ::umask(0);
  ::umask(read);
  return read;
}

// What the replaced file (or a new one) should look like: the old mode, or
// what the umask leaves of rw-rw-rw-.
mode_t modeFor(const struct stat* existing) {
  if (existing != nullptr) return existing->st_mode & 07777;
  static const mode_t mask = currentUmask();
  return 0666 & ~mask;
}

// Six letters and digits, as mkstemp would choose them; a name taken already
// is tried again (O_EXCL), so they need only differ, not be secret.
std::string randomLetters() {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::minstd_rand generator(std::random_device{}());
  std::string letters(6, 'a');
  for (char& c : letters) c = kLetters[generator() % kLetters.size()];
  return letters;
}

// What the first bytes of a regular file say it is.
enum class Contents { kOther, kMidiFile, kRenderedMidi, kMmlDocument };

Contents contentsOf(int fd) {
  std::array<std::uint8_t, kRenderMarkReach> head{};
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const std::string_view bytes(reinterpret_cast<const char*>(head.data()), got);
  if (isRenderedMidi(std::span<const std::uint8_t>(head.data(), got))) return Contents::kRenderedMidi;
  if (bytes.starts_with("MThd") || (bytes.starts_with("RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "RMID")) {
    return Contents::kMidiFile;
  }
  // Every document the converter writes opens with this directive.
  if (bytes.starts_with("#MACRO{")) return Contents::kMmlDocument;
  return Contents::kOther;
}

}  // namespace

OutputTarget::OutputTarget(Kind kind, std::string path, OutputFolder* folder, std::string relative)
    : kind_(kind), path_(std::move(path)), folder_(folder), relative_(std::move(relative)) {}

OutputTarget OutputTarget::standardOutput() { return OutputTarget(Kind::kStandardOutput, "", nullptr, ""); }
OutputTarget OutputTarget::file(std::string path) { return OutputTarget(Kind::kNamed, std::move(path), nullptr, ""); }
OutputTarget OutputTarget::beneath(OutputFolder& folder, std::string relative) {
  std::string shown = joinPath(folder.path(), relative);
  return OutputTarget(Kind::kBeneath, std::move(shown), &folder, std::move(relative));
}

OutputTarget::OutputTarget(OutputTarget&& other) noexcept
    : kind_(other.kind_),
      path_(std::move(other.path_)),
      folder_(other.folder_),
      relative_(std::move(other.relative_)),
      fd_(std::exchange(other.fd_, -1)),
      opened_(other.opened_),
      folderFd_(std::move(other.folderFd_)),
      finalName_(std::move(other.finalName_)),
      tempName_(std::move(other.tempName_)),
      problem_(other.problem_),
      refusal_(std::move(other.refusal_)) {
  other.tempName_.clear();
}

OutputTarget::~OutputTarget() {
  if (kind_ != Kind::kStandardOutput && fd_ >= 0) ::close(fd_);
  if (!tempName_.empty()) ::unlinkat(folderFd_.get(), tempName_.c_str(), 0);
}

OutputTarget::Existing OutputTarget::existing() const {
  Existing now;
  switch (kind_) {
    case Kind::kStandardOutput: break;
    case Kind::kNamed: now.exists = ::stat(path_.c_str(), &now.info) == 0; break;
    case Kind::kBeneath: {
      const auto folder = folder_->reach(parentOf(relative_), false);
      if (!folder) {
        now.refused = Failure{folder.error()};
      } else if (folder.value().found()) {
        const std::string name(fileNameOf(relative_));
        now.exists = ::fstatat(folder.value().get(), name.c_str(), &now.info, AT_SYMLINK_NOFOLLOW) == 0;
      }
      break;
    }
  }
  return now;
}

bool OutputTarget::isFile(const FileIdentity& file) const {
  const Existing now = existing();
  return now.exists && regularFileIdentity(now.info) == file;
}

Status OutputTarget::refuseKind(const Existing& now) const {
  if (now.refused) return *now.refused;
  if (!now.exists) return Done{};
  const std::string prefix = std::string(messages::kOutputFilePrefix) + shownName(path_);
  if (kind_ == Kind::kBeneath && S_ISLNK(now.info.st_mode)) {
    return Failure{prefix + std::string(messages::kOutputIsLinkSuffix)};
  }
  if (S_ISBLK(now.info.st_mode)) return Failure{prefix + std::string(messages::kOutputIsBlockDeviceSuffix)};
  if (kind_ == Kind::kBeneath && !S_ISREG(now.info.st_mode)) {
    return Failure{prefix + std::string(messages::kOutputNotRegularSuffix)};
  }
  return Done{};
}

Status OutputTarget::refuse(bool writingMidi) const {
  if (kind_ == Kind::kStandardOutput) {
    if (writingMidi && ::isatty(STDOUT_FILENO) != 0) return Failure{messages::kMidiToTerminal};
    return Done{};
  }
  const Existing now = existing();
  if (const Status kind = refuseKind(now); !kind) return kind;
  if (!now.exists || !S_ISREG(now.info.st_mode)) return Done{};
  int fd = -1;
  if (kind_ == Kind::kNamed) {
    fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } else if (const auto folder = folder_->reach(parentOf(relative_), false); folder && folder.value().found()) {
    fd = ::openat(folder.value().get(), std::string(fileNameOf(relative_)).c_str(),
                  O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  }
  if (fd < 0) return Done{};
  const Contents contents = contentsOf(fd);
  const std::string prefix = std::string(messages::kOutputFilePrefix) + shownName(path_);
  const bool song = contents == Contents::kMidiFile || (contents == Contents::kRenderedMidi && !writingMidi);
  if (song) return Failure{prefix + std::string(messages::kOutputIsMidiSuffix)};
  if (writingMidi && contents == Contents::kMmlDocument) {
    return Failure{prefix + std::string(messages::kOutputIsMmlSuffix)};
  }
  return Done{};
}

bool OutputTarget::openFolder() {
  if (kind_ == Kind::kBeneath) {
    auto folder = folder_->reach(parentOf(relative_), true);
    if (!folder) {
      refusal_ = Failure{folder.error()};
      return false;
    }
    folderFd_ = std::move(folder.value());
    finalName_ = std::string(fileNameOf(relative_));
    return folderFd_.found();
  }
  // Through a symbolic link the file it names is replaced, not the link.
  std::string final = path_;
  struct stat link {};
  if (::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::vector<char> resolved(PATH_MAX + 1);
    if (::realpath(path_.c_str(), resolved.data()) != nullptr) final = resolved.data();
  }
  const std::string_view parent = parentOf(final);
  folderFd_ =
      FolderFd(::open(parent.empty() ? "." : std::string(parent).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), true);
  finalName_ = std::string(fileNameOf(final));
  return folderFd_.found();
}

bool OutputTarget::openTemporary(const Existing& now) {
  if (!openFolder()) return false;
  const int noFollow = kind_ == Kind::kBeneath ? O_NOFOLLOW : 0;
  if (now.exists) {
    // The rename would replace the file even where the user could not write
    // it (a read-only file, someone else's file in a shared folder).  Opening
    // it for writing, without truncating, asks the system itself, which
    // knows the real user, ACLs, read-only mounts and root's rights.
    const int probe = ::openat(folderFd_.get(), finalName_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | noFollow);
    if (probe < 0) return false;
    ::close(probe);
  }
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    std::string name = "." + finalName_ + ".midimacro-" + randomLetters();
    fd_ = ::openat(folderFd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      tempName_ = std::move(name);
    } else if (errno != EEXIST) {
      return false;
    }
  }
  if (fd_ < 0) return false;
  if (now.exists) keepOwner(fd_, now.info);  // before the mode: a new owner may clear set-id bits
  ::fchmod(fd_, modeFor(now.exists ? &now.info : nullptr));
  return true;
}

bool OutputTarget::open() {
  opened_ = true;
  if (kind_ == Kind::kStandardOutput) {
    fd_ = STDOUT_FILENO;
    return true;
  }
  const Existing now = existing();
  if (const Status kind = refuseKind(now); !kind) {
    refusal_ = Failure{kind.error()};
  } else if (now.exists && writtenInPlace(now.info)) {
    // Opened as it is, then looked at again: a regular file put under the
    // name since is replaced whole like any other, never written over.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    struct stat opened {};
    if (fd_ >= 0 && (::fstat(fd_, &opened) != 0 || !writtenInPlace(opened))) {
      ::close(fd_);
      fd_ = -1;
      (void)openTemporary(existing());
    }
  } else {
    (void)openTemporary(now);
  }
  if (fd_ < 0) problem_ = refusal_ ? Problem::kRefused : Problem::kOpen;
  return fd_ >= 0;
}

Status OutputTarget::write(std::string_view bytes) {
  if (problem_ != Problem::kNone) return failure();
  if (!opened_ && !open()) return failure();
  if (!writeAll(fd_, bytes)) {
    problem_ = kind_ == Kind::kStandardOutput && errno == EPIPE ? Problem::kReaderGone : Problem::kWrite;
    return failure();
  }
  return Done{};
}

Status OutputTarget::finish() {
  if (!opened_) (void)open();  // an empty document still makes its file
  if (problem_ == Problem::kNone && fd_ >= 0) {
    if (!tempName_.empty() && ::fsync(fd_) != 0) problem_ = Problem::kWrite;
    // Standard output too: a file system may report a failed write only then.
    if (::close(fd_) != 0 && problem_ == Problem::kNone) problem_ = Problem::kWrite;
    fd_ = -1;
  }
  if (problem_ == Problem::kNone && !tempName_.empty()) {
    if (::renameat(folderFd_.get(), tempName_.c_str(), folderFd_.get(), finalName_.c_str()) != 0) {
      problem_ = Problem::kWrite;
    } else {
      tempName_.clear();
    }
  }
  if (problem_ == Problem::kNone) return Done{};
  return failure();
}

Failure OutputTarget::failure() const {
  if (refusal_) return *refusal_;
  if (kind_ == Kind::kStandardOutput) return Failure{messages::kStdoutWriteError};
  const std::string_view suffix =
      problem_ == Problem::kOpen ? messages::kOutputOpenSuffix : messages::kOutputWriteSuffix;
  return Failure{std::string(messages::kOutputFilePrefix) + shownName(path_) + std::string(suffix)};
}

}  // namespace midimacro
