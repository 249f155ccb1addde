// The fuzz entry in the ordinary test suite: every input that ever crashed the
// fuzzer or tripped a sanitizer is replayed (under the sanitizer build too),
// the seed songs must stay songs, and the option bytes must reach every
// option.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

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

ByteVector withOptionBytes(std::uint8_t flags, std::uint8_t quantize, const ByteVector& midi) {
  return test::concat({{flags, quantize}, midi});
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

TEST(FuzzSeeds, EverySeedIsASong) {
  for (const fuzz::Seed& seed : fuzz::seedSongs()) {
    for (const std::uint8_t flags : {0x00, 0xFF}) {
      SCOPED_TRACE(seed.name + (flags != 0 ? ", every option" : ""));
      const auto outcome = fuzz::runFuzzInput(withOptionBytes(flags, 15, seed.midi));
      EXPECT_TRUE(outcome.converted);
      // Every seed gives a channel block, not just the directive line.
      EXPECT_GT(outcome.textBytes, 40U);
    }
  }
}

TEST(FuzzEntry, EachOptionBitSwitchesItsOption) {
  struct Case {
    std::uint8_t flag;
    bool RunOptions::*option;
    bool whenSet;
  };
  const Case cases[] = {
      {0x01, &RunOptions::enableVelocity, true},    {0x02, &RunOptions::enableExpression, true},
      {0x04, &RunOptions::enableLevelChange, true}, {0x08, &RunOptions::enablePitchBend, true},
      {0x10, &RunOptions::enablePanpot, true},      {0x20, &RunOptions::reverseOctaveShift, true},
      {0x40, &RunOptions::enableHold, false},       {0x80, &RunOptions::enableQuantize, true},
  };
  const ByteVector midi = test::smfHeader(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flag));
    const RunOptions none = fuzz::splitFuzzInput(withOptionBytes(0x00, 0, midi)).options;
    const RunOptions set = fuzz::splitFuzzInput(withOptionBytes(c.flag, 0, midi)).options;
    EXPECT_EQ(none.*c.option, !c.whenSet);
    EXPECT_EQ(set.*c.option, c.whenSet);
  }
  EXPECT_EQ(fuzz::splitFuzzInput(withOptionBytes(0x00, 0, midi)).midi.size(), midi.size());
}

TEST(FuzzEntry, QuantizeByteCoversOneTo192) {
  const ByteVector midi = test::smfHeader(0);
  const auto stepFor = [&](std::uint8_t value) {
    return fuzz::splitFuzzInput(withOptionBytes(0x80, value, midi)).options.quantizeStep;
  };
  EXPECT_EQ(stepFor(0), 1920);    // -q 1
  EXPECT_EQ(stepFor(2), 640);     // -q 3
  EXPECT_EQ(stepFor(191), 10);    // -q 192
  EXPECT_EQ(stepFor(192), 1920);  // wraps round to -q 1
}

TEST(FuzzEntry, HugeDocumentStopsAtTheCap) {
  // One note held for billions of ticks: millions of bar lines.
  const ByteVector midi =
      test::smfFile({test::TrackBuilder().noteOn(0, 0, 60, 100).noteOff(0xFFFFFFF, 0, 60).endOfTrack()}, 30);
  const auto outcome = fuzz::runFuzzInput(withOptionBytes(0x00, 0, midi));
  EXPECT_TRUE(outcome.converted);
  EXPECT_TRUE(outcome.capped);
  EXPECT_LE(outcome.textBytes, fuzz::kOutputCap);
  EXPECT_GT(outcome.textBytes, fuzz::kOutputCap / 2);
}

TEST(FuzzEntry, InputsTooShortForOptionsAreReadAsFiles) {
  EXPECT_FALSE(fuzz::runFuzzInput(ByteVector{}).converted);
  EXPECT_FALSE(fuzz::runFuzzInput(ByteVector{'M'}).converted);
}

}  // namespace
}  // namespace midimacro
