/*
 * Takes path names apart and joins them as plain text, makes missing folders, and quotes names for
 * display. The functions that return a string_view point into their argument, which must outlive
 * the result. Making folders climbs by the parent's name, and showing a name first tests whether
 * it needs quoting at all, then goes through it again to quote it.
 */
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
  // Skips a run of slashes: "a//b" gives "a". When nothing but slashes comes before the name, one
  // is kept as the root.
  const auto end = path.find_last_not_of('/', slash);
  return end == std::string_view::npos ? path.substr(0, 1) : path.substr(0, end + 1);
}

std::string withExtension(std::string_view path, std::string_view extension) {
  const std::string_view name = fileNameOf(path);
  std::string_view stem = path;
  if (name != "." && name != "..") {
    const auto dot = name.rfind('.');
    // For "dir.d/song.mml" the name has 8 bytes and its dot is at 4, so 14 - (8 - 4) = 10 bytes
    // stay: "dir.d/song". A dot in a folder's name is not considered.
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
  // The result is not needed: if the parent could not be made, the mkdir below fails too.
  // Comparing with path stops the recursion at the root, which is its own parent.
  if (!parent.empty() && parent != path) makeFolders(std::string(parent));
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
  // EEXIST may come from a folder made meanwhile or from a plain file, so the name is looked at
  // again.
  return isFolder(path);
}

namespace {

// How many bytes at the start of text make one character to show as it is,
// or 0 for a byte to quote: a control character (C0, DEL, and the C1 range
// U+0080 to U+009F, whose U+009B a terminal takes for an escape sequence),
// or a byte that makes no UTF-8 character, as ls quotes them.
std::size_t printableLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  if (first < 0x20 || first == 0x7F) return 0;
  if (first < 0x80) return 1;
  std::size_t length = 0;
  char32_t code = 0;
  // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and bytes above 0xF4 only codes past
  // U+10FFFF, so neither is accepted as a first byte.
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    code = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    code = first & 0x0F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    code = first & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // E0 80 9B would decode to 0x1B, an escape character in disguise; being below 0x800 in three
  // bytes, it is refused.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool invalid = overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF);
  if (invalid || (code >= 0x80 && code <= 0x9F)) return 0;
  return length;
}

void appendQuoted(std::string& shown, unsigned char byte) {
  static constexpr char kNamed[] = "abtnvfr";  // \a (7) to \r (13)
  shown += '\\';
  if (byte >= 7 && byte <= 13) {
    shown += kNamed[byte - 7];
    return;
  }
  // Three octal digits, even for small values, keep a digit that follows in the name out of the
  // escape: byte 0x1B becomes \033.
  shown += static_cast<char>('0' + (byte >> 6));
  shown += static_cast<char>('0' + ((byte >> 3) & 7));
  shown += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string shownName(std::string_view name) {
  bool plain = true;
  for (std::size_t at = 0; at < name.size() && plain;) {
    const std::size_t length = printableLength(name.substr(at));
    plain = length > 0;
    at += length;
  }
  if (plain) return std::string(name);
  // Printable runs in '...', a run of the others in one $'...', side by side.
  std::string shown;
  // Remembers which quotes are open, so that they are closed and opened only where the kind of run
  // changes.
  enum class In { kNothing, kPlain, kQuoted } in = In::kNothing;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = printableLength(name.substr(at));
    if (length == 0) {
      if (in == In::kPlain) shown += '\'';
      if (in != In::kQuoted) shown += "$'";
      in = In::kQuoted;
      appendQuoted(shown, static_cast<unsigned char>(name[at]));
      ++at;
      continue;
    }
    if (in == In::kQuoted) shown += '\'';
    if (in != In::kPlain) shown += '\'';
    in = In::kPlain;
    for (std::size_t i = at; i < at + length; ++i) {
      // A quote cannot be escaped within '...', so the run is closed, an escaped quote added and
      // the run opened again. A name whose only oddity is a quote never gets here.
      if (name[i] == '\'') {
        shown += "'\\''";
      } else {
        shown += name[i];
      }
    }
    at += length;
  }
  if (in != In::kNothing) shown += '\'';
  return shown;
}

}  // namespace midimacro
