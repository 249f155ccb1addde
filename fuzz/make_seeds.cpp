// Writes the fuzzer's seed corpus: the seed songs, each followed by a few
// choices of the option bytes that the fuzz entry reads from the end.
//
// usage: make_fuzz_seeds DIRECTORY

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/seed_songs.h"

namespace {

// Option bytes (two of switches, the -q value, --voices): none; every switch
// but -o with -q 16; hold off, -q 3 and 4 voices; --retrigger with 2 voices.
constexpr std::array<std::uint8_t, 4> kOptionVariants[] = {
    {0x00, 0x00, 0, 0}, {0xDF, 0x01, 15, 0}, {0xC0, 0x00, 2, 3}, {0x00, 0x01, 0, 1}};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::filesystem::path directory = argv[1];
  std::filesystem::create_directories(directory);
  int variant = 0;
  for (const auto& optionBytes : kOptionVariants) {
    for (const midimacro::fuzz::Seed& seed : midimacro::fuzz::seedSongs()) {
      const std::filesystem::path path = directory / (seed.name + "_" + std::to_string(variant) + ".bin");
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(seed.midi.data()), static_cast<std::streamsize>(seed.midi.size()));
      out.write(reinterpret_cast<const char*>(optionBytes.data()), static_cast<std::streamsize>(optionBytes.size()));
      if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
    }
    ++variant;
  }
  return 0;
}
