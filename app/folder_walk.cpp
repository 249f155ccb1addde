#include "app/folder_walk.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "app/messages.h"
#include "base/fill.h"

namespace midimacro {
namespace {

namespace fs = std::filesystem;

bool endsWithIgnoringCase(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() &&
         std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b); });
}

// The output's name: the extension, whatever it is, replaced.
std::string outputName(fs::path relative, bool render) {
  relative.replace_extension(render ? ".mid" : ".mml");
  return relative.string();
}

// Every taken file below folder, and every folder that could not be read,
// with their paths relative to top.
void walk(const fs::path& top, const fs::path& relative, bool render, std::vector<fs::path>& files,
          std::vector<fs::path>& unreadable) {
  std::error_code error;
  fs::directory_iterator entries(top / relative, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    const fs::path inside = relative / entry.path().filename();
    std::error_code ignored;
    if (entry.is_symlink(ignored) ? false : entry.is_directory(ignored)) {
      walk(top, inside, render, files, unreadable);
    } else if (isBatchInputName(entry.path().filename().string(), render) && !entry.is_directory(ignored)) {
      files.push_back(inside);
    }
  }
  if (error) unreadable.push_back(relative);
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
    std::error_code error;
    if (!fs::is_directory(name, error)) {
      inputs.push_back({.path = name, .output = outputName(fs::path(name).filename(), render)});
      continue;
    }
    std::vector<fs::path> files;
    std::vector<fs::path> unreadable;
    walk(name, fs::path(), render, files, unreadable);
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    std::sort(unreadable.begin(), unreadable.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    for (const fs::path& folder : unreadable) {
      inputs.push_back({.path = folder.empty() ? name : (fs::path(name) / folder).string(), .output = {}});
    }
    for (const fs::path& file : files) {
      inputs.push_back({.path = (fs::path(name) / file).string(), .output = outputName(file, render)});
    }
  }
  std::unordered_map<std::string_view, const BatchInput*> taken;
  for (const BatchInput& input : inputs) {
    if (input.output.empty()) continue;
    const auto [first, isNew] = taken.emplace(input.output, &input);
    if (!isNew) {
      const std::string output = (fs::path(outDir) / input.output).string();
      return Failure{filled(messages::kSameOutput, {first->second->path, input.path, output})};
    }
  }
  return inputs;
}

}  // namespace midimacro
