#include "split/controllers.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/split/splitter_harness.h"
#include "tests/support/midi_builder.h"

namespace midimacro {
namespace {

using namespace test;  // the builders and the splitter harness

// The volume command the splitter writes for controllers 7 and 11.
Event volumeCopy(std::uint32_t time, int channel, int level) { return controlEvent(time, channel, 7, level); }

TEST(DataEntry, SetsTheBendRangeOnlyUnderRpnZeroZero) {
  struct Case {
    const char* what;
    Events events;  // all on channel 0
    int bendRange;
  };
  const Event rpnMsb0 = controlEvent(0, 0, 101, 0);
  const Event rpnLsb0 = controlEvent(0, 0, 100, 0);
  const Case cases[] = {
      {"40 is out of range and gives 0", {rpnMsb0, rpnLsb0, controlEvent(1, 0, 6, 40)}, 0},
      {"32 is kept", {rpnMsb0, rpnLsb0, controlEvent(1, 0, 6, 32)}, 32},
      {"33 is out of range", {rpnMsb0, rpnLsb0, controlEvent(1, 0, 6, 33)}, 0},
      {"0 is kept", {rpnMsb0, rpnLsb0, controlEvent(1, 0, 6, 0)}, 0},
      {"without any RPN selected", {controlEvent(1, 0, 6, 2)}, 2},
      {"RPN 0/1 selected", {rpnMsb0, controlEvent(0, 0, 100, 1), controlEvent(1, 0, 6, 2)}, 12},
      {"RPN 1/0 selected, LSB first", {rpnLsb0, controlEvent(0, 0, 101, 1), controlEvent(1, 0, 6, 2)}, 12},
      {"the selection stays after a data entry", {controlEvent(1, 0, 6, 2), controlEvent(2, 0, 6, 7)}, 7},
      {"re-selecting 0/0 after RPN 0/1",
       {controlEvent(0, 0, 100, 1), controlEvent(1, 0, 6, 2), controlEvent(2, 0, 100, 0), controlEvent(3, 0, 6, 3)},
       3},
      {"NRPN numbers and the data entry LSB are ignored",
       {controlEvent(0, 0, 99, 1), controlEvent(0, 0, 98, 1), controlEvent(1, 0, 38, 5), controlEvent(2, 0, 6, 4)},
       4},
      {"another channel's selection does not block", {controlEvent(0, 1, 101, 1), controlEvent(1, 0, 6, 4)}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Converter converter = routeAll(c.events, allEnabled());
    EXPECT_EQ(converter.channels[0].bendRange, c.bendRange);
    EXPECT_TRUE(channelsHold(converter, {}));
  }
}

TEST(CombinedVolume, WritesExpressionTimesVolumeOver127ForTheEnabledControllers) {
  struct Case {
    const char* what;
    bool levelChange;  // -l
    bool expression;   // -e
    Events events;     // channel 5
    Events written;    // in each of the 26 sub-tracks
    int volume;
    int expressionValue;
  };
  const Case cases[] = {
      {"neither option: both dropped",
       false,
       false,
       {controlEvent(0, 5, 7, 100), controlEvent(10, 5, 11, 64)},
       {},
       127,
       127},
      {"-l only: the volume itself",
       true,
       false,
       {controlEvent(0, 5, 7, 100), controlEvent(10, 5, 11, 64)},
       {volumeCopy(0, 5, 100)},
       100,
       127},
      {"-e only: the expression itself, a dropped volume has no say",
       false,
       true,
       {controlEvent(0, 5, 7, 50), controlEvent(10, 5, 11, 90)},
       {volumeCopy(10, 5, 90)},
       127,
       90},
      {"both: 100 then 64",
       true,
       true,
       {controlEvent(0, 5, 7, 100), controlEvent(10, 5, 11, 64)},
       {volumeCopy(0, 5, 100), volumeCopy(10, 5, 50)},
       100,
       64},
      {"both: expression first, then volume 0",
       true,
       true,
       {controlEvent(0, 5, 11, 64), controlEvent(10, 5, 7, 0)},
       {volumeCopy(0, 5, 64), volumeCopy(10, 5, 0)},
       0,
       64},
      {"an unchanged value is written again",
       true,
       false,
       {controlEvent(0, 5, 7, 100), controlEvent(10, 5, 7, 100)},
       {volumeCopy(0, 5, 100), volumeCopy(10, 5, 100)},
       100,
       127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options;
    options.enableLevelChange = c.levelChange;
    options.enableExpression = c.expression;
    const Converter converter = routeAll(c.events, options);
    SlotContents expected;
    if (!c.written.empty()) expected[5] = sameIn(0, 25, c.written);
    EXPECT_TRUE(channelsHold(converter, expected));
    EXPECT_EQ(converter.channels[5].volume, c.volume);
    EXPECT_EQ(converter.channels[5].expression, c.expressionValue);
  }
}

TEST(Pan, IsCopiedOnlyWithPanEnabled) {
  const Event pan = controlEvent(30, 3, 10, 20);
  RunOptions withPan;
  withPan.enablePanpot = true;
  EXPECT_TRUE(channelsHold(routeAll({pan}), {}));
  EXPECT_TRUE(channelsHold(routeAll({pan}, withPan), {{3, sameIn(0, 25, {pan})}}));
}

TEST(VoiceCountController, ClampsTo1Through26AndSetsBothCopies) {
  struct Case {
    int value;
    int voiceCount;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {3, 3}, {25, 25}, {26, 26}, {27, 26}, {100, 26}, {127, 26}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Converter converter = routeAll({controlEvent(0, 7, 55, c.value)});
    EXPECT_EQ(converter.channels[7].voiceCount, c.voiceCount);
    EXPECT_EQ(converter.channelTracks[7].voiceCount, c.voiceCount);
    EXPECT_TRUE(channelsHold(converter, {}));  // still 26 empty sub-tracks everywhere
    EXPECT_EQ(converter.channels[6].voiceCount, 26);
  }
}

// Lowering the count leaves the sub-tracks past it in place, events and all;
// they still take the note-offs of the notes they carry.
TEST(VoiceCountController, SubTracksPastALoweredCountKeepTheirEvents) {
  Events events;
  for (int i = 0; i < 6; ++i) events.push_back(noteOnEvent(0, 0, 60 + i));
  events.push_back(controlEvent(10, 0, 55, 3));
  events.push_back(programEvent(20, 0, 7));
  events.push_back(noteOffEvent(30, 0, 64));
  const Converter converter = routeAll(events);
  EXPECT_TRUE(slotHolds(converter, 0,
                        {{0, {noteOnEvent(0, 0, 60), programEvent(20, 0, 7)}},
                         {1, {noteOnEvent(0, 0, 61), programEvent(20, 0, 7)}},
                         {2, {noteOnEvent(0, 0, 62), programEvent(20, 0, 7)}},
                         {3, {noteOnEvent(0, 0, 63)}},
                         {4, {noteOnEvent(0, 0, 64), noteOffEvent(30, 0, 64)}},
                         {5, {noteOnEvent(0, 0, 65)}}}));
}

// Every channel-wide copy goes to sub-tracks 0 .. count-1 of the slot, for
// the count in force when the event arrives.
TEST(Broadcast, ChannelWideEventsReachOnlyTheActiveSubTracks) {
  struct Case {
    const char* what;
    Events setup;  // voice-count changes on channel 0
    Event event;   // on channel 0 (tempo: always slot 0) at time 100
    Event copy;
    int active;
  };
  Event tempoCopy{100, 0, kStatusTempo, 0, 0};
  tempoCopy.setValue(90);
  const Event lowered = controlEvent(0, 0, 55, 4);
  const Case cases[] = {
      {"program change", {lowered}, programEvent(100, 0, 5), programEvent(100, 0, 5), 4},
      {"pitch bend", {lowered}, bendEvent(100, 0, 5300), bendEvent(100, 0, 499), 4},
      {"tempo", {lowered}, tempoEvent(100, 90), tempoCopy, 4},
      {"volume", {lowered}, controlEvent(100, 0, 7, 100), volumeCopy(100, 0, 100), 4},
      {"expression", {lowered}, controlEvent(100, 0, 11, 64), volumeCopy(100, 0, 64), 4},
      {"pan", {lowered}, controlEvent(100, 0, 10, 20), controlEvent(100, 0, 10, 20), 4},
      {"loop marker", {lowered}, controlEvent(100, 0, 56, 1), controlEvent(100, 0, 56, 0), 4},
      {"voice count 1", {controlEvent(0, 0, 55, 1)}, programEvent(100, 0, 5), programEvent(100, 0, 5), 1},
      {"lowered, then raised to 10",
       {lowered, controlEvent(1, 0, 55, 10)},
       programEvent(100, 0, 5),
       programEvent(100, 0, 5),
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Events events = c.setup;
    events.push_back(c.event);
    EXPECT_TRUE(slotHolds(routeAll(events, allEnabled()), 0, sameIn(0, c.active - 1, {c.copy})));
  }
}

// The loop point belongs to the whole song: whichever channel carries the
// directive, each of the 16 channels gets a marker of its own.
TEST(LoopMarker, ReachesTheActiveSubTracksOfAll16Channels) {
  const Converter converter = routeAll({controlEvent(0, 2, 55, 5), controlEvent(300, 9, 56, 64)});
  SlotContents expected;
  for (int slot = 0; slot < 16; ++slot) expected[slot] = sameIn(0, 25, {controlEvent(300, slot, 56, 0)});
  expected[2] = sameIn(0, 4, {controlEvent(300, 2, 56, 0)});
  EXPECT_TRUE(channelsHold(converter, expected));
}

TEST(Controllers, OthersAreDroppedWithoutTrace) {
  for (const int controller : {0, 1, 2, 38, 91, 98, 99, 120, 121, 123, 127}) {
    for (const int value : {0, 1, 64, 127}) {
      SCOPED_TRACE(testing::Message() << "controller " << controller << " value " << value);
      const Converter converter = routeAll({controlEvent(0, 0, controller, value)}, allEnabled());
      EXPECT_TRUE(channelsHold(converter, {}));
      EXPECT_TRUE(stateEquals(converter, 0, ChannelState{}));
    }
  }
}

// Controllers 121 (reset all controllers) and 123 (all notes off) are not
// honoured: values and sounding notes carry on.
TEST(Controllers, ResetAndAllNotesOffChangeNothing) {
  const Converter converter =
      routeAll({controlEvent(0, 0, 7, 100), controlEvent(0, 0, 64, 127), controlEvent(0, 0, 6, 2),
                noteOnEvent(0, 0, 60), controlEvent(10, 0, 121, 0), controlEvent(10, 0, 123, 0)},
               allEnabled());
  const ChannelState& state = converter.channels[0];
  EXPECT_EQ(state.volume, 100);
  EXPECT_EQ(state.hold, 127);
  EXPECT_EQ(state.bendRange, 2);
  EXPECT_EQ(heldNotesOf(converter, 0), (std::vector<HeldTuple>{{0, 0, 60, 0}}));
  EXPECT_EQ(subTrackEvents(converter, 0, 0), (Events{volumeCopy(0, 0, 100), noteOnEvent(0, 0, 60)}));
}

}  // namespace
}  // namespace midimacro
