#pragma once

// The output folder of a collection (--out-dir DIR, the corpus), and every
// folder beneath it reached without following a symbolic link: whoever may
// write into DIR must not be able to send the next run's writes (perhaps
// root's) anywhere else.  DIR itself is followed, since the user named it.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "files/identity.h"

namespace midimacro {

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

  // The descriptor of the folder relative ("" for DIR itself, else names
  // joined by "/") beneath DIR, each component opened without following a
  // link, made when create is set and it is missing.  Owned by the folder
  // and valid while it lives; safe from any thread.  The failure is the line
  // that names the component in the way (a link, or one that cannot be made
  // or opened); -1 without a failure when it is missing and not made.
  [[nodiscard]] Expected<int> reach(std::string_view relative, bool create);

 private:
  OutputFolder(std::string path, int fd, FileIdentity identity);

  std::string path_;  // as the user named it
  int fd_ = -1;
  FileIdentity identity_;
  std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
  std::map<std::string, int, std::less<>> reached_;  // each folder beneath, opened once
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
