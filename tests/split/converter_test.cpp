#include "split/converter.h"

#include <gtest/gtest.h>

#include "tests/split/splitter_harness.h"
#include "tests/support/midi_builder.h"

namespace midimacro {
namespace {

using namespace test;  // the builders and the splitter harness

TEST(Converter, StartsWith26EmptySubTracksAndDefaultStateInEverySlot) {
  const Converter converter;
  EXPECT_TRUE(channelsHold(converter, {}));  // 32 slots of 26 empty sub-tracks
  const ChannelState defaults{.volume = 127,
                              .expression = 127,
                              .bendRange = 12,
                              .rpnMsb = 0,
                              .rpnLsb = 0,
                              .voiceCount = 26,
                              .hold = 0,
                              .heldNotes = {}};
  for (int slot = 0; slot < kMaxChannels; ++slot) EXPECT_TRUE(stateEquals(converter, slot, defaults));
  EXPECT_EQ(converter.song, nullptr);
}

TEST(Converter, AttachSongOnlyRecordsTheSong) {
  Song song = songOf({noteOnEvent(10, 0, 60)});
  const Song before = song;
  Converter converter;
  attachSong(converter, song);
  EXPECT_EQ(converter.song, &song);
  EXPECT_EQ(song.events, before.events);
  EXPECT_TRUE(channelsHold(converter, {}));
}

// Channel messages carry MIDI channels 0 to 15; even directives that reach
// every channel (loop marker, end marker) must leave the upper 16 slots alone.
TEST(Converter, NothingReachesSlots16To31) {
  RunOptions everything = allEnabled();
  everything.enableQuantize = true;
  everything.quantizeStep = 120;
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
  Song song = songOf(events);
  const Converter converter = convertSong(song, everything);

  const ChannelState untouched;
  for (int slot = 16; slot < kMaxChannels; ++slot) {
    EXPECT_TRUE(slotHolds(converter, slot, {}));
    EXPECT_TRUE(stateEquals(converter, slot, untouched));
  }
  // The song did reach the MIDI channels: the last sub-track got what came
  // before the voice count dropped to 2 (tempo in slot 0, the program change)
  // and the end marker.
  for (int slot = 0; slot < 16; ++slot) {
    Event end{720, static_cast<std::uint8_t>(slot), kStatusEndMarker, 0, 0};
    end.setValue(kEndMarkerValue);
    Events last{programEvent(0, slot, 3), end};
    if (slot == 0) last.insert(last.begin(), Event{0, 0, kStatusTempo, 140, 0});
    EXPECT_EQ(subTrackEvents(converter, slot, 25), last) << "slot " << slot;
  }
}

}  // namespace
}  // namespace midimacro
