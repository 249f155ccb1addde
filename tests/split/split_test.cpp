// The splitter as a whole: every channel on its own, and nothing carried
// from one song to the next.

#include "split/splitter.h"

#include <gtest/gtest.h>

#include "tests/split/splitter_harness.h"

namespace midimacro {
namespace {

using namespace test;  // the builders and the splitter harness

TEST(Split, SongWithoutEventsGivesNoCommandsAnywhere) {
  const SplitSong song = split(songOf({}), allEnabled());
  EXPECT_TRUE(channelsHold(song, {}));
  for (const Channel& channel : song.channels) {
    EXPECT_TRUE(channel.commands.empty());
    EXPECT_EQ(channel.figures, ChannelFigures{});
  }
  EXPECT_TRUE(song.loopTimes.empty());
  EXPECT_EQ(song.endTime, 0U);
}

// Every channel gets the same treatment from its own events: with the count
// lowered to 2 the last sub-track holds only what came before, tempo in
// channel 0 (the lowest with notes) and the program change.
TEST(Split, EveryChannelRoutesItsOwnEvents) {
  SplitOptions everything = allEnabled();
  std::vector<Event> events{tempoEvent(0, 140)};
  for (int channel = 0; channel < 16; ++channel) {
    const auto t = static_cast<std::uint32_t>(channel);
    events.push_back(programEvent(t, channel, 3));
    events.push_back(controlEvent(t, channel, 55, 2));
    events.push_back(controlEvent(t, channel, 7, 90));
    events.push_back(controlEvent(t, channel, 10, 20));
    events.push_back(controlEvent(t, channel, 11, 80));
    events.push_back(controlEvent(t, channel, 64, 127));
    events.push_back(bendEvent(t, channel, 2000));
    events.push_back(noteOnEvent(t, channel, 60));
    events.push_back(noteOnEvent(t, channel, 64));
    events.push_back(noteOnEvent(t, channel, 67));  // steals
  }
  events.push_back(controlEvent(500, 9, 56, 64));
  for (int channel = 0; channel < 16; ++channel) {
    events.push_back(noteOffEvent(600, channel, 64));
    events.push_back(controlEvent(700, channel, 64, 0));
  }
  const SplitSong song = split(songOf(events), everything);
  for (int channel = 0; channel < 16; ++channel) {
    const auto t = static_cast<std::uint32_t>(channel);
    Commands last{program(t, 3), end(700)};
    if (channel == 0) last.insert(last.begin(), tempo(0, 140));
    EXPECT_EQ(receivedBy(song, channel, 25, true), last) << "channel " << channel;
    Commands second{program(t, 3), volume(t, 90), pan(t, 20), volume(t, 56), bend(t, 188), on(t, 64), off(t),
                    on(t, 67), loop(500), end(700)};
    if (channel == 0) second.insert(second.begin(), tempo(0, 140));
    EXPECT_EQ(receivedBy(song, channel, 1, true), second) << "channel " << channel;
    EXPECT_EQ(song.channels[static_cast<std::size_t>(channel)].figures,
              (ChannelFigures{.notes = 3, .stolen = 1}));
  }
}

}  // namespace
}  // namespace midimacro
