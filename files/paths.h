#pragma once

// Path names and folders for the batch mode, on POSIX calls.  std::filesystem
// would do the same, but its path type links libstdc++'s locales into the
// program, whose relocations and constructors cost every run, a single
// song's too, about twenty page faults.

#include <string>
#include <string_view>

namespace midimacro {

// The name that stands for standard input (as the input) or standard output
// (as the output).
inline constexpr char kStandardStream[] = "-";

// b inside a, as std::filesystem::path's operator/ joins them: b alone when
// it is absolute or a is empty, one slash between them unless a ends with one.
[[nodiscard]] std::string joinPath(std::string_view a, std::string_view b);

// What follows the last slash ("" for a name ending with one).
[[nodiscard]] std::string_view fileNameOf(std::string_view path);

// The folder part: everything before the last slash ("/" for a name just
// under the root, "" for a name without one).
[[nodiscard]] std::string_view parentOf(std::string_view path);

// The name with its file name's extension (from its last dot, unless the
// name starts with its only dot or is "." or "..") replaced by extension.
[[nodiscard]] std::string withExtension(std::string_view path, std::string_view extension);

// Whether the name is a folder (through symbolic links).
[[nodiscard]] bool isFolder(const std::string& path);

// Makes the folder and every missing folder above it; whether it is a folder
// now.
bool makeFolders(const std::string& path);

// A name as a line on standard error shows it: as it is, unless it holds a
// control character (a newline in a name would forge a line of its own, an
// escape sequence would drive the terminal), then quoted as ls quotes it:
// 'a'$'\n''b.mid'.
[[nodiscard]] std::string shownName(std::string_view name);

}  // namespace midimacro
