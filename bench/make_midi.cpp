// Writes a large, deterministic MIDI file for benchmarks and comparisons:
//   make_midi [--events N] [--seed S] [--tracks T] [--division D] [--bend-heavy | --dense] output.mid
//   make_midi --flood loop-markers|programs|bends [--bytes B] output.mid
// and prints the number of events the file holds.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "bench/smf_writer.h"
#include "bench/song_generator.h"

namespace {

void usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--events N] [--seed S] [--tracks T] [--division D] [--bend-heavy | --dense] output.mid\n"
               "       %s --flood loop-markers|programs|bends [--bytes B] output.mid\n",
               program, program);
}

std::optional<midimacro::bench::Flood> parseFlood(const std::string& name) {
  using midimacro::bench::Flood;
  if (name == "loop-markers") return Flood::kLoopMarkers;
  if (name == "programs") return Flood::kPrograms;
  if (name == "bends") return Flood::kBends;
  return std::nullopt;
}

// Accepts the text only if a number fills it to the end and lies in [low, high]: "12x" and "" are
// refused. value is overwritten even then, so it counts only when the result is true.
bool parseNumber(const char* text, unsigned long long low, unsigned long long high, unsigned long long& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return end != text && *end == '\0' && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv) {
  midimacro::bench::SongSettings settings;
  // Stays empty unless --flood is given, and so picks the generator below.
  std::optional<midimacro::bench::Flood> flood;
  std::size_t floodBytes = 1 << 20;
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    unsigned long long value = 0;
    // Tested before each argv[++i], which would otherwise step past the last argument.
    const bool hasValue = i + 1 < argc;
    if (arg == "--bend-heavy") {
      settings.style = midimacro::bench::Style::kBendHeavy;
    } else if (arg == "--dense") {
      settings.style = midimacro::bench::Style::kDense;
    } else if (arg == "--flood" && hasValue && parseFlood(argv[i + 1])) {
      // The condition only peeked at the name; here it is consumed. An unknown name leaves i alone
      // and ends in the usage text.
      flood = parseFlood(argv[++i]);
    } else if (arg == "--bytes" && hasValue && parseNumber(argv[++i], 16, 1'000'000'000, value)) {
      // The condition has already moved i to the value. Had it been refused, arg would still hold
      // the option's name, so no later branch would match and usage would follow.
      floodBytes = value;
    } else if (arg == "--events" && hasValue && parseNumber(argv[++i], 1, 100'000'000, value)) {
      settings.eventCount = value;
    } else if (arg == "--seed" && hasValue && parseNumber(argv[++i], 0, ~0ULL, value)) {
      settings.seed = value;
    } else if (arg == "--tracks" && hasValue && parseNumber(argv[++i], 1, 64, value)) {
      settings.channelTracks = static_cast<int>(value);
    } else if (arg == "--division" && hasValue && parseNumber(argv[++i], 1, 0x7FFF, value)) {
      // At most 0x7FFF, since the top bit of a MIDI file's division marks SMPTE timing.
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

  // With a flood only floodBytes counts and settings goes unused; without one, floodBytes is
  // ignored.
  const auto song =
      flood ? midimacro::bench::generateFlood(*flood, floodBytes) : midimacro::bench::generateSong(settings);
  if (!midimacro::bench::saveFile(output, song.bytes)) return 1;
  // Comes after the save, so a failed write prints no count.
  std::printf("%llu\n", static_cast<unsigned long long>(song.eventCount));
  return 0;
}
