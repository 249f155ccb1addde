#include "split/conversion_pass.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "tests/split/splitter_harness.h"
#include "tests/support/midi_builder.h"

namespace midimacro {
namespace {

using namespace test;  // the builders and the splitter harness

constexpr std::uint32_t kLastTick = std::numeric_limits<std::uint32_t>::max();

RunOptions quantizeTo(int n) {
  RunOptions options;
  options.enableQuantize = true;
  options.quantizeStep = 1920 / n;
  return options;
}

std::vector<std::uint32_t> timesOf(const Events& events) {
  std::vector<std::uint32_t> times;
  for (const Event& event : events) times.push_back(event.time);
  return times;
}

TEST(QuantizeTime, RoundsToTheNearestGridPointHalfUp) {
  struct Case {
    std::uint32_t step;
    std::uint32_t time;
    std::uint32_t rounded;
  };
  const Case cases[] = {
      {480, 239, 0},  {480, 240, 480}, {480, 480, 480},   {480, 719, 480},     // -q 4
      {120, 0, 0},    {120, 59, 0},    {120, 60, 120},    {120, 179, 120},     // -q 16
      {213, 105, 0},  {213, 106, 213}, {213, 426, 426},   {213, 532, 639},     // -q 9: odd step, half 106
      {1920, 100, 0}, {1920, 800, 0},  {1920, 960, 1920}, {1920, 2879, 1920},  // -q 1
      {10, 4, 0},     {10, 5, 10},                                             // -q 192
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quantizeTime(c.time, c.step), c.rounded) << "step " << c.step << " time " << c.time;
  }
}

// Rounding up past the last 32-bit tick would wrap to the start of the song.
TEST(QuantizeTime, RoundsDownWhenTheNextGridPointIsPastTheLastTick) {
  struct Case {
    std::uint32_t step;
    std::uint32_t time;
    std::uint32_t rounded;
  };
  const Case cases[] = {
      {480, kLastTick, 4294967040U},    // remainder 255 of 480: up would be 4294967520
      {480, 4294967280U, 4294967040U},  // remainder exactly half
      {480, 4294967039U, 4294967040U},  // the last grid point itself is still reached
      {128, kLastTick, 0xFFFFFF80U},    // -q 15: up would be exactly 2^32
      {128, 0xFFFFFFC0U, 0xFFFFFF80U},  // remainder exactly half, 2^32 again
      {128, 0xFFFFFF7FU, 0xFFFFFF80U},  // rounding up onto the last grid point
      {15, kLastTick - 7, kLastTick},   // -q 128: the last tick is itself a grid point
      {213, kLastTick, 4294967145U},    // -q 9
      {1920, kLastTick, 4294967040U},   // remainder below half: plain rounding down
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quantizeTime(c.time, c.step), c.rounded) << "step " << c.step << " time " << c.time;
  }
}

TEST(QuantizeTime, NeverReversesTheOrderOfTimesNearTheLastTick) {
  for (const std::uint32_t step : {10U, 128U, 213U, 274U, 480U, 1920U}) {
    std::uint32_t previous = quantizeTime(kLastTick - 3 * step, step);
    for (std::uint32_t time = kLastTick - 3 * step + 1;; ++time) {
      const std::uint32_t rounded = quantizeTime(time, step);
      ASSERT_GE(rounded, previous) << "step " << step << " time " << time;
      ASSERT_EQ(rounded % step, 0U) << "step " << step << " time " << time;
      previous = rounded;
      if (time == kLastTick) break;
    }
  }
}

// The pass rounds the song's own times in place, end marker included, and
// routes the rounded events.
TEST(ConversionPass, QuantizesEveryEventTimeOfTheSongBeforeRouting) {
  struct Case {
    const char* what;
    RunOptions options;
    std::vector<std::uint32_t> times;  // program changes on channel 0; the end marker follows the last
    std::vector<std::uint32_t> rounded;
  };
  RunOptions stepLeftOver;  // -q absent, whatever step is stored
  stepLeftOver.quantizeStep = 480;
  const Case cases[] = {
      {"-q 4", quantizeTo(4), {239, 240}, {0, 480, 480}},
      {"-q 16", quantizeTo(16), {0, 59, 60, 179}, {0, 0, 120, 120, 120}},
      {"-q 9", quantizeTo(9), {105, 106}, {0, 213, 213}},
      {"-q 1", quantizeTo(1), {100, 800}, {0, 0, 0}},
      {"end marker rounded down", quantizeTo(4), {0, 1000}, {0, 960, 960}},
      {"end marker rounded up", quantizeTo(4), {0, 1200}, {0, 1440, 1440}},
      {"without -q nothing moves", stepLeftOver, {239, 240, 1001}, {239, 240, 1001, 1001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Events events;
    for (const std::uint32_t time : c.times) events.push_back(programEvent(time, 0, 1));
    Song song = songOf(events);
    const Converter converter = convertSong(song, c.options);
    EXPECT_EQ(timesOf(song.events), c.rounded);
    EXPECT_EQ(timesOf(subTrackEvents(converter, 0, 0)), c.rounded);
  }
}

// Rounding moves times only: kinds, channels and values stay, and the list
// is routed in its own order, so a note ended on a grid point frees its
// sub-track for a note starting there.
TEST(ConversionPass, RoundsEveryKindOfEventAndRoutesInListOrder) {
  Song song =
      songOf({noteOnEvent(100, 0, 60), noteOffEvent(800, 0, 60), noteOnEvent(900, 0, 62), programEvent(900, 0, 4),
              bendEvent(900, 0, 5300), controlEvent(900, 0, 7, 100), tempoEvent(900, 120), noteOffEvent(1000, 0, 62)});
  RunOptions options = quantizeTo(1);
  options.enablePitchBend = true;
  options.enableLevelChange = true;
  const Converter converter = convertSong(song, options);

  Event tempoCopy{0, 0, kStatusTempo, 0, 0};
  tempoCopy.setValue(120);
  Event endCopy{1920, 0, kStatusEndMarker, 0, 0};
  endCopy.setValue(kEndMarkerValue);
  const Events channelWide{programEvent(0, 0, 4), bendEvent(0, 0, 499), controlEvent(0, 0, 7, 100), tempoCopy};
  Events first{noteOnEvent(0, 0, 60), noteOffEvent(0, 0, 60), noteOnEvent(0, 0, 62)};
  first.insert(first.end(), channelWide.begin(), channelWide.end());
  first.push_back(noteOffEvent(1920, 0, 62));
  first.push_back(endCopy);
  EXPECT_EQ(subTrackEvents(converter, 0, 0), first);
  Events other = channelWide;
  other.push_back(endCopy);
  EXPECT_EQ(subTrackEvents(converter, 0, 1), other);
}

TEST(ConversionPass, SongWithoutEventsIsLeftAlone) {
  Song song;
  const Converter converter = convertSong(song, quantizeTo(4));
  EXPECT_TRUE(song.events.empty());
  EXPECT_TRUE(channelsHold(converter, {}));
}

}  // namespace
}  // namespace midimacro
