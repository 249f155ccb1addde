// Quantization: times rounded to the grid, and notes that rounding would
// shrink to nothing kept one grid step long.

#include "split/quantize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/split/splitter_harness.h"

namespace midimacro {
namespace {

using namespace test;  // the builders and the splitter harness

constexpr std::uint32_t kLastTick = std::numeric_limits<std::uint32_t>::max();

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

// Every event is rounded, the end marker included; the song handed in is
// left as it was.
TEST(Quantize, RoundsEveryEventTimeOfTheSong) {
  struct Case {
    const char* what;
    std::uint32_t step;
    std::vector<std::uint32_t> times;  // program changes on channel 0; the end marker follows the last
    std::vector<std::uint32_t> rounded;
  };
  const Case cases[] = {
      {"-q 4", 480, {239, 240}, {0, 480, 480}},
      {"-q 16", 120, {0, 59, 60, 179}, {0, 0, 120, 120, 120}},
      {"-q 9", 213, {105, 106}, {0, 213, 213}},
      {"-q 1", 1920, {100, 800}, {0, 0, 0}},
      {"end marker rounded down", 480, {0, 1000}, {0, 960, 960}},
      {"end marker rounded up", 480, {0, 1200}, {0, 1440, 1440}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Events events;
    for (const std::uint32_t time : c.times) events.push_back(programEvent(time, 0, 1));
    const Song song = songOf(events);
    const Song before = song;
    const QuantizedSong quantized = quantize(song, c.step);
    EXPECT_EQ(timesOf(quantized.song.events), c.rounded);
    EXPECT_EQ(song.events, before.events);
  }
}

// Rounding moves times only: kinds, channels and values stay, and the list
// keeps its order.
TEST(Quantize, RoundsEveryKindOfEventAndKeepsTheOrder) {
  const Song song = songOf({noteOnEvent(100, 0, 60), noteOnEvent(900, 0, 62), programEvent(900, 0, 4),
                            bendEvent(900, 0, 5300), controlEvent(900, 0, 7, 100), tempoEvent(900, 120),
                            noteOffEvent(1000, 0, 60), noteOffEvent(1000, 0, 62)});
  Events expected = song.events;
  for (Event& event : expected) event.time = event.time < 960 ? 0 : 1920;
  EXPECT_EQ(quantize(song, 1920).song.events, expected);
}

// A note whose note-off rounds onto its own note-on's grid point would leave
// no text: its note-off moves one step later, before whatever already stands
// there, and the end marker follows it when it lands later still.
TEST(Quantize, NeverShrinksANoteToNothing) {
  struct Case {
    const char* what;
    std::uint32_t step;
    Events events;             // the end marker follows at the last time
    Events expected;           // end marker included
    std::uint32_t lengthened;  // on channel 0
  };
  const Case cases[] = {
      {"a 12-tick drum hit at -q 16, the end marker moving with it",
       120,
       {noteOnEvent(0, 0, 36), noteOffEvent(12, 0, 36)},
       {noteOnEvent(0, 0, 36), noteOffEvent(120, 0, 36), endMarkerEvent(120)},
       1},
      {"the moved note-off stands before the events already at its new time",
       120,
       {noteOnEvent(0, 0, 60), noteOffEvent(10, 0, 60), programEvent(100, 0, 5), noteOnEvent(110, 0, 60),
        noteOffEvent(400, 0, 60)},
       {noteOnEvent(0, 0, 60), noteOffEvent(120, 0, 60), programEvent(120, 0, 5), noteOnEvent(120, 0, 60),
        noteOffEvent(360, 0, 60), endMarkerEvent(360)},
       1},
      // A note-off ends every held note of its number: the second note-off of
      // the pair, left at 0, would end both notes there.
      {"a note-off pairs with the last open note-on; a second one of the pair there goes along",
       120,
       {noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 60), noteOffEvent(20, 0, 60), noteOffEvent(30, 0, 60),
        noteOnEvent(40, 0, 62), noteOffEvent(300, 0, 62)},
       {noteOnEvent(0, 0, 60), noteOnEvent(0, 0, 60), noteOnEvent(0, 0, 62), noteOffEvent(120, 0, 60),
        noteOffEvent(120, 0, 60), noteOffEvent(360, 0, 62), endMarkerEvent(360)},
       1},
      {"the re-strike is the open start; the note-off that closes it moves, the next goes along",
       120,
       {noteOnEvent(0, 0, 60), noteOnEvent(200, 0, 60), noteOffEvent(230, 0, 60), noteOffEvent(235, 0, 60)},
       {noteOnEvent(0, 0, 60), noteOnEvent(240, 0, 60), noteOffEvent(360, 0, 60), noteOffEvent(360, 0, 60),
        endMarkerEvent(360)},
       1},
      {"the end marker moves to the latest moved note-off",
       120,
       {noteOnEvent(10, 0, 60), noteOnEvent(20, 0, 64), noteOffEvent(30, 0, 64), noteOffEvent(40, 0, 60)},
       {noteOnEvent(0, 0, 60), noteOnEvent(0, 0, 64), noteOffEvent(120, 0, 64), noteOffEvent(120, 0, 60),
        endMarkerEvent(120)},
       2},
      {"the end marker stays last at the moved time",
       480,
       {noteOnEvent(1000, 0, 60), noteOffEvent(1100, 0, 60)},
       {noteOnEvent(960, 0, 60), noteOffEvent(1440, 0, 60), endMarkerEvent(1440)},
       1},
      {"pairs are per channel and note number",
       120,
       {noteOnEvent(0, 0, 60), noteOffEvent(5, 1, 60), noteOffEvent(6, 0, 61), noteOffEvent(7, 0, 60)},
       {noteOnEvent(0, 0, 60), noteOffEvent(0, 1, 60), noteOffEvent(0, 0, 61), noteOffEvent(120, 0, 60),
        endMarkerEvent(120)},
       1},
      {"a note-off without an open note-on stays",
       120,
       {noteOnEvent(0, 0, 60), noteOffEvent(200, 0, 60), noteOffEvent(230, 0, 60)},
       {noteOnEvent(0, 0, 60), noteOffEvent(240, 0, 60), noteOffEvent(240, 0, 60), endMarkerEvent(240)},
       0},
      {"a note that keeps some length is not touched",
       120,
       {noteOnEvent(0, 0, 60), noteOffEvent(60, 0, 60)},
       {noteOnEvent(0, 0, 60), noteOffEvent(120, 0, 60), endMarkerEvent(120)},
       0},
      {"one step past the last tick is not taken",
       120,
       {noteOnEvent(4294967285U, 0, 60), noteOffEvent(kLastTick, 0, 60)},
       {noteOnEvent(4294967280U, 0, 60), noteOffEvent(4294967280U, 0, 60), endMarkerEvent(4294967280U)},
       0},
      {"the last grid step that fits is taken",
       120,
       {noteOnEvent(4294967160U, 0, 60), noteOffEvent(4294967170U, 0, 60)},
       {noteOnEvent(4294967160U, 0, 60), noteOffEvent(4294967280U, 0, 60), endMarkerEvent(4294967280U)},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QuantizedSong quantized = quantize(songOf(c.events), c.step);
    EXPECT_EQ(quantized.song.events, c.expected);
    EXPECT_EQ(quantized.lengthened[0], c.lengthened);
  }
}

// Each channel counts its own moved note-offs; the drum channel's hits all
// keep their sound.
TEST(Quantize, CountsTheLengthenedNotesPerChannel) {
  Events events;
  for (std::uint32_t beat = 0; beat < 8; ++beat) {
    events.push_back(noteOnEvent(beat * 480, 9, 36));
    events.push_back(noteOffEvent(beat * 480 + 12, 9, 36));
  }
  events.push_back(noteOnEvent(0, 2, 60));
  events.push_back(noteOffEvent(10, 2, 60));
  std::stable_sort(events.begin(), events.end(), eventTimeLess);
  const QuantizedSong quantized = quantize(songOf(events), 120);
  EXPECT_EQ(quantized.lengthened[9], 8U);
  EXPECT_EQ(quantized.lengthened[2], 1U);
  EXPECT_EQ(quantized.lengthened[0], 0U);
  Commands hits;
  for (std::uint32_t beat = 0; beat < 8; ++beat) {
    hits.push_back(on(beat * 480, 36));
    hits.push_back(off(beat * 480 + 120));
  }
  EXPECT_EQ(receivedBy(split(quantized.song, {}), 9, 0), hits);
}

TEST(Quantize, SongWithoutEventsStaysEmpty) { EXPECT_TRUE(quantize(Song{}, 480).song.events.empty()); }

}  // namespace
}  // namespace midimacro
