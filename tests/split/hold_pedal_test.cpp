// The hold pedal (controller 64): a note-off while it is down marks the note
// released, and the pedal's release ends the released notes.

#include <gtest/gtest.h>

#include "tests/split/splitter_harness.h"

namespace midimacro {
namespace {

using namespace test;  // the builders and the splitter harness

Event pedal(std::uint32_t time, int value, int channel = 0) { return controlEvent(time, channel, 64, value); }

TEST(HoldPedal, AnyNonzeroValueHoldsANoteUntilThePedalComesUpUnlessHoldIsOff) {
  struct Case {
    const char* what;
    bool enableHold;
    int value;
    Commands received;  // by sub-track 0
  };
  const Case cases[] = {
      {"pedal 127", true, 127, {on(0, 60), off(50), on(60, 62)}},
      {"pedal 1 holds like 127", true, 1, {on(0, 60), off(50), on(60, 62)}},
      {"pedal 64", true, 64, {on(0, 60), off(50), on(60, 62)}},
      {"-h drops the pedal", false, 127, {on(0, 60), off(20), on(60, 62)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SplitOptions options;
    options.enableHold = c.enableHold;
    // The note 62 after the release takes sub-track 0: nothing is held any more.
    const SplitSong song = splitEvents(
        {noteOnEvent(0, 0, 60), pedal(10, c.value), noteOffEvent(20, 0, 60), pedal(50, 0), noteOnEvent(60, 0, 62)},
        options);
    EXPECT_TRUE(channelHolds(song, 0, {{0, c.received}}));
  }
}

// A note whose key is still down, even one re-struck with the number of a
// released note, survives the release.
TEST(HoldPedal, ReleaseEndsOnlyReleasedNotesAtThePedalTime) {
  const SplitSong song = splitEvents({
      noteOnEvent(0, 0, 60), pedal(5, 0),  // nothing released yet: nothing to write
      noteOnEvent(10, 0, 64), noteOnEvent(15, 0, 67), pedal(20, 127), noteOffEvent(25, 0, 67), noteOffEvent(30, 0, 60),
      noteOffEvent(35, 0, 60),                                   // again: still nothing
      noteOnEvent(50, 0, 60),                                    // 60 is held on sub-track 0, so this one takes 3
      pedal(100, 0), noteOnEvent(110, 0, 72),                    // 64 and the second 60 are still held: 72 takes 0
      pedal(120, 127), noteOffEvent(130, 0, 64), pedal(140, 0),  // now 64 ends, on sub-track 1
  });
  EXPECT_TRUE(channelHolds(song, 0,
                           {{0, {on(0, 60), off(100), on(110, 72)}},
                            {1, {on(10, 64), off(140)}},
                            {2, {on(15, 67), off(100)}},
                            {3, {on(50, 60)}}}));
}

// Two released notes can share a sub-track only past a lowered voice count;
// there the order of their note-offs shows: note-on order, not key-up order.
TEST(HoldPedal, ReleaseWritesNoteOffsInNoteOnOrder) {
  Events events;
  for (int i = 0; i < 6; ++i) events.push_back(noteOnEvent(static_cast<std::uint32_t>(i), 0, 60 + i));
  events.push_back(controlEvent(10, 0, 55, 4));
  events.push_back(noteOnEvent(20, 0, 70));  // joins 64 on sub-track 4
  events.push_back(pedal(30, 127));
  events.push_back(noteOffEvent(40, 0, 70));
  events.push_back(noteOffEvent(50, 0, 64));
  events.push_back(pedal(60, 0));
  const SplitSong song = splitEvents(events);
  EXPECT_EQ(receivedBy(song, 0, 4), (Commands{on(4, 64), on(20, 70), off(60), off(60)}));

  // Which note-off belongs to which note only shows where the two differ: on
  // a sub-track of their own they end in note-on order too.
  const SplitSong apart = splitEvents({noteOnEvent(0, 0, 60), noteOnEvent(1, 0, 62), pedal(2, 127),
                                       noteOffEvent(3, 0, 62), noteOffEvent(4, 0, 60), pedal(5, 0)});
  EXPECT_EQ(apart.channels[0].commands[2], Command::noteOff(5, 0, NoteEnd::kPedal));
  EXPECT_EQ(apart.channels[0].commands[3], Command::noteOff(5, 1, NoteEnd::kPedal));
}

TEST(HoldPedal, PedalHeldNotesKeepTheirSubTrackAndAreStolenLikeSoundingOnes) {
  struct Case {
    const char* what;
    Events events;
    SubTrackContents expected;
  };
  const Case cases[] = {
      {"a new note avoids a pedal-held note's sub-track",
       {pedal(0, 127), noteOnEvent(0, 0, 60), noteOffEvent(10, 0, 60), noteOnEvent(20, 0, 64), pedal(40, 0)},
       {{0, {on(0, 60), off(40)}}, {1, {on(20, 64)}}}},
      {"the oldest note is cut short although the pedal holds it",
       {controlEvent(0, 0, 55, 2), pedal(0, 127), noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 64),
        noteOffEvent(20, 0, 60), noteOnEvent(30, 0, 67), pedal(40, 0)},
       {{0, {on(0, 60), off(30), on(30, 67)}}, {1, {on(10, 64)}}}},
      {"the oldest note is cut short although a younger one is only pedal-held",
       {controlEvent(0, 0, 55, 2), pedal(0, 127), noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 64),
        noteOffEvent(20, 0, 64), noteOnEvent(30, 0, 67), pedal(40, 0)},
       {{0, {on(0, 60), off(30), on(30, 67)}}, {1, {on(10, 64), off(40)}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(channelHolds(splitEvents(c.events), 0, c.expected));
  }
}

TEST(HoldPedal, ReleasesOnlyItsOwnChannel) {
  const SplitSong song = splitEvents({pedal(0, 127, 0), pedal(0, 127, 1), noteOnEvent(0, 0, 60), noteOnEvent(0, 1, 60),
                                      noteOffEvent(10, 0, 60), noteOffEvent(10, 1, 60), pedal(20, 0, 1),
                                      noteOnEvent(30, 0, 62)});  // channel 0 still holds 60 on sub-track 0
  EXPECT_TRUE(channelsHold(song, {{0, {{0, {on(0, 60)}}, {1, {on(30, 62)}}}}, {1, {{0, {on(0, 60), off(20)}}}}}));
}

}  // namespace
}  // namespace midimacro
