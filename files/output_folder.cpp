/*
 * Keeps a descriptor of the output folder and walks from it to the folders beneath, one name at a
 * time, each opened relative to the one before. The walk's result is a FolderFd that owns its
 * descriptor or, when no name was walked, borrows the OutputFolder's, so it must not outlive that
 * object. The removal of leftover temporary files uses the same walk without making folders.
 */
#include "files/output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "base/fill.h"
#include "files/messages.h"
#include "files/paths.h"

namespace midimacro {
namespace {

// O_NOFOLLOW guards only the last name of a path, so these flags are meant for opening a single
// component at a time.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Failure componentFailure(const std::string& shown, std::string_view suffix) {
  return Failure{std::string(messages::kOutputFilePrefix) + shownName(shown) + std::string(suffix)};
}

}  // namespace

FolderFd::FolderFd(FolderFd&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), owned_(std::exchange(other.owned_, false)) {}

FolderFd& FolderFd::operator=(FolderFd&& other) noexcept {
  // Without this check a move onto itself would close the descriptor and then keep its number.
  if (this != &other) {
    if (owned_) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

FolderFd::~FolderFd() {
  if (owned_) ::close(fd_);
}

OutputFolder::OutputFolder(std::string path, int fd, FileIdentity identity)
    : path_(std::move(path)), fd_(fd), identity_(identity) {}

OutputFolder::OutputFolder(OutputFolder&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), identity_(other.identity_) {}

OutputFolder::~OutputFolder() {
  if (fd_ >= 0) ::close(fd_);
}

Expected<OutputFolder> OutputFolder::open(const std::string& path) {
  const Failure notMade{filled(messages::kOutDirNotMade, {shownName(path)})};
  if (!makeFolders(path)) return notMade;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat info {};
  // The identity comes from the open descriptor, not from the path, so it is that of the folder
  // held even if the name changes hands.
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    if (fd >= 0) ::close(fd);
    return notMade;
  }
  return OutputFolder(path, fd, FileIdentity{info.st_dev, info.st_ino});
}

Expected<FolderFd> OutputFolder::reach(std::string_view relative, bool create) const {
  FolderFd at(fd_, false);
  std::string sofar;
  // For "a/b" the names end at 1 and 3, and start becomes 4, past the size of 3. An empty relative
  // gives one empty name, which is skipped, and DIR's own descriptor is returned.
  for (std::size_t start = 0; start <= relative.size();) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string name(relative.substr(start, end - start));
    start = end + 1;
    if (name.empty() || name == ".") continue;
    sofar = joinPath(sofar, name);
    const std::string shown = joinPath(path_, sofar);
    // ".." is no link, so the open flags would let it climb out.
    if (name == "..") return componentFailure(shown, messages::kOutputOpenSuffix);  // never a name a walk makes
    int fd = ::openat(at.get(), name.c_str(), kFolderFlags);
    if (fd < 0 && errno == ENOENT && create) {
      // EEXIST means someone else made the name since the first try; opening it again with the
      // same flags still refuses a link.
      if (::mkdirat(at.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
        return componentFailure(shown, messages::kOutputOpenSuffix);
      }
      fd = ::openat(at.get(), name.c_str(), kFolderFlags);
    }
    if (fd < 0) {
      if (errno == ENOENT && !create) return FolderFd();
      struct stat info {};
      // This look only chooses the message: the open has already failed, and its errno does not
      // reliably tell a link from a plain file.
      const bool link = ::fstatat(at.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
      return componentFailure(shown, link ? messages::kOutputIsLinkSuffix : messages::kOutputOpenSuffix);
    }
    // The assignment closes the folder before, if owned, so a deep walk holds few descriptors.
    at = FolderFd(fd, true);
  }
  return at;
}

bool isTemporaryName(std::string_view name) {
  constexpr std::string_view kMark = ".midimacro-";
  if (!name.starts_with('.')) return false;
  const auto at = name.rfind(kMark);
  // At least one character must stand between the leading dot and the mark: ".a.midimacro-" has it
  // at 2, the least allowed.
  if (at == std::string_view::npos || at < 2) return false;
  const std::string_view tail = name.substr(at + kMark.size());
  return tail.size() >= 6 && tail.size() <= 8 && std::all_of(tail.begin(), tail.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
         });
}

void removeLeftovers(OutputFolder& folder, const std::vector<std::string>& outputs) {
  // Many outputs share a folder, and the set visits it once. The views point into outputs; the
  // empty one is DIR itself.
  std::set<std::string_view> folders = {std::string_view()};
  for (const std::string& output : outputs) folders.insert(parentOf(output));
  for (const std::string_view relative : folders) {
    const auto reached = folder.reach(relative, false);
    if (!reached || !reached.value().found()) continue;
    const int fd = reached.value().get();
    // A descriptor of its own for the listing, which closedir closes.
    const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) continue;
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
      ::close(listing);
      continue;
    }
    // Names are copied because readdir may reuse its entry, and removed only after the listing
    // ends, so that it does not change underneath.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(entries)) {
      if (isTemporaryName(entry->d_name)) stale.emplace_back(entry->d_name);
    }
    ::closedir(entries);
    for (const std::string& name : stale) {
      struct stat info {};
      // Only files: a folder or anything else of that name is not ours.
      if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
        ::unlinkat(fd, name.c_str(), 0);
      }
    }
  }
}

}  // namespace midimacro
