// The two voice controls of the command line, --voices and --retrigger, and
// the tally of what became of each channel's notes.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "split/router.h"
#include "tests/split/splitter_harness.h"
#include "tests/support/midi_builder.h"

namespace midimacro {
namespace {

using namespace test;  // the builders and the splitter harness

Event pedal(std::uint32_t time, int value) { return controlEvent(time, 0, 64, value); }

RunOptions withVoices(std::int32_t count) {
  RunOptions options;
  options.initialVoiceCount = count;
  return options;
}

RunOptions retriggering() {
  RunOptions options;
  options.enableRetrigger = true;
  return options;
}

// --voices n acts as controller 55 with value n at time 0 on every channel:
// the sub-tracks stay, the count limits voices and channel-wide copies, and
// controller 55 in the song still changes it.
TEST(VoicesOption, StartsEveryChannelWithThatManyVoices) {
  for (const std::int32_t count : {1, 3, 26}) {
    const Converter converter(withVoices(count));
    ChannelState expected;
    expected.voiceCount = count;
    for (int slot = 0; slot < kMaxChannels; ++slot) {
      EXPECT_TRUE(stateEquals(converter, slot, expected)) << count;
      EXPECT_EQ(converter.channelTracks[static_cast<std::size_t>(slot)].subTracks.size(), 26U);
    }
  }
  // A library caller may pass anything; the count stays a possible one.
  EXPECT_EQ(Converter(withVoices(0)).channels[0].voiceCount, 1);
  EXPECT_EQ(Converter(withVoices(40)).channels[15].voiceCount, 26);
}

TEST(VoicesOption, LimitsVoicesAndChannelWideCopies) {
  struct Case {
    const char* what;
    std::int32_t voices;
    Events events;
    SlotContents expected;
  };
  const Case cases[] = {
      {"a third note steals the oldest of two",
       2,
       {noteOnEvent(0, 4, 60), noteOnEvent(10, 4, 64), noteOnEvent(20, 4, 67)},
       {{4,
         {{0, {noteOnEvent(0, 4, 60), stolenNoteOff(20, 4, 60), noteOnEvent(20, 4, 67)}},
          {1, {noteOnEvent(10, 4, 64)}}}}}},
      {"a program change reaches the first three sub-tracks", 3, {programEvent(0, 5, 9)},
       {{5, sameIn(0, 2, {programEvent(0, 5, 9)})}}},
      {"controller 55 in the song raises the count again",
       1,
       {controlEvent(0, 0, 55, 2), noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 64)},
       {{0, {{0, {noteOnEvent(0, 0, 60)}}, {1, {noteOnEvent(10, 0, 64)}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(channelsHold(routeAll(c.events, withVoices(c.voices)), c.expected));
  }
}

// With --retrigger a note-on first ends the held notes of its own number, as a
// note-off of velocity 0 with the pedal up would; then it takes a voice.
TEST(RetriggerOption, EndsTheHeldNotesOfTheStruckNumberFirst) {
  struct Case {
    const char* what;
    bool retrigger;
    Events events;
    SlotContents expected;
    std::vector<HeldTuple> held;  // slot 0 afterwards
  };
  const Case cases[] = {
      {"without it a re-strike sounds beside the held note",
       false,
       {noteOnEvent(0, 0, 60), noteOnEvent(100, 0, 60, 90)},
       {{0, {{0, {noteOnEvent(0, 0, 60)}}, {1, {noteOnEvent(100, 0, 60, 90)}}}}},
       {{0, 0, 60, 0}, {100, 1, 60, 0}}},
      {"the held note ends and its sub-track is taken again",
       true,
       {noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 64), noteOnEvent(100, 0, 60, 90)},
       {{0,
         {{0, {noteOnEvent(0, 0, 60), noteOffEvent(100, 0, 60), noteOnEvent(100, 0, 60, 90)}},
          {1, {noteOnEvent(10, 0, 64)}}}}},
       {{10, 1, 64, 0}, {100, 0, 60, 0}}},
      {"a note the pedal holds ends too, and its release ends nothing more",
       true,
       {pedal(0, 127), noteOnEvent(0, 0, 60), noteOffEvent(50, 0, 60), noteOnEvent(100, 0, 60), pedal(200, 0)},
       {{0, {{0, {noteOnEvent(0, 0, 60), noteOffEvent(100, 0, 60), noteOnEvent(100, 0, 60)}}}}},
       {{100, 0, 60, 0}}},
      {"the freed voice spares a steal when every voice is busy",
       true,
       {controlEvent(0, 0, 55, 2), noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 64), noteOnEvent(20, 0, 60)},
       {{0,
         {{0, {noteOnEvent(0, 0, 60), noteOffEvent(20, 0, 60), noteOnEvent(20, 0, 60)}},
          {1, {noteOnEvent(10, 0, 64)}}}}},
       {{10, 1, 64, 0}, {20, 0, 60, 0}}},
      {"other numbers and other channels are left alone",
       true,
       {noteOnEvent(0, 0, 60), noteOnEvent(10, 1, 60), noteOnEvent(20, 0, 61)},
       {{0, {{0, {noteOnEvent(0, 0, 60)}}, {1, {noteOnEvent(20, 0, 61)}}}}, {1, {{0, {noteOnEvent(10, 1, 60)}}}}},
       {{0, 0, 60, 0}, {20, 1, 61, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options = c.retrigger ? retriggering() : RunOptions{};
    const Converter converter = routeAll(c.events, options);
    EXPECT_TRUE(channelsHold(converter, c.expected));
    EXPECT_EQ(heldNotesOf(converter, 0), c.held);
  }
}

TEST(NoteTally, CountsWhatBecameOfTheNotes) {
  struct Case {
    const char* what;
    RunOptions options;
    Events events;  // all on channel 0
    NoteTally tally;
  };
  Events pileUp;
  for (int i = 0; i < 6; ++i) pileUp.push_back(noteOnEvent(static_cast<std::uint32_t>(i), 0, 60 + i));
  pileUp.push_back(controlEvent(10, 0, 55, 4));
  pileUp.push_back(noteOnEvent(20, 0, 70));  // shares sub-track 4
  pileUp.push_back(noteOnEvent(30, 0, 71));  // shares sub-track 4 again
  const Case cases[] = {
      {"a chord", {}, {noteOnEvent(0, 0, 60), noteOnEvent(0, 0, 64), noteOnEvent(0, 0, 67)},
       {.notes = 3, .subTracksWithNotes = 0b111}},
      {"each note of one voice cuts the last one short",
       withVoices(1),
       {noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 64), noteOffEvent(20, 0, 64), noteOnEvent(30, 0, 67),
        noteOnEvent(40, 0, 69)},
       {.notes = 4, .stolen = 2, .subTracksWithNotes = 0b1}},
      {"notes past a lowered voice count share a sub-track", {}, pileUp,
       {.notes = 8, .shared = 2, .subTracksWithNotes = 0b111111}},
      {"a re-strike layers without --retrigger",
       {},
       {noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 60), noteOnEvent(20, 0, 60)},
       {.notes = 3, .restruck = 2, .subTracksWithNotes = 0b111}},
      {"a re-strike counts with --retrigger too", retriggering(),
       {noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 60), noteOnEvent(20, 0, 60)},
       {.notes = 3, .restruck = 2, .subTracksWithNotes = 0b1}},
      {"a note held by the pedal is re-struck",
       {},
       {pedal(0, 127), noteOnEvent(0, 0, 60), noteOffEvent(10, 0, 60), noteOnEvent(20, 0, 60)},
       {.notes = 2, .restruck = 1, .subTracksWithNotes = 0b11}},
      {"a note struck after it ended is not",
       {},
       {noteOnEvent(0, 0, 60), noteOffEvent(10, 0, 60), noteOnEvent(20, 0, 60), noteOnEvent(30, 0, 60, 0)},
       {.notes = 2, .subTracksWithNotes = 0b1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Converter converter = routeAll(c.events, c.options);
    const NoteTally& tally = converter.tallies[0];
    EXPECT_EQ(tally.notes, c.tally.notes);
    EXPECT_EQ(tally.stolen, c.tally.stolen);
    EXPECT_EQ(tally.shared, c.tally.shared);
    EXPECT_EQ(tally.restruck, c.tally.restruck);
    EXPECT_EQ(tally.subTracksWithNotes, c.tally.subTracksWithNotes);
    for (int slot = 1; slot < kMaxChannels; ++slot) {
      EXPECT_EQ(converter.tallies[static_cast<std::size_t>(slot)].notes, 0U);
    }
  }
}

// More than 26 held notes share the last sub-track, Z: that is sharing too.
TEST(NoteTally, ANoteOnTheLastSubTrackBesideAnotherIsShared) {
  Events events;
  for (int i = 0; i < 26; ++i) events.push_back(noteOnEvent(static_cast<std::uint32_t>(i), 0, 40 + i));
  events.push_back(controlEvent(30, 0, 55, 4));
  events.push_back(noteOnEvent(31, 0, 80));
  events.push_back(controlEvent(40, 0, 55, 26));
  events.push_back(noteOnEvent(50, 0, 90));
  const NoteTally tally = routeAll(events).tallies[0];
  EXPECT_EQ(tally.notes, 28U);
  EXPECT_EQ(tally.shared, 2U);
  EXPECT_EQ(tally.stolen, 0U);
  EXPECT_EQ(tally.subTracksWithNotes, (1U << 26) - 1);
}

}  // namespace
}  // namespace midimacro
