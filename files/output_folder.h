#pragma once

// The output folder of a collection (--out-dir DIR, the corpus), and every
// folder beneath it reached without following a symbolic link: whoever may
// write into DIR must not be able to send the next run's writes (perhaps
// root's) anywhere else.  DIR itself is followed, since the user named it.

#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "files/identity.h"

namespace midimacro {

// A folder's descriptor: one of its own, closed with it, or DIR's, which the
// OutputFolder keeps.  Each output reaches its folder anew: a run over a
// hundred thousand folders must not hold a descriptor for each.
class FolderFd {
 public:
  FolderFd() = default;
  FolderFd(int fd, bool owned) : fd_(fd), owned_(owned) {}
  FolderFd(FolderFd&& other) noexcept;
  FolderFd& operator=(FolderFd&& other) noexcept;
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
  ~FolderFd();

  [[nodiscard]] int get() const { return fd_; }
  // False when the folder is missing (and was not to be made).
  [[nodiscard]] bool found() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  bool owned_ = false;
};

class OutputFolder {
 public:
  // DIR, made with every missing folder above it when it does not exist.
  [[nodiscard]] static Expected<OutputFolder> open(const std::string& path);
  OutputFolder(OutputFolder&& other) noexcept;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  OutputFolder& operator=(OutputFolder&&) = delete;
  ~OutputFolder();

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] FileIdentity identity() const { return identity_; }

  // The folder relative ("" for DIR itself, else names joined by "/")
  // beneath DIR, each component opened without following a link, made when
  // create is set and it is missing; safe from any thread.  The failure is
  // the line that names the component in the way (a link, or one that
  // cannot be made or opened); a FolderFd that is not found when it is
  // missing and not made.
  [[nodiscard]] Expected<FolderFd> reach(std::string_view relative, bool create) const;

 private:
  OutputFolder(std::string path, int fd, FileIdentity identity);

  std::string path_;  // as the user named it
  int fd_ = -1;
  FileIdentity identity_;
};

// Whether a name in a folder is one of this program's temporary files: the
// output's (or report's) name behind a dot, ".midimacro-", then six to eight
// letters, digits or underscores.
[[nodiscard]] bool isTemporaryName(std::string_view name);

// Removes what a killed run left (this program's temporary names only) in
// the folders beneath DIR where these outputs (relative to DIR) go, and in
// DIR itself: only in folders reached without following a link.  Before
// anything of this run is written there.
void removeLeftovers(OutputFolder& folder, const std::vector<std::string>& outputs);

}  // namespace midimacro
