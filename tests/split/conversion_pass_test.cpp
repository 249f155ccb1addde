#include "split/conversion_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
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
// is routed in its own order.  The note 60 rounds to nothing, so its
// note-off moves one grid step on, past the events of time 0, and the note
// keeps its sub-track while 62 starts beside it.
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
  const auto voice = [&](int note) {
    Events events{noteOnEvent(0, 0, note)};
    events.insert(events.end(), channelWide.begin(), channelWide.end());
    events.push_back(noteOffEvent(1920, 0, note));
    events.push_back(endCopy);
    return events;
  };
  EXPECT_EQ(subTrackEvents(converter, 0, 0), voice(60));
  EXPECT_EQ(subTrackEvents(converter, 0, 1), voice(62));
  Events other = channelWide;
  other.push_back(endCopy);
  EXPECT_EQ(subTrackEvents(converter, 0, 2), other);
}

// With -q a note-off that rounds onto its own note-on's grid point moves one
// step on, so that no note is lost; everything else stays where rounding put it.
TEST(ConversionPass, QuantizingKeepsEveryNote) {
  struct Case {
    const char* what;
    RunOptions options;
    Events events;    // the end marker follows at the last time
    Events expected;  // the song after the pass, end marker included
    std::uint64_t lengthenedInChannel0 = 0;
  };
  const Case cases[] = {
      {"a 12-tick drum hit at -q 16, the end marker moving with it",
       quantizeTo(16),
       {noteOnEvent(0, 9, 36), noteOffEvent(12, 9, 36)},
       {noteOnEvent(0, 9, 36), noteOffEvent(120, 9, 36), endMarkerEvent(120)}},
      {"the moved note-off stands before a re-strike at its new time",
       quantizeTo(16),
       {noteOnEvent(0, 0, 60), noteOffEvent(10, 0, 60), programEvent(100, 0, 5), noteOnEvent(110, 0, 60),
        noteOffEvent(400, 0, 60)},
       {noteOnEvent(0, 0, 60), noteOffEvent(120, 0, 60), programEvent(120, 0, 5), noteOnEvent(120, 0, 60),
        noteOffEvent(360, 0, 60), endMarkerEvent(360)},
       1},
      {"a note-off pairs with the last open note-on; a second one of the pair there goes along",
       quantizeTo(16),
       {noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 60), noteOffEvent(20, 0, 60), noteOffEvent(30, 0, 60),
        noteOnEvent(40, 0, 62), noteOffEvent(300, 0, 62)},
       {noteOnEvent(0, 0, 60), noteOnEvent(0, 0, 60), noteOnEvent(0, 0, 62), noteOffEvent(120, 0, 60),
        noteOffEvent(120, 0, 60), noteOffEvent(360, 0, 62), endMarkerEvent(360)},
       1},
      {"the end marker stays last at the moved time",
       quantizeTo(4),
       {noteOnEvent(1000, 0, 60), noteOffEvent(1100, 0, 60)},
       {noteOnEvent(960, 0, 60), noteOffEvent(1440, 0, 60), endMarkerEvent(1440)},
       1},
      {"pairs are per channel and note number",
       quantizeTo(16),
       {noteOnEvent(0, 0, 60), noteOffEvent(5, 1, 60), noteOffEvent(6, 0, 61), noteOffEvent(7, 0, 60)},
       {noteOnEvent(0, 0, 60), noteOffEvent(0, 1, 60), noteOffEvent(0, 0, 61), noteOffEvent(120, 0, 60),
        endMarkerEvent(120)},
       1},
      {"a note-off without an open note-on stays",
       quantizeTo(16),
       {noteOnEvent(0, 0, 60), noteOffEvent(200, 0, 60), noteOffEvent(230, 0, 60)},
       {noteOnEvent(0, 0, 60), noteOffEvent(240, 0, 60), noteOffEvent(240, 0, 60), endMarkerEvent(240)}},
      {"a note that keeps some length is not touched",
       quantizeTo(16),
       {noteOnEvent(0, 0, 60), noteOffEvent(60, 0, 60)},
       {noteOnEvent(0, 0, 60), noteOffEvent(120, 0, 60), endMarkerEvent(120)}},
      {"one step past the last tick is not taken",
       quantizeTo(16),
       {noteOnEvent(4294967285U, 0, 60), noteOffEvent(kLastTick, 0, 60)},
       {noteOnEvent(4294967280U, 0, 60), noteOffEvent(4294967280U, 0, 60), endMarkerEvent(4294967280U)}},
      {"the last grid step that fits is taken",
       quantizeTo(16),
       {noteOnEvent(4294967160U, 0, 60), noteOffEvent(4294967170U, 0, 60)},
       {noteOnEvent(4294967160U, 0, 60), noteOffEvent(4294967280U, 0, 60), endMarkerEvent(4294967280U)},
       1},
      {"without -q a note of no length stays so",
       RunOptions{},
       {noteOnEvent(7, 0, 60), noteOffEvent(7, 0, 60)},
       {noteOnEvent(7, 0, 60), noteOffEvent(7, 0, 60), endMarkerEvent(7)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Song song = songOf(c.events);
    const Converter converter = convertSong(song, c.options);
    EXPECT_EQ(song.events, c.expected);
    EXPECT_EQ(converter.tallies[0].lengthened, c.lengthenedInChannel0);
  }
}

// Each channel counts its own moved note-offs; the drum channel's hits all
// keep their sound.
TEST(ConversionPass, CountsTheLengthenedNotesPerChannel) {
  Events events;
  for (std::uint32_t beat = 0; beat < 8; ++beat) {
    events.push_back(noteOnEvent(beat * 480, 9, 36));
    events.push_back(noteOffEvent(beat * 480 + 12, 9, 36));
  }
  events.push_back(noteOnEvent(0, 2, 60));
  events.push_back(noteOffEvent(10, 2, 60));
  std::stable_sort(events.begin(), events.end(), eventTimeLess);
  Song song = songOf(events);
  const Converter converter = convertSong(song, quantizeTo(16));
  EXPECT_EQ(converter.tallies[9].lengthened, 8U);
  EXPECT_EQ(converter.tallies[2].lengthened, 1U);
  EXPECT_EQ(converter.tallies[0].lengthened, 0U);
  EXPECT_EQ(std::count_if(subTrackEvents(converter, 9, 0).begin(), subTrackEvents(converter, 9, 0).end(),
                          [](const Event& e) { return e.status == kStatusNoteOff && e.time % 480 == 120; }),
            8);
}

TEST(ConversionPass, SongWithoutEventsIsLeftAlone) {
  Song song;
  const Converter converter = convertSong(song, quantizeTo(4));
  EXPECT_TRUE(song.events.empty());
  EXPECT_TRUE(channelsHold(converter, {}));
}

}  // namespace
}  // namespace midimacro
