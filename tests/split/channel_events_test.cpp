#include "split/channel_events.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/split/splitter_harness.h"
#include "tests/support/midi_builder.h"

namespace midimacro {
namespace {

using namespace test;  // the builders and the splitter harness

Event endCopy(std::uint32_t time, int slot) {
  Event end{time, static_cast<std::uint8_t>(slot), kStatusEndMarker, 0, 0};
  end.setValue(kEndMarkerValue);
  return end;
}

TEST(ProgramChange, IsCopiedUnchangedIntoEveryActiveSubTrackOfItsChannel) {
  const Event program = programEvent(100, 3, 42);
  EXPECT_TRUE(channelsHold(routeAll({program}), {{3, sameIn(0, 25, {program})}}));
}

TEST(PitchBend, IsCopiedOnlyWithBendsEnabledAndScaledByTheChannelsRange) {
  struct Case {
    const char* what;
    bool enablePitchBend;
    Events before;  // controllers of channel 2 that set the bend range
    int bend;
    std::optional<int> scaled;  // nothing appended when empty
  };
  const Case cases[] = {
      {"without -b", false, {}, 8191, std::nullopt},
      {"without -b, centred", false, {}, 0, std::nullopt},
      {"centred bend still copied", true, {}, 0, 0},
      {"range 12, top", true, {}, 8191, 772},
      {"range 12, bottom", true, {}, -8192, -772},
      {"range 12, quotient just below 500", true, {}, 5300, 499},
      {"range 2 by data entry", true, {controlEvent(0, 2, 6, 2)}, 8191, 128},
      {"range 2 under an explicit RPN 0/0",
       true,
       {controlEvent(0, 2, 101, 0), controlEvent(0, 2, 100, 0), controlEvent(0, 2, 6, 2)},
       -8192,
       -128},
      {"data entry above 32 gives range 0", true, {controlEvent(0, 2, 6, 40)}, 8191, 0},
      {"data entry of another channel", true, {controlEvent(0, 3, 6, 2)}, 8191, 772},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options;
    options.enablePitchBend = c.enablePitchBend;
    Events events = c.before;
    events.push_back(bendEvent(50, 2, c.bend));
    SlotContents expected;
    if (c.scaled) expected[2] = sameIn(0, 25, {bendEvent(50, 2, *c.scaled)});
    EXPECT_TRUE(channelsHold(routeAll(events, options), expected));
  }
}

// The reader gives tempo events channel 1; the copy belongs to slot 0 whatever
// track the tempo came from.
TEST(Tempo, GoesToSlotZeroOnlyWithChannelZeroAndTempoStatus) {
  Event copy{240, 0, kStatusTempo, 0, 0};
  copy.setValue(150);
  EXPECT_TRUE(channelsHold(routeAll({tempoEvent(240, 150)}), {{0, sameIn(0, 25, {copy})}}));
}

TEST(EndMarker, SongWithoutEventsEndsEverySubTrackOfSlots0To15AtTimeZero) {
  Song song = songOf({});
  const Converter converter = convertSong(song);
  SlotContents expected;
  for (int slot = 0; slot < 16; ++slot) expected[slot] = sameIn(0, 25, {endCopy(0, slot)});
  EXPECT_TRUE(channelsHold(converter, expected));
}

// Sub-tracks beyond a lowered voice count no longer get channel-wide events,
// but they still get the end marker.
TEST(EndMarker, IsTheLastEventOfAll26SubTracksEvenPastALoweredVoiceCount) {
  const Event program = programEvent(1000, 4, 9);
  Song song = songOf({controlEvent(0, 4, 55, 3), program});
  const Converter converter = convertSong(song);
  SlotContents expected;
  for (int slot = 0; slot < 16; ++slot) expected[slot] = sameIn(0, 25, {endCopy(1000, slot)});
  expected[4] = sameIn(3, 25, {endCopy(1000, 4)});
  for (int index = 0; index < 3; ++index) expected[4][index] = {program, endCopy(1000, 4)};
  EXPECT_TRUE(channelsHold(converter, expected));
}

}  // namespace
}  // namespace midimacro
