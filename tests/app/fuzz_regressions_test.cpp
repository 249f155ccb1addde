// The fuzz entry in the ordinary test suite: every saved finding is replayed
// (under the sanitizer build too), the seed songs must stay songs that read
// back, and the option bytes must reach every option of the table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/option_table.h"
#include "fuzz/fuzz_entry.h"
#include "fuzz/seed_songs.h"
#include "tests/support/midi_builder.h"

namespace midimacro {
namespace {

using test::ByteVector;

ByteVector readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ByteVector withOptionBytes(const ByteVector& midi, std::uint8_t switchesLow, std::uint8_t switchesHigh = 0,
                           std::uint8_t quantize = 0, std::uint8_t voices = 0) {
  return test::concat({midi, {switchesLow, switchesHigh, quantize, voices}});
}

// Crashes abort the whole test binary, so the file name is printed first.
TEST(FuzzRegressions, EverySavedInputRunsCleanly) {
  const std::filesystem::path directory = MIDIMACRO_FUZZ_REGRESSIONS;
  // The fuzzer reads this folder too and stops at once without it.
  ASSERT_TRUE(std::filesystem::is_directory(directory));
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.is_regular_file() && entry.path().extension() != ".md") {
      inputs.push_back(entry.path());
    }
  }
  std::sort(inputs.begin(), inputs.end());
  for (const auto& path : inputs) {
    std::printf("replaying %s\n", path.filename().c_str());
    std::fflush(stdout);
    (void)fuzz::runFuzzInput(readFile(path));
  }
}

TEST(FuzzSeeds, EverySeedIsASongThatReadsBack) {
  for (const fuzz::Seed& seed : fuzz::seedSongs()) {
    for (const std::uint8_t switches : {0x00, 0xFF}) {
      SCOPED_TRACE(seed.name + (switches != 0 ? ", every option" : ""));
      const auto outcome = fuzz::runFuzzInput(withOptionBytes(seed.midi, switches, switches, 15, 3));
      EXPECT_TRUE(outcome.converted);
      EXPECT_TRUE(outcome.readBack || outcome.capped);  // a seed of far-off events meets the cap
      // Every seed gives a channel block, not just the directive line.
      EXPECT_GT(outcome.textBytes, 40U);
    }
  }
}

// A file as it is, its own last bytes standing for the options.
TEST(FuzzSeeds, AnyMidiFileIsAnInputAsItIs) {
  const auto outcome = fuzz::runFuzzInput(readFile(std::filesystem::path(MIDIMACRO_SOURCE_DIR) / "examples/demo.mid"));
  EXPECT_TRUE(outcome.converted);
  EXPECT_TRUE(outcome.readBack);
}

// Each switch of the option table has a bit, in the table's order, -q one
// after the switches before it; nothing else changes.
TEST(FuzzEntry, EachOptionBitSwitchesItsOptionInTableOrder) {
  const ByteVector midi = test::smfHeader(0);
  const RunOptions none = fuzz::optionsFrom(withOptionBytes(midi, 0));
  EXPECT_EQ(none, RunOptions{});  // a clear bit is an option not given
  unsigned bit = 0;
  for (const OptionSpec& spec : kOptionTable) {
    if (spec.action != OptionAction::kSetFlag && spec.action != OptionAction::kQuantize) continue;
    SCOPED_TRACE(spec.letter != '\0' ? std::string(1, spec.letter) : std::string(spec.longName));
    const unsigned switches = 1U << bit++;
    const RunOptions set = fuzz::optionsFrom(
        withOptionBytes(midi, static_cast<std::uint8_t>(switches), static_cast<std::uint8_t>(switches >> 8)));
    RunOptions expected = none;
    if (spec.action == OptionAction::kSetFlag) {
      expected.*(spec.flag) = spec.flagValue;
    } else {
      expected.enableQuantize = true;
      expected.quantizeStep = static_cast<std::int32_t>(kBarTicks);  // value byte 0: -q 1
    }
    EXPECT_EQ(set, expected);
  }
  EXPECT_EQ(bit, 9U);  // two bytes hold them all, with room to spare
}

TEST(FuzzEntry, ValueBytesCoverEveryQuantizeGridAndVoiceCount) {
  const ByteVector midi = test::smfHeader(0);
  const auto stepFor = [&](std::uint8_t value) {
    return fuzz::optionsFrom(withOptionBytes(midi, 0x80, 0, value)).quantizeStep;
  };
  EXPECT_EQ(stepFor(0), 1920);    // -q 1
  EXPECT_EQ(stepFor(2), 640);     // -q 3
  EXPECT_EQ(stepFor(191), 10);    // -q 192
  EXPECT_EQ(stepFor(192), 1920);  // wraps round to -q 1
  const auto voicesFor = [&](std::uint8_t value) {
    return fuzz::optionsFrom(withOptionBytes(midi, 0, 0, 0, value)).initialVoiceCount;
  };
  EXPECT_EQ(voicesFor(0), 26);  // not given
  EXPECT_EQ(voicesFor(1), 2);
  EXPECT_EQ(voicesFor(25), 26);
  EXPECT_EQ(voicesFor(26), 1);
}

TEST(FuzzEntry, HugeDocumentStopsAtTheCapUnchecked) {
  // One note held for billions of ticks: millions of bar lines.
  const ByteVector midi =
      test::smfFile({test::TrackBuilder().noteOn(0, 0, 60, 100).noteOff(0xFFFFFFF, 0, 60).endOfTrack()}, 30);
  const auto outcome = fuzz::runFuzzInput(withOptionBytes(midi, 0x40));
  EXPECT_TRUE(outcome.converted);
  EXPECT_TRUE(outcome.capped);
  EXPECT_FALSE(outcome.readBack);
  EXPECT_LE(outcome.textBytes, fuzz::kOutputCap);
  EXPECT_GT(outcome.textBytes, fuzz::kOutputCap / 2);
}

TEST(FuzzEntry, InputsTooShortForOptionsAreReadAsFiles) {
  EXPECT_EQ(fuzz::optionsFrom(ByteVector{'M', 'T', 'h'}), RunOptions{});
  EXPECT_FALSE(fuzz::runFuzzInput(ByteVector{}).converted);
  EXPECT_FALSE(fuzz::runFuzzInput(ByteVector{'M'}).converted);
}

}  // namespace
}  // namespace midimacro
