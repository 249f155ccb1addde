// Writes the MML fuzzer's seed corpus: real documents, those of the seed songs
// and of the MIDI files named, each under a few option sets, each also
// respelled by hand.
//
// usage: make_mml_seeds DIRECTORY [song.mid ...]

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/convert.h"
#include "fuzz/mml_fuzz_entry.h"
#include "fuzz/seed_songs.h"

namespace {

using midimacro::RunOptions;

// No options; velocity, bends, volume and pan; swapped octave signs on a
// grid of sixteenths.
const RunOptions kOptionSets[] = {
    {},
    {.enableVelocity = true, .enableLevelChange = true, .enablePitchBend = true, .enablePanpot = true},
    {.reverseOctaveShift = true, .enableQuantize = true, .quantizeStep = 120},
};

bool writeDocuments(const std::filesystem::path& directory, const std::string& name,
                    const std::vector<std::uint8_t>& midi) {
  int set = 0;
  for (const RunOptions& options : kOptionSets) {
    midimacro::StringSink document;
    const auto converted = midimacro::convert(midi, options, midimacro::Wanted{.document = &document});
    if (!converted) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), converted.error().c_str());
      return false;
    }
    if (document.text.size() > midimacro::fuzz::kLongestMmlSeed) continue;
    const std::string stem = name + "_" + std::to_string(set++);
    std::ofstream(directory / (stem + ".mml"), std::ios::binary) << document.text;
    // and as a musician might write it, so that the fuzzer starts from hand spellings too
    std::ofstream(directory / (stem + "_respelled.mml"), std::ios::binary)
        << midimacro::fuzz::respelled(document.text, midimacro::fuzz::kRespellings[0]);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY [song.mid ...]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path directory = argv[1];
  std::filesystem::create_directories(directory);
  bool written = true;
  for (const midimacro::fuzz::Seed& seed : midimacro::fuzz::seedSongs()) {
    written = writeDocuments(directory, seed.name, seed.midi) && written;
  }
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<std::uint8_t> midi{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    written = writeDocuments(directory, std::filesystem::path(argv[i]).stem().string(), midi) && written;
  }
  return written ? 0 : 1;
}
