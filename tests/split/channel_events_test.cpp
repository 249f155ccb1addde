#include "split/channel_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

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

// Where the tempo copies went: slot -> (sub-track, time) of each copy.
std::map<int, std::vector<std::pair<int, std::uint32_t>>> tempoCopies(const Converter& converter) {
  std::map<int, std::vector<std::pair<int, std::uint32_t>>> copies;
  for (int slot = 0; slot < kMaxChannels; ++slot) {
    for (int index = 0; index < kMaxVoices; ++index) {
      for (const Event& event : subTrackEvents(converter, slot, index)) {
        if (event.status == kStatusTempo) copies[slot].emplace_back(index, event.time);
      }
    }
  }
  return copies;
}

// The slot is picked from the whole song before routing, so a tempo that
// comes before any note still lands in the block that will be written.
TEST(Tempo, GoesToTheLowestChannelWithANoteOn) {
  struct Case {
    const char* what;
    Events events;  // after a tempo at 0 and before one at 960
    int slot;
  };
  const Case cases[] = {
      {"notes on channel 2 only", {noteOnEvent(0, 1, 60), noteOffEvent(960, 1, 60)}, 1},
      {"channel 1 has notes, later than another channel", {noteOnEvent(0, 3, 60), noteOnEvent(500, 0, 60)}, 0},
      {"the lowest channel, not the first to play", {noteOnEvent(0, 5, 60), noteOnEvent(100, 2, 60)}, 2},
      {"note-offs, controllers and programs do not count",
       {noteOffEvent(0, 0, 60), controlEvent(0, 1, 7, 100), programEvent(0, 2, 4), noteOnEvent(0, 15, 60)},
       15},
      {"without notes the first slot", {programEvent(0, 4, 1)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Events events{tempoEvent(0, 90)};
    events.insert(events.end(), c.events.begin(), c.events.end());
    events.push_back(tempoEvent(960, 60));
    Song song = songOf(events);
    const Converter converter = convertSong(song);
    std::vector<std::pair<int, std::uint32_t>> expected;
    for (int index = 0; index < kMaxVoices; ++index) expected.emplace_back(index, 0);
    for (int index = 0; index < kMaxVoices; ++index) expected.emplace_back(index, 960);
    std::sort(expected.begin(), expected.end());
    auto copies = tempoCopies(converter);
    for (auto& [slot, list] : copies) std::sort(list.begin(), list.end());
    EXPECT_EQ(copies, (std::map<int, std::vector<std::pair<int, std::uint32_t>>>{{c.slot, expected}}));
    EXPECT_EQ(converter.tempoSlot, c.slot);
  }
}

// Like every channel-wide event, a tempo reaches the sub-tracks that its slot
// has active at that moment.
TEST(Tempo, ReachesTheActiveSubTracksOfItsSlotAtThatMoment) {
  Song song = songOf({controlEvent(0, 2, 55, 3), tempoEvent(0, 100), noteOnEvent(0, 2, 60),
                      controlEvent(480, 2, 55, 5), tempoEvent(480, 50)});
  const Converter converter = convertSong(song);
  Event first{0, 0, kStatusTempo, 0, 0};
  first.setValue(100);
  Event second{480, 0, kStatusTempo, 0, 0};
  second.setValue(50);
  EXPECT_EQ(subTrackEvents(converter, 2, 0), (Events{first, noteOnEvent(0, 2, 60), second, endCopy(480, 2)}));
  EXPECT_EQ(subTrackEvents(converter, 2, 2), (Events{first, second, endCopy(480, 2)}));
  EXPECT_EQ(subTrackEvents(converter, 2, 4), (Events{second, endCopy(480, 2)}));
  EXPECT_EQ(subTrackEvents(converter, 2, 5), (Events{endCopy(480, 2)}));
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
