// The hold pedal (controller 64) spans the router, which marks notes released,
// and the controller handler, which ends them when the pedal comes up.

#include <gtest/gtest.h>

#include "split/controllers.h"
#include "split/router.h"
#include "tests/split/splitter_harness.h"
#include "tests/support/midi_builder.h"

namespace midimacro {
namespace {

using namespace test;  // the builders and the splitter harness

Event pedal(std::uint32_t time, int value, int channel = 0) { return controlEvent(time, channel, 64, value); }

// The note-off written at the pedal release is built from the pedal event:
// its time, and data2 0 whatever the key's release velocity was.
Event pedalNoteOff(std::uint32_t time, int note) { return noteOffEvent(time, 0, note); }

TEST(HoldPedal, AnyNonzeroValueHoldsANoteUntilThePedalComesUpUnlessHoldIsOff) {
  struct Case {
    const char* what;
    bool enableHold;
    int value;
    int holdWhileDown;
    Events whileDown;  // sub-track 0 before the release
    Events afterRelease;
  };
  const Event keyUp{20, 0, kStatusNoteOff, 60, 64};
  const Case cases[] = {
      {"pedal 127", true, 127, 127, {noteOnEvent(0, 0, 60)}, {noteOnEvent(0, 0, 60), pedalNoteOff(50, 60)}},
      {"pedal 1 holds like 127", true, 1, 1, {noteOnEvent(0, 0, 60)}, {noteOnEvent(0, 0, 60), pedalNoteOff(50, 60)}},
      {"pedal 64", true, 64, 64, {noteOnEvent(0, 0, 60)}, {noteOnEvent(0, 0, 60), pedalNoteOff(50, 60)}},
      {"-h drops the pedal", false, 127, 0, {noteOnEvent(0, 0, 60), keyUp}, {noteOnEvent(0, 0, 60), keyUp}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options;
    options.enableHold = c.enableHold;
    Converter converter = routeAll({noteOnEvent(0, 0, 60), pedal(10, c.value), keyUp}, options);
    EXPECT_EQ(converter.channels[0].hold, c.holdWhileDown);
    EXPECT_TRUE(slotHolds(converter, 0, {{0, c.whileDown}}));

    routeEvent(converter, pedal(50, 0));
    EXPECT_TRUE(slotHolds(converter, 0, {{0, c.afterRelease}}));
    EXPECT_TRUE(heldNotesOf(converter, 0).empty());
    EXPECT_EQ(converter.channels[0].hold, 0);
  }
}

// A note whose key is still down, even one re-struck with the number of a
// released note, survives the release.
TEST(HoldPedal, ReleaseEndsOnlyReleasedNotesAtThePedalTime) {
  const Converter converter = routeAll({
      noteOnEvent(0, 0, 60),
      pedal(5, 0),  // nothing released yet: nothing to write
      noteOnEvent(10, 0, 64),
      noteOnEvent(15, 0, 67),
      pedal(20, 127),
      noteOffEvent(25, 0, 67),
      noteOffEvent(30, 0, 60),
      noteOffEvent(35, 0, 60),  // again: still nothing
      noteOnEvent(50, 0, 60),   // 60 is held on sub-track 0, so this one takes 3
      pedal(100, 0),
  });
  EXPECT_TRUE(slotHolds(converter, 0,
                        {{0, {noteOnEvent(0, 0, 60), pedalNoteOff(100, 60)}},
                         {1, {noteOnEvent(10, 0, 64)}},
                         {2, {noteOnEvent(15, 0, 67), pedalNoteOff(100, 67)}},
                         {3, {noteOnEvent(50, 0, 60)}}}));
  EXPECT_EQ(heldNotesOf(converter, 0), (std::vector<HeldTuple>{{10, 1, 64, 0}, {50, 3, 60, 0}}));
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
  const Converter converter = routeAll(events);
  EXPECT_EQ(subTrackEvents(converter, 0, 4),
            (Events{noteOnEvent(4, 0, 64), noteOnEvent(20, 0, 70), pedalNoteOff(60, 64), pedalNoteOff(60, 70)}));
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
       {{0, {noteOnEvent(0, 0, 60), pedalNoteOff(40, 60)}}, {1, {noteOnEvent(20, 0, 64)}}}},
      {"the oldest note is stolen although the pedal holds it",
       {controlEvent(0, 0, 55, 2), pedal(0, 127), noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 64),
        noteOffEvent(20, 0, 60), noteOnEvent(30, 0, 67), pedal(40, 0)},
       {{0, {noteOnEvent(0, 0, 60), stolenNoteOff(30, 0, 60), noteOnEvent(30, 0, 67)}}, {1, {noteOnEvent(10, 0, 64)}}}},
      {"the oldest note is stolen although a younger one is only pedal-held",
       {controlEvent(0, 0, 55, 2), pedal(0, 127), noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 64),
        noteOffEvent(20, 0, 64), noteOnEvent(30, 0, 67), pedal(40, 0)},
       {{0, {noteOnEvent(0, 0, 60), stolenNoteOff(30, 0, 60), noteOnEvent(30, 0, 67)}},
        {1, {noteOnEvent(10, 0, 64), pedalNoteOff(40, 64)}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(slotHolds(routeAll(c.events), 0, c.expected));
  }
}

TEST(HoldPedal, ReleasesOnlyItsOwnChannel) {
  const Converter converter =
      routeAll({pedal(0, 127, 0), pedal(0, 127, 1), noteOnEvent(0, 0, 60), noteOnEvent(0, 1, 60),
                noteOffEvent(10, 0, 60), noteOffEvent(10, 1, 60), pedal(20, 0, 1)});
  EXPECT_TRUE(channelsHold(
      converter, {{0, {{0, {noteOnEvent(0, 0, 60)}}}}, {1, {{0, {noteOnEvent(0, 1, 60), noteOffEvent(20, 1, 60)}}}}}));
  EXPECT_EQ(heldNotesOf(converter, 0), (std::vector<HeldTuple>{{0, 0, 60, 1}}));
}

}  // namespace
}  // namespace midimacro
