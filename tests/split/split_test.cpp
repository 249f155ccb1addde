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
    Commands second{program(t, 3), volume(t, 90), pan(t, 20), volume(t, 56), bend(t, 188),
                    on(t, 64),     off(t),        on(t, 67),  loop(500),     end(700)};
    if (channel == 0) second.insert(second.begin(), tempo(0, 140));
    EXPECT_EQ(receivedBy(song, channel, 1, true), second) << "channel " << channel;
    EXPECT_EQ(song.channels[static_cast<std::size_t>(channel)].figures, (ChannelFigures{.notes = 3, .stolen = 1}));
  }
}

// A song given up to the splitter keeps the commands in the room of the
// events routed, and lets go of the rest page by page: what comes out must not
// depend on it, however far past the first stretch the song runs (a read of
// an event written over or let go would see something else).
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
  const SplitSong consumed = split(Song(song), allEnabled());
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
  // And most of them are there, not in pages of their own.
  const auto arrayBegin = reinterpret_cast<std::uintptr_t>(consumed.consumedEvents.data());
  const std::uintptr_t arrayEnd = arrayBegin + consumed.consumedEvents.size() * sizeof(Event);
  std::size_t commands = 0;
  std::size_t inTheArray = 0;
  for (const Channel& channel : consumed.channels) {
    for (std::size_t i = 0; i < channel.commands.size(); ++i) {
      const auto at = reinterpret_cast<std::uintptr_t>(&channel.commands[i]);
      inTheArray += at >= arrayBegin && at < arrayEnd ? 1 : 0;
    }
    commands += channel.commands.size();
  }
  EXPECT_GT(inTheArray, commands * 3 / 4) << "of " << commands;
  EXPECT_TRUE(borrowed.consumedEvents.empty());
}

// A split that follows a reader starts routing once it knows the tempo's
// channel, a stretch at a time, and ends with what split gives for the song.
TEST(FollowingSplit, StartsOnceTheTempoChannelIsKnownAndEndsAsSplit) {
  // Tempo changes all along; channel 3 plays from the start, channel 1 (the
  // tempo's, when it plays at all) only after 300,000 events.
  const auto songWith = [](bool channelOne) {
    std::vector<Event> events;
    for (std::uint32_t i = 0; events.size() < 600'000; ++i) {
      const int channel = channelOne && events.size() >= 300'000 ? 0 : 2;
      const auto note = static_cast<std::uint8_t>(40 + i % 37);
      if (i % 100 == 0) events.push_back(tempoEvent(i * 10, static_cast<std::uint16_t>(100 + i % 50)));
      events.push_back(noteOnEvent(i * 10, channel, note));
      events.push_back(noteOffEvent(i * 10 + 25, channel, note));
    }
    return songOf(events);
  };
  struct Case {
    const char* what;
    bool channelOne;
    std::size_t routedBeforeTheEnd;  // of the first 400,000 events given
    int stretchesBeforeTheEnd;
  };
  const Case cases[] = {
      {"channel 1 plays late", true, 400'000, 13},
      {"no channel 1: the tempo's channel is known only at the end", false, 0, 0},
  };
  for (const Case& c : cases) {
    const Song song = songWith(c.channelOne);
    std::vector<Event> given = song.events;  // given up to the split, which keeps its commands there
    FollowingSplit follower(allEnabled());
    int stretches = 0;
    follower.take(given.data(), 200'000, false, [&] { ++stretches; });
    follower.take(given.data(), 400'000, false, [&] { ++stretches; });
    EXPECT_EQ(follower.routed(), c.routedBeforeTheEnd) << c.what;
    EXPECT_EQ(stretches, c.stretchesBeforeTheEnd) << c.what;
    follower.take(given.data(), given.size(), true);
    EXPECT_EQ(follower.routed(), given.size()) << c.what;

    const SplitSong followed = std::move(follower).finish(std::move(given));
    const SplitSong whole = split(song, allEnabled());
    EXPECT_EQ(followed.tempoChannel, whole.tempoChannel) << c.what;
    EXPECT_EQ(followed.endTime, whole.endTime) << c.what;
    for (std::size_t channel = 0; channel < kMidiChannels; ++channel) {
      const CommandLog& expected = whole.channels[channel].commands;
      const CommandLog& actual = followed.channels[channel].commands;
      ASSERT_EQ(actual.size(), expected.size()) << c.what << ", channel " << channel;
      std::size_t differing = 0;
      for (std::size_t i = 0; i < expected.size(); ++i) differing += actual[i] == expected[i] ? 0 : 1;
      EXPECT_EQ(differing, 0U) << c.what << ", channel " << channel;
    }
  }
}

}  // namespace
}  // namespace midimacro
