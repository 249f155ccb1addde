// Writes a large, deterministic MIDI file for benchmarks and comparisons:
//   make_midi [--events N] [--seed S] [--tracks T] [--division D] [--bend-heavy] output.mid
// and prints the number of events the file holds.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/song_generator.h"

namespace {

void usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--events N] [--seed S] [--tracks T] [--division D] [--bend-heavy] output.mid\n",
               program);
}

bool parseNumber(const char* text, unsigned long long low, unsigned long long high,
                 unsigned long long& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return end != text && *end == '\0' && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv) {
  midimacro::bench::SongSettings settings;
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    unsigned long long value = 0;
    const bool hasValue = i + 1 < argc;
    if (arg == "--bend-heavy") {
      settings.bendHeavy = true;
    } else if (arg == "--events" && hasValue && parseNumber(argv[++i], 1, 100'000'000, value)) {
      settings.eventCount = value;
    } else if (arg == "--seed" && hasValue && parseNumber(argv[++i], 0, ~0ULL, value)) {
      settings.seed = value;
    } else if (arg == "--tracks" && hasValue && parseNumber(argv[++i], 1, 64, value)) {
      settings.channelTracks = static_cast<int>(value);
    } else if (arg == "--division" && hasValue && parseNumber(argv[++i], 1, 0x7FFF, value)) {
      settings.division = static_cast<std::uint16_t>(value);
    } else if (output == nullptr && !arg.starts_with("--")) {
      output = argv[i];
    } else {
      usage(argv[0]);
      return 2;
    }
  }
  if (output == nullptr) {
    usage(argv[0]);
    return 2;
  }

  const auto song = midimacro::bench::generateSong(settings);
  std::FILE* file = std::fopen(output, "wb");
  if (file == nullptr) {
    std::perror(output);
    return 1;
  }
  const bool written = std::fwrite(song.bytes.data(), 1, song.bytes.size(), file) == song.bytes.size();
  if (std::fclose(file) != 0 || !written) {
    std::perror(output);
    return 1;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(song.eventCount));
  return 0;
}
