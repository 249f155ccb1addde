// Program changes, pitch bends, tempo and the end of the song: what each
// sub-track of a channel receives of them.

#include <gtest/gtest.h>

#include <optional>

#include "tests/split/splitter_harness.h"

namespace midimacro {
namespace {

using namespace test;  // the builders and the splitter harness

TEST(ProgramChange, ReachesEveryActiveSubTrackOfItsChannel) {
  EXPECT_TRUE(channelsHold(splitEvents({programEvent(100, 3, 42)}), {{3, sameIn(0, 25, {program(100, 42)})}}));
}

TEST(PitchBend, IsPassedOnlyWithBendsEnabledAndScaledByTheChannelsRange) {
  struct Case {
    const char* what;
    bool enablePitchBend;
    Events before;  // controllers of channel 2 that set the bend range
    int bendValue;
    std::optional<int> scaled;  // nothing received when empty
  };
  const Case cases[] = {
      {"without -b", false, {}, 8191, std::nullopt},
      {"without -b, centred", false, {}, 0, std::nullopt},
      {"centred bend still passed", true, {}, 0, 0},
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
    SplitOptions options;
    options.enablePitchBend = c.enablePitchBend;
    Events events = c.before;
    events.push_back(bendEvent(50, 2, c.bendValue));
    ChannelContents expected;
    if (c.scaled) expected[2] = sameIn(0, 25, {bend(50, *c.scaled)});
    EXPECT_TRUE(channelsHold(splitEvents(events, options), expected));
  }
}

// Tempo belongs to no channel: it goes to the lowest channel that has a
// note-on anywhere in the song, picked before routing, so that a tempo that
// comes before any note still lands in a block that is written; channel 1
// (0 here) when none has notes.
TEST(Tempo, GoesToTheLowestChannelWithANoteOn) {
  struct Case {
    const char* what;
    Events events;  // after a tempo at 0 and before one at 960
    int channel;
  };
  const Case cases[] = {
      {"notes on channel 2 only", {noteOnEvent(0, 1, 60), noteOffEvent(960, 1, 60)}, 1},
      {"channel 1 has notes, later than another channel", {noteOnEvent(0, 3, 60), noteOnEvent(500, 0, 60)}, 0},
      {"the lowest channel, not the first to play", {noteOnEvent(0, 5, 60), noteOnEvent(100, 2, 60)}, 2},
      {"note-offs, controllers and programs do not count",
       {noteOffEvent(0, 0, 60), controlEvent(0, 1, 7, 100), programEvent(0, 2, 4), noteOnEvent(0, 15, 60)},
       15},
      {"without notes the first channel", {programEvent(0, 4, 1)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Events events{tempoEvent(0, 90)};
    events.insert(events.end(), c.events.begin(), c.events.end());
    events.push_back(tempoEvent(960, 60));
    const SplitSong song = splitEvents(events);
    EXPECT_EQ(song.tempoChannel, c.channel);
    EXPECT_EQ(song.tempoCommands, 2U);
    for (int channel = 0; channel < kMidiChannels; ++channel) {
      for (int subTrack = 0; subTrack < kMaxVoices; ++subTrack) {
        Commands tempos;
        for (const Command& command : receivedBy(song, channel, subTrack)) {
          if (command.kind == CommandKind::kTempo) tempos.push_back(command);
        }
        const Commands expected = channel == c.channel ? Commands{tempo(0, 90), tempo(960, 60)} : Commands{};
        ASSERT_EQ(tempos, expected) << "channel " << channel << " sub-track " << subTrack;
      }
    }
  }
}

// Like every command for a channel, a tempo reaches the sub-tracks that its
// channel has active at that moment.
TEST(Tempo, ReachesTheActiveSubTracksOfItsChannelAtThatMoment) {
  const SplitSong song = splitEvents({controlEvent(0, 2, 55, 3), tempoEvent(0, 100), noteOnEvent(0, 2, 60),
                                      controlEvent(480, 2, 55, 5), tempoEvent(480, 50)});
  EXPECT_EQ(receivedBy(song, 2, 0), (Commands{tempo(0, 100), on(0, 60), tempo(480, 50)}));
  EXPECT_EQ(receivedBy(song, 2, 2), (Commands{tempo(0, 100), tempo(480, 50)}));
  EXPECT_EQ(receivedBy(song, 2, 4), (Commands{tempo(480, 50)}));
  EXPECT_EQ(receivedBy(song, 2, 5), Commands{});
}

TEST(EndOfSong, EverySubTrackOfEveryChannelEndsAtTheEndMarker) {
  const SplitSong empty = split(songOf({}), {});
  for (int channel = 0; channel < kMidiChannels; ++channel) {
    for (int subTrack = 0; subTrack < kMaxVoices; ++subTrack) {
      ASSERT_EQ(receivedBy(empty, channel, subTrack, true), (Commands{end(0)}));
    }
  }

  // Past a lowered voice count a sub-track gets no more channel commands, but
  // the end still comes last.
  const SplitSong lowered = split(songOf({noteOnEvent(0, 4, 60), noteOnEvent(0, 4, 62), noteOnEvent(0, 4, 64),
                                          noteOnEvent(0, 4, 65), controlEvent(0, 4, 55, 3), programEvent(1000, 4, 9)}),
                                  {});
  EXPECT_EQ(receivedBy(lowered, 4, 0, true), (Commands{on(0, 60), program(1000, 9), end(1000)}));
  EXPECT_EQ(receivedBy(lowered, 4, 3, true), (Commands{on(0, 65), end(1000)}));
  EXPECT_EQ(receivedBy(lowered, 4, 25, true), (Commands{end(1000)}));
}

}  // namespace
}  // namespace midimacro
