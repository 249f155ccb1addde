/*
 * Turns the names on the command line into a flat list of inputs, each paired with its output
 * name. A named file becomes one entry, while a named folder is walked recursively into two lists,
 * files taken and folders unreadable, which are sorted and appended. A last pass over the finished
 * list refuses it if two entries share an output.
 */
#include "app/folder_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "app/messages.h"
#include "app/paths.h"
#include "base/fill.h"

namespace midimacro {
namespace {

// Only name is lowered, and only A to Z, so suffix must be given in lower case. The size check
// keeps the iterator from starting before the name.
bool endsWithIgnoringCase(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() &&
         std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b); });
}

// The output's name: the extension, whatever it is, replaced.
std::string outputName(std::string_view relative, bool render) {
  return withExtension(relative, render ? ".mid" : ".mml");
}

// Every taken file below folder, and every folder that could not be read,
// with their paths relative to top.
void walk(const std::string& top, const std::string& relative, bool render, std::vector<std::string>& files,
          std::vector<std::string>& unreadable) {
  const std::string folder = joinPath(top, relative);
  DIR* entries = ::opendir(folder.c_str());
  if (entries == nullptr) {
    unreadable.push_back(relative);
    return;
  }
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared each round because the calls below may set it.
    errno = 0;
    const dirent* entry = ::readdir(entries);
    if (entry == nullptr) {
      // Files found before the error stay in the list, beside the entry for the folder itself.
      if (errno != 0) unreadable.push_back(relative);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string inside = joinPath(relative, name);
    const std::string path = joinPath(top, inside);
    // One lstat says what most entries are; only a link is looked through,
    // for whether it leads to a folder.
    struct stat entryStatus {};
    const bool known = ::lstat(path.c_str(), &entryStatus) == 0;
    const bool isLink = known && S_ISLNK(entryStatus.st_mode);
    const bool folderHere = isLink || !known ? isFolder(path) : S_ISDIR(entryStatus.st_mode);
    // A link to a folder matches neither branch, which keeps a link to a parent folder from
    // causing endless recursion.
    if (folderHere && !isLink) {
      walk(top, inside, render, files, unreadable);
    } else if (!folderHere && isBatchInputName(std::string(name), render)) {
      files.push_back(inside);
    }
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
  std::vector<BatchInput> inputs;
  for (const std::string& name : names) {
    if (!isFolder(name)) {
      // Only the base name is kept, so a/song.mid and b/song.mid named directly both become
      // song.mml and are refused below. Files found in a folder keep their path inside it.
      inputs.push_back({.path = name, .output = outputName(fileNameOf(name), render)});
      continue;
    }
    std::vector<std::string> files;
    std::vector<std::string> unreadable;
    walk(name, {}, render, files, unreadable);
    // readdir promises no order, so sorting is what makes the list the same from run to run.
    std::sort(files.begin(), files.end());  // byte by byte
    std::sort(unreadable.begin(), unreadable.end());
    for (const std::string& folder : unreadable) {
      inputs.push_back({.path = folder.empty() ? name : joinPath(name, folder), .output = {}});
    }
    for (const std::string& file : files) {
      inputs.push_back({.path = joinPath(name, file), .output = outputName(file, render)});
    }
  }
  // The keys are views into the strings of inputs, so inputs must not grow or change while this
  // map is in use.
  std::unordered_map<std::string_view, const BatchInput*> taken;
  for (const BatchInput& input : inputs) {
    // Unreadable folders have no output, and two of them must not count as a clash.
    if (input.output.empty()) continue;
    // emplace keeps the earlier entry, so the message can name both inputs: song.mid and song.kar
    // in one folder both lead to song.mml.
    const auto [first, isNew] = taken.emplace(input.output, &input);
    if (!isNew) {
      const std::string output = joinPath(outDir, input.output);
      return Failure{filled(messages::kSameOutput, {first->second->path, input.path, output})};
    }
  }
  return inputs;
}

}  // namespace midimacro
