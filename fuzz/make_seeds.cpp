// Writes the fuzzer's seed corpus: the seed songs, each behind a few choices
// of the two option bytes that the fuzz entry reads.
//
// usage: make_fuzz_seeds DIRECTORY

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "fuzz/seed_songs.h"

namespace {

// Option bytes: none; every switch with -q 16; hold off and -q 3.
constexpr std::pair<std::uint8_t, std::uint8_t> kOptionVariants[] = {{0x00, 0}, {0xBF, 15}, {0xC0, 2}};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::filesystem::path directory = argv[1];
  std::filesystem::create_directories(directory);
  int variant = 0;
  for (const auto& [flags, quantize] : kOptionVariants) {
    for (const midimacro::fuzz::Seed& seed : midimacro::fuzz::seedSongs()) {
      const std::filesystem::path path = directory / (seed.name + "_" + std::to_string(variant) + ".bin");
      std::ofstream out(path, std::ios::binary);
      out.put(static_cast<char>(flags));
      out.put(static_cast<char>(quantize));
      out.write(reinterpret_cast<const char*>(seed.midi.data()),
                static_cast<std::streamsize>(seed.midi.size()));
      if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
    }
    ++variant;
  }
  return 0;
}
