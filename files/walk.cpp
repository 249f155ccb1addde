#include "files/walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/fill.h"
#include "files/messages.h"
#include "files/paths.h"

namespace midimacro {
namespace {

bool endsWithIgnoringCase(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() &&
         std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b); });
}

// The output's name: the extension, whatever it is, replaced.
std::string outputName(std::string_view relative, bool render) {
  return withExtension(relative, render ? ".mid" : ".mml");
}

struct Found {
  std::string relative;
  BatchInput::Kind kind = BatchInput::Kind::kFound;
};

struct Walk {
  std::string top;
  bool render = false;
  std::optional<FileIdentity> outDir;
  std::vector<Found> files;
  std::vector<std::string> unreadable;
};

// Every taken file below folder, and every folder that could not be read,
// with their paths relative to top.
void walk(Walk& walking, const std::string& relative) {
  const std::string folder = joinPath(walking.top, relative);
  DIR* entries = ::opendir(folder.c_str());
  if (entries == nullptr) {
    walking.unreadable.push_back(relative);
    return;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(entries);
    if (entry == nullptr) {
      if (errno != 0) walking.unreadable.push_back(relative);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string inside = joinPath(relative, name);
    const std::string path = joinPath(walking.top, inside);
    // One lstat says what most entries are; only a link is looked through,
    // for what it leads to.
    struct stat entryStatus {};
    if (::lstat(path.c_str(), &entryStatus) != 0) {
      if (errno == ENOENT) continue;  // gone since the listing
      // Listed but not looked at (a folder that may be read but not entered,
      // a path longer than the system takes): it is named, not dropped, as a
      // folder not read or as a song whose opening then says why.
      if (entry->d_type == DT_DIR) {
        walking.unreadable.push_back(inside);
      } else if (isBatchInputName(std::string(name), walking.render)) {
        walking.files.push_back({inside, BatchInput::Kind::kFound});
      }
      continue;
    }
    if (S_ISDIR(entryStatus.st_mode)) {
      const FileIdentity identity{entryStatus.st_dev, entryStatus.st_ino};
      if (identity != walking.outDir) walk(walking, inside);
      continue;
    }
    if (!isBatchInputName(std::string(name), walking.render)) continue;
    struct stat target = entryStatus;
    if (S_ISLNK(entryStatus.st_mode) && ::stat(path.c_str(), &target) != 0) {
      walking.files.push_back({inside, BatchInput::Kind::kFound});  // a broken link: refused when opened
      continue;
    }
    if (S_ISDIR(target.st_mode)) continue;  // links to folders are not followed
    walking.files.push_back(
        {inside, S_ISREG(target.st_mode) ? BatchInput::Kind::kFound : BatchInput::Kind::kNotRegular});
  }
  ::closedir(entries);
}

}  // namespace

bool isBatchInputName(const std::string& fileName, bool render) {
  if (render) return endsWithIgnoringCase(fileName, ".mml");
  constexpr std::array<std::string_view, 4> kSongs = {".mid", ".midi", ".kar", ".rmi"};
  return std::any_of(kSongs.begin(), kSongs.end(),
                     [&](std::string_view suffix) { return endsWithIgnoringCase(fileName, suffix); });
}

Expected<std::vector<BatchInput>> collectBatchInputs(const std::vector<std::string>& names, bool render,
                                                     const std::string& outDir) {
  std::optional<FileIdentity> outDirIdentity;
  if (struct stat info{}; ::stat(outDir.c_str(), &info) == 0) outDirIdentity = FileIdentity{info.st_dev, info.st_ino};
  std::vector<BatchInput> inputs;
  for (const std::string& name : names) {
    if (!isFolder(name)) {
      inputs.push_back(
          {.path = name, .output = outputName(fileNameOf(name), render), .kind = BatchInput::Kind::kNamed});
      continue;
    }
    Walk walking{.top = name, .render = render, .outDir = outDirIdentity, .files = {}, .unreadable = {}};
    walk(walking, {});
    std::sort(walking.files.begin(), walking.files.end(),
              [](const Found& a, const Found& b) { return a.relative < b.relative; });  // byte by byte
    std::sort(walking.unreadable.begin(), walking.unreadable.end());
    for (const std::string& folder : walking.unreadable) {
      inputs.push_back({.path = folder.empty() ? name : joinPath(name, folder),
                        .output = {},
                        .kind = BatchInput::Kind::kUnreadableFolder});
    }
    for (const Found& file : walking.files) {
      inputs.push_back(
          {.path = joinPath(name, file.relative), .output = outputName(file.relative, render), .kind = file.kind});
    }
  }
  std::unordered_map<std::string_view, const BatchInput*> taken;
  for (const BatchInput& input : inputs) {
    if (input.output.empty() || input.kind == BatchInput::Kind::kNotRegular) continue;
    const auto [first, isNew] = taken.emplace(input.output, &input);
    if (!isNew) {
      const std::string output = joinPath(outDir, input.output);
      return Failure{
          filled(messages::kSameOutput, {shownName(first->second->path), shownName(input.path), shownName(output)})};
    }
  }
  return inputs;
}

}  // namespace midimacro
