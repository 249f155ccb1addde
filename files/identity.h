#pragma once

#include <sys/stat.h>

#include <optional>

namespace midimacro {

// Which file a name leads to.  Every name of one file (the same path, a hard
// link, a symbolic link, "./name") leads to the same device and inode.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;

  bool operator==(const FileIdentity&) const = default;
};

// Only a regular file can be lost by writing over it: pipes, terminals and
// devices have no identity here.
[[nodiscard]] inline std::optional<FileIdentity> regularFileIdentity(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

}  // namespace midimacro
