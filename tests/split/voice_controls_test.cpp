// The two voice controls of the command line, --voices and --retrigger, and
// the figures of what became of each channel's notes.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/split/splitter_harness.h"

namespace midimacro {
namespace {

using namespace test;  // the builders and the splitter harness

Event pedal(std::uint32_t time, int value) { return controlEvent(time, 0, 64, value); }

SplitOptions withVoices(std::int32_t count) {
  SplitOptions options;
  options.voices = count;
  return options;
}

SplitOptions retriggering() {
  SplitOptions options;
  options.retrigger = true;
  return options;
}

// --voices n acts as controller 55 with value n at time 0 on every channel:
// the count limits voices and channel commands, and controller 55 in the song
// still changes it.  A library caller may pass anything; the count stays a
// possible one.
TEST(VoicesOption, LimitsVoicesAndChannelCommands) {
  struct Case {
    const char* what;
    std::int32_t voices;
    Events events;
    ChannelContents expected;
  };
  const Case cases[] = {
      {"a third note cuts the oldest of two short",
       2,
       {noteOnEvent(0, 4, 60), noteOnEvent(10, 4, 64), noteOnEvent(20, 4, 67)},
       {{4, {{0, {on(0, 60), off(20), on(20, 67)}}, {1, {on(10, 64)}}}}}},
      {"a program change reaches the first three sub-tracks",
       3,
       {programEvent(0, 5, 9)},
       {{5, sameIn(0, 2, {program(0, 9)})}}},
      {"every channel starts with the count",
       1,
       {programEvent(0, 0, 1), programEvent(0, 15, 2)},
       {{0, sameIn(0, 0, {program(0, 1)})}, {15, sameIn(0, 0, {program(0, 2)})}}},
      {"controller 55 in the song raises the count again",
       1,
       {controlEvent(0, 0, 55, 2), noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 64)},
       {{0, {{0, {on(0, 60)}}, {1, {on(10, 64)}}}}}},
      {"26 is the default", 26, {programEvent(0, 7, 4)}, {{7, sameIn(0, 25, {program(0, 4)})}}},
      {"0 from a library caller counts as 1", 0, {programEvent(0, 0, 4)}, {{0, sameIn(0, 0, {program(0, 4)})}}},
      {"40 from a library caller counts as 26", 40, {programEvent(0, 0, 4)}, {{0, sameIn(0, 25, {program(0, 4)})}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(channelsHold(splitEvents(c.events, withVoices(c.voices)), c.expected));
  }
}

// With --retrigger a note-on first ends the held notes of its own number, as a
// note-off with the pedal up would, even one the pedal holds; then it takes
// a voice.  Without it, a re-strike sounds beside the held note.
TEST(RetriggerOption, EndsTheHeldNotesOfTheStruckNumberFirst) {
  struct Case {
    const char* what;
    bool retrigger;
    Events events;
    ChannelContents expected;
  };
  const Case cases[] = {
      {"without it a re-strike sounds beside the held note",
       false,
       {noteOnEvent(0, 0, 60), noteOnEvent(100, 0, 60, 90), noteOffEvent(200, 0, 60)},
       {{0, {{0, {on(0, 60), off(200)}}, {1, {on(100, 60, 90), off(200)}}}}}},
      {"the held note ends and its sub-track is taken again",
       true,
       {noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 64), noteOnEvent(100, 0, 60, 90)},
       {{0, {{0, {on(0, 60), off(100), on(100, 60, 90)}}, {1, {on(10, 64)}}}}}},
      {"each re-strike ends the one before, a velocity 0 note-on none",
       true,
       {noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 62), noteOnEvent(20, 0, 60, 0), noteOnEvent(30, 0, 60),
        noteOnEvent(40, 0, 60)},
       {{0, {{0, {on(0, 60), off(30), on(30, 60), off(40), on(40, 60)}}, {1, {on(10, 62)}}}}}},
      {"a note the pedal holds ends too, and its release ends nothing more",
       true,
       {pedal(0, 127), noteOnEvent(0, 0, 60), noteOffEvent(50, 0, 60), noteOnEvent(100, 0, 60), pedal(200, 0),
        noteOnEvent(300, 0, 62)},  // the re-struck 60 still holds sub-track 0
       {{0, {{0, {on(0, 60), off(100), on(100, 60)}}, {1, {on(300, 62)}}}}}},
      {"the freed voice spares a cut when every voice is busy",
       true,
       {controlEvent(0, 0, 55, 2), noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 64), noteOnEvent(20, 0, 60)},
       {{0, {{0, {on(0, 60), off(20), on(20, 60)}}, {1, {on(10, 64)}}}}}},
      {"other numbers and other channels are left alone",
       true,
       {noteOnEvent(0, 0, 60), noteOnEvent(10, 1, 60), noteOnEvent(20, 0, 61)},
       {{0, {{0, {on(0, 60)}}, {1, {on(20, 61)}}}}, {1, {{0, {on(10, 60)}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(channelsHold(splitEvents(c.events, c.retrigger ? retriggering() : SplitOptions{}), c.expected));
  }
}

TEST(ChannelFigures, CountWhatBecameOfTheNotes) {
  struct Case {
    const char* what;
    SplitOptions options;
    Events events;  // all on channel 0
    ChannelFigures figures;
    std::uint32_t subTracksWithNotes;
  };
  Events pileUp;
  for (int i = 0; i < 6; ++i) pileUp.push_back(noteOnEvent(static_cast<std::uint32_t>(i), 0, 60 + i));
  pileUp.push_back(controlEvent(10, 0, 55, 4));
  pileUp.push_back(noteOnEvent(20, 0, 70));  // shares sub-track 4
  pileUp.push_back(noteOnEvent(30, 0, 71));  // shares sub-track 4 again
  const Case cases[] = {
      {"a chord", {}, {noteOnEvent(0, 0, 60), noteOnEvent(0, 0, 64), noteOnEvent(0, 0, 67)}, {.notes = 3}, 0b111},
      {"each note of one voice cuts the last one short",
       withVoices(1),
       {noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 64), noteOffEvent(20, 0, 64), noteOnEvent(30, 0, 67),
        noteOnEvent(40, 0, 69)},
       {.notes = 4, .cutShort = 2},
       0b1},
      {"notes past a lowered voice count share a sub-track", {}, pileUp, {.notes = 8, .shared = 2}, 0b111111},
      {"a re-strike layers without --retrigger",
       {},
       {noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 60), noteOnEvent(20, 0, 60)},
       {.notes = 3, .reStruck = 2},
       0b111},
      {"a re-strike counts with --retrigger too",
       retriggering(),
       {noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 60), noteOnEvent(20, 0, 60)},
       {.notes = 3, .reStruck = 2},
       0b1},
      {"a note held by the pedal is re-struck",
       {},
       {pedal(0, 127), noteOnEvent(0, 0, 60), noteOffEvent(10, 0, 60), noteOnEvent(20, 0, 60)},
       {.notes = 2, .reStruck = 1},
       0b11},
      {"a note struck after it ended is not, and velocity 0 is no note",
       {},
       {noteOnEvent(0, 0, 60), noteOffEvent(10, 0, 60), noteOnEvent(20, 0, 60), noteOnEvent(30, 0, 60, 0)},
       {.notes = 2},
       0b1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SplitSong song = splitEvents(c.events, c.options);
    EXPECT_EQ(song.channels[0].figures, c.figures);
    EXPECT_EQ(song.channels[0].subTracksWithNotes, c.subTracksWithNotes);
    for (int channel = 1; channel < kMidiChannels; ++channel) {
      EXPECT_EQ(song.channels[static_cast<std::size_t>(channel)].figures, ChannelFigures{});
    }
  }
}

// More than 26 held notes share the last sub-track, Z: that is sharing too.
TEST(ChannelFigures, ANoteOnTheLastSubTrackBesideAnotherIsShared) {
  Events events;
  for (int i = 0; i < 26; ++i) events.push_back(noteOnEvent(static_cast<std::uint32_t>(i), 0, 40 + i));
  events.push_back(controlEvent(30, 0, 55, 4));
  events.push_back(noteOnEvent(31, 0, 80));
  events.push_back(controlEvent(40, 0, 55, 26));
  events.push_back(noteOnEvent(50, 0, 90));
  const SplitSong song = splitEvents(events);
  EXPECT_EQ(song.channels[0].figures, (ChannelFigures{.notes = 28, .shared = 2}));
  EXPECT_EQ(song.channels[0].subTracksWithNotes, (1U << 26) - 1);
}

}  // namespace
}  // namespace midimacro
