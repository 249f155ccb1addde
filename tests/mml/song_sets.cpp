#include "tests/mml/song_sets.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "fuzz/seed_songs.h"
#include "tests/mml/example_songs.h"
#include "tests/mml/random_song.h"
#include "tests/support/run_program.h"

namespace midimacro::test {

namespace fs = std::filesystem;

ByteVector readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<NamedSong> songsUnder(const fs::path& folder, const std::vector<std::string>& extensions) {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string extension = entry.path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (entry.is_regular_file() && std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) {
      paths.push_back(entry.path());
    }
  }
  std::sort(paths.begin(), paths.end());
  std::vector<NamedSong> songs;
  for (const fs::path& path : paths) songs.push_back({fs::relative(path, folder).string(), readFile(path)});
  return songs;
}

namespace {

// The files the browser test feeds to the page, made by its own generator.
std::vector<NamedSong> webFixtureSongs() {
  std::string pattern = (fs::temp_directory_path() / "midimacro-fixtures-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "no scratch folder";
    return {};
  }
  const auto made = runProgram({MIDIMACRO_WEB_FIXTURES_TOOL, pattern});
  EXPECT_EQ(made.exitStatus, 0) << made.err;
  std::vector<NamedSong> songs = songsUnder(pattern, {".mid"});
  // The page's stress files are left to the browser test: their documents
  // run to megabytes and gigabytes, and their notes say nothing new here.
  // So is high-note.mid, whose document no MIDI file can carry: it has no
  // round trip, only the refusal the page shows.
  std::erase_if(songs, [](const NamedSong& song) {
    return song.name == "benchmark.mid" || song.name == "long-rests.mid" || song.name == "endless.mid" ||
           song.name == "high-note.mid";
  });
  for (NamedSong& song : songs) song.name = "web fixture " + song.name;
  std::error_code ignored;
  fs::remove_all(pattern, ignored);
  return songs;
}

}  // namespace

std::vector<NamedSong> projectSongs(std::uint64_t randomSongs) {
  std::vector<NamedSong> songs{
      {"examples/demo.mid", readFile(fs::path(MIDIMACRO_SOURCE_DIR) / "examples/demo.mid")},
      {"two-voice example", twoVoiceExample()},
      {"worked example", smfFile({workedExampleTrack(false)})},
  };
  for (std::uint64_t seed = 1; seed <= randomSongs; ++seed) {
    songs.push_back({"random song " + std::to_string(seed), randomSong(seed).bytes});
  }
  for (const fuzz::Seed& seed : fuzz::seedSongs()) songs.push_back({"fuzz seed " + seed.name, seed.midi});
  for (NamedSong& song : webFixtureSongs()) songs.push_back(std::move(song));
  return songs;
}

}  // namespace midimacro::test
