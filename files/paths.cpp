#include "files/paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace midimacro {

std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty() || b.starts_with('/')) return std::string(b);
  std::string joined(a);
  if (!joined.ends_with('/')) joined += '/';
  joined += b;
  return joined;
}

std::string_view fileNameOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view parentOf(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  const auto end = path.find_last_not_of('/', slash);
  return end == std::string_view::npos ? path.substr(0, 1) : path.substr(0, end + 1);
}

std::string withExtension(std::string_view path, std::string_view extension) {
  const std::string_view name = fileNameOf(path);
  std::string_view stem = path;
  if (name != "." && name != "..") {
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) stem = path.substr(0, path.size() - (name.size() - dot));
  }
  return std::string(stem) + std::string(extension);
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool makeFolders(const std::string& path) {
  if (path.empty() || isFolder(path)) return !path.empty();
  const std::string_view parent = parentOf(path);
  if (!parent.empty() && parent != path) makeFolders(std::string(parent));
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
  return isFolder(path);
}

namespace {

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

}  // namespace

std::string shownName(std::string_view name) {
  if (std::none_of(name.begin(), name.end(), isControl)) return std::string(name);
  std::string shown;
  bool quoted = false;  // inside '...'
  for (const char c : name) {
    if (isControl(c)) {
      if (quoted) shown += '\'';
      quoted = false;
      static constexpr char kNamed[] = "abtnvfr";  // \a (7) to \r (13)
      shown += "$'\\";
      if (c >= 7 && c <= 13) {
        shown += kNamed[c - 7];
      } else {
        const auto byte = static_cast<unsigned char>(c);
        shown += static_cast<char>('0' + (byte >> 6));
        shown += static_cast<char>('0' + ((byte >> 3) & 7));
        shown += static_cast<char>('0' + (byte & 7));
      }
      shown += '\'';
      continue;
    }
    if (!quoted) shown += '\'';
    quoted = true;
    if (c == '\'') {
      shown += "'\\''";
    } else {
      shown += c;
    }
  }
  if (quoted) shown += '\'';
  return shown;
}

}  // namespace midimacro
