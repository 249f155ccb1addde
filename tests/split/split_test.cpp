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
    events.push_back(noteOnEvent(t, channel, 67));  // cuts the oldest short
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
    Commands second{program(t, 3), volume(t, 90), pan(t, 20), volume(t, 56), bend(t, 188),
                    on(t, 64),     off(t),        on(t, 67),  loop(500),     end(700)};
    if (channel == 0) second.insert(second.begin(), tempo(0, 140));
    EXPECT_EQ(receivedBy(song, channel, 1, true), second) << "channel " << channel;
    EXPECT_EQ(song.channels[static_cast<std::size_t>(channel)].figures, (ChannelFigures{.notes = 3, .cutShort = 1}));
  }
}

// A song given up to the splitter lets go of the events routed page by page:
// what comes out must not depend on it, however far past the first stretch
// the song runs (a read of an event let go would see zeros).
TEST(Split, ConsumedSongSplitsAsTheBorrowedOne) {
  std::vector<Event> events{tempoEvent(0, 120)};
  for (std::uint32_t i = 0; events.size() < 700'000; ++i) {
    const int channel = static_cast<int>(i % 3);
    const auto note = static_cast<std::uint8_t>(40 + i % 37);
    events.push_back(noteOnEvent(i * 10, channel, note));
    if (i % 5 == 0) events.push_back(controlEvent(i * 10, channel, 7, static_cast<std::uint8_t>(i % 128)));
    if (i % 7 == 0) events.push_back(bendEvent(i * 10, channel, static_cast<std::int16_t>(i % 8192)));
    events.push_back(noteOffEvent(i * 10 + 25, channel, note));
  }
  const Song song = songOf(events);
  const SplitSong borrowed = split(song, allEnabled());
  const SplitSong consumed = splitConsuming(Song(song), allEnabled());
  EXPECT_EQ(consumed.endTime, borrowed.endTime);
  for (std::size_t channel = 0; channel < kMidiChannels; ++channel) {
    const CommandLog& expected = borrowed.channels[channel].commands;
    const CommandLog& actual = consumed.channels[channel].commands;
    ASSERT_EQ(actual.size(), expected.size()) << "channel " << channel;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) differing += actual[i] == expected[i] ? 0 : 1;
    EXPECT_EQ(differing, 0U) << "channel " << channel;
    EXPECT_EQ(consumed.channels[channel].figures, borrowed.channels[channel].figures);
  }
}

}  // namespace
}  // namespace midimacro
