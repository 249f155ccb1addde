// Control changes: the bend range, volume and expression, pan, the voice
// count and loop-point directives, and the controllers that are dropped.

#include <gtest/gtest.h>

#include <vector>

#include "tests/split/splitter_harness.h"

namespace midimacro {
namespace {

using namespace test;  // the builders and the splitter harness

// The range shows in how a full bend at time 10 is scaled afterwards.
TEST(DataEntry, SetsTheBendRangeOnlyUnderRpnZeroZero) {
  struct Case {
    const char* what;
    Events events;  // all on channel 0
    int scaledTop;  // 8191 scaled by the range the events leave
  };
  const Event rpnMsb0 = controlEvent(0, 0, 101, 0);
  const Event rpnLsb0 = controlEvent(0, 0, 100, 0);
  const Case cases[] = {
      {"40 is out of range and gives 0", {rpnMsb0, rpnLsb0, controlEvent(1, 0, 6, 40)}, 0},
      {"32 is kept", {rpnMsb0, rpnLsb0, controlEvent(1, 0, 6, 32)}, 2060},
      {"33 is out of range", {rpnMsb0, rpnLsb0, controlEvent(1, 0, 6, 33)}, 0},
      {"0 is kept", {rpnMsb0, rpnLsb0, controlEvent(1, 0, 6, 0)}, 0},
      {"without any RPN selected", {controlEvent(1, 0, 6, 2)}, 128},
      {"RPN 0/1 selected", {rpnMsb0, controlEvent(0, 0, 100, 1), controlEvent(1, 0, 6, 2)}, 772},
      {"RPN 1/0 selected, LSB first", {rpnLsb0, controlEvent(0, 0, 101, 1), controlEvent(1, 0, 6, 2)}, 772},
      {"the selection stays after a data entry", {controlEvent(1, 0, 6, 2), controlEvent(2, 0, 6, 1)}, 64},
      {"re-selecting 0/0 after RPN 0/1",
       {controlEvent(0, 0, 100, 1), controlEvent(1, 0, 6, 2), controlEvent(2, 0, 100, 0), controlEvent(3, 0, 6, 1)},
       64},
      {"NRPN numbers and the data entry LSB are ignored",
       {controlEvent(0, 0, 99, 1), controlEvent(0, 0, 98, 1), controlEvent(1, 0, 38, 5), controlEvent(2, 0, 6, 1)},
       64},
      {"another channel's selection does not block", {controlEvent(0, 1, 101, 1), controlEvent(1, 0, 6, 1)}, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Events events = c.events;
    events.push_back(bendEvent(10, 0, 8191));
    EXPECT_TRUE(channelsHold(splitEvents(events, allEnabled()), {{0, sameIn(0, 25, {bend(10, c.scaledTop)})}}));
  }
}

TEST(CombinedVolume, WritesExpressionTimesVolumeOver127ForTheEnabledControllers) {
  struct Case {
    const char* what;
    bool levelChange;  // -l
    bool expression;   // -e
    Events events;     // channel 5
    Commands written;  // in each of the 26 sub-tracks
  };
  const Case cases[] = {
      {"neither option: both dropped", false, false, {controlEvent(0, 5, 7, 100), controlEvent(10, 5, 11, 64)}, {}},
      {"-l only: the volume itself",
       true,
       false,
       {controlEvent(0, 5, 7, 100), controlEvent(10, 5, 11, 64)},
       {volume(0, 100)}},
      {"-e only: the expression itself, a dropped volume has no say",
       false,
       true,
       {controlEvent(0, 5, 7, 50), controlEvent(10, 5, 11, 90)},
       {volume(10, 90)}},
      {"both: 100 then 64",
       true,
       true,
       {controlEvent(0, 5, 7, 100), controlEvent(10, 5, 11, 64)},
       {volume(0, 100), volume(10, 50)}},
      {"both: expression first, then volume 0",
       true,
       true,
       {controlEvent(0, 5, 11, 64), controlEvent(10, 5, 7, 0)},
       {volume(0, 64), volume(10, 0)}},
      {"an unchanged value is written again",
       true,
       false,
       {controlEvent(0, 5, 7, 100), controlEvent(10, 5, 7, 100)},
       {volume(0, 100), volume(10, 100)}},
      // Data bytes past 127 are taken as they come: 255 x 200 / 127 = 401, kept in a byte.
      {"a level past a byte wraps as a byte",
       true,
       true,
       {controlEvent(0, 5, 7, 255), controlEvent(10, 5, 11, 200)},
       {volume(0, 255), volume(10, 145)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SplitOptions options;
    options.enableLevelChange = c.levelChange;
    options.enableExpression = c.expression;
    ChannelContents expected;
    if (!c.written.empty()) expected[5] = sameIn(0, 25, c.written);
    EXPECT_TRUE(channelsHold(splitEvents(c.events, options), expected));
  }
}

TEST(Pan, IsPassedOnlyWithPanEnabled) {
  const Event panEvent = controlEvent(30, 3, 10, 20);
  SplitOptions withPan;
  withPan.enablePanpot = true;
  EXPECT_TRUE(channelsHold(splitEvents({panEvent}), {}));
  EXPECT_TRUE(channelsHold(splitEvents({panEvent}, withPan), {{3, sameIn(0, 25, {pan(30, 20)})}}));
}

// The count shows in how many sub-tracks a program change reaches.
TEST(VoiceCountController, ClampsTo1Through26) {
  struct Case {
    int value;
    int voiceCount;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {3, 3}, {25, 25}, {26, 26}, {27, 26}, {100, 26}, {127, 26}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const SplitSong song = splitEvents({controlEvent(0, 7, 55, c.value), programEvent(1, 7, 9), programEvent(1, 6, 9)});
    EXPECT_TRUE(
        channelsHold(song, {{7, sameIn(0, c.voiceCount - 1, {program(1, 9)})}, {6, sameIn(0, 25, {program(1, 9)})}}));
  }
}

// Lowering the count leaves the sub-tracks past it as they are; they still
// take the note-offs of the notes they carry.
TEST(VoiceCountController, SubTracksPastALoweredCountKeepTheirNotes) {
  Events events;
  for (int i = 0; i < 6; ++i) events.push_back(noteOnEvent(0, 0, 60 + i));
  events.push_back(controlEvent(10, 0, 55, 3));
  events.push_back(programEvent(20, 0, 7));
  events.push_back(noteOffEvent(30, 0, 64));
  EXPECT_TRUE(channelHolds(splitEvents(events), 0,
                           {{0, {on(0, 60), program(20, 7)}},
                            {1, {on(0, 61), program(20, 7)}},
                            {2, {on(0, 62), program(20, 7)}},
                            {3, {on(0, 63)}},
                            {4, {on(0, 64), off(30)}},
                            {5, {on(0, 65)}}}));
}

// Every command for a channel goes to sub-tracks 0 .. count-1, for the count
// in force when its event arrives.
TEST(ChannelCommands, ReachOnlyTheActiveSubTracks) {
  struct Case {
    const char* what;
    Events setup;  // voice-count changes on channel 0
    Event event;   // on channel 0 (tempo: the lowest channel with notes, here 0) at time 100
    Command command;
    int active;
  };
  const Event lowered = controlEvent(0, 0, 55, 4);
  const Case cases[] = {
      {"program change", {lowered}, programEvent(100, 0, 5), program(100, 5), 4},
      {"pitch bend", {lowered}, bendEvent(100, 0, 5300), bend(100, 499), 4},
      {"tempo", {lowered}, tempoEvent(100, 90), tempo(100, 90), 4},
      {"volume", {lowered}, controlEvent(100, 0, 7, 100), volume(100, 100), 4},
      {"expression", {lowered}, controlEvent(100, 0, 11, 64), volume(100, 64), 4},
      {"pan", {lowered}, controlEvent(100, 0, 10, 20), pan(100, 20), 4},
      {"loop point", {lowered}, controlEvent(100, 0, 56, 1), loop(100), 4},
      {"voice count 1", {controlEvent(0, 0, 55, 1)}, programEvent(100, 0, 5), program(100, 5), 1},
      {"lowered, then raised to 10",
       {lowered, controlEvent(1, 0, 55, 10)},
       programEvent(100, 0, 5),
       program(100, 5),
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Events events = c.setup;
    events.push_back(c.event);
    EXPECT_TRUE(channelHolds(splitEvents(events, allEnabled()), 0, sameIn(0, c.active - 1, {c.command})));
  }
}

// The loop point belongs to the whole song: whichever channel carries the
// directive, each of the 16 channels gets it, each in its active sub-tracks.
TEST(LoopPoint, ReachesTheActiveSubTracksOfAll16Channels) {
  const SplitSong song = splitEvents({controlEvent(0, 2, 55, 5), controlEvent(300, 9, 56, 64)});
  ChannelContents expected;
  for (int channel = 0; channel < 16; ++channel) expected[channel] = sameIn(0, 25, {loop(300)});
  expected[2] = sameIn(0, 4, {loop(300)});
  EXPECT_TRUE(channelsHold(song, expected));
}

// Loop points are kept once for the song and counted in runs per channel; a
// run must still stand in its place among the channel's other commands, and
// a voice count that changes inside a run must still be honoured.
TEST(LoopPoint, RunsKeepTheirPlaceAndTheirVoiceCount) {
  const SplitSong song = splitEvents({
      controlEvent(0, 0, 56, 0),
      controlEvent(10, 3, 56, 0),  // one run of two
      programEvent(20, 0, 1),      // breaks channel 0's run only
      controlEvent(30, 0, 56, 0),
      controlEvent(40, 0, 55, 2),  // the next loop point reaches A and B of channel 0 only
      controlEvent(50, 0, 56, 0),
  });
  SubTrackContents expected = sameIn(2, 25, {loop(0), loop(10), program(20, 1), loop(30)});
  expected[0] = expected[1] = {loop(0), loop(10), program(20, 1), loop(30), loop(50)};
  EXPECT_TRUE(channelHolds(song, 0, expected));
  EXPECT_EQ(receivedBy(song, 3, 25), (Commands{loop(0), loop(10), loop(30), loop(50)}));
  EXPECT_EQ(song.loopTimes, (std::vector<std::uint32_t>{0, 10, 30, 50}));
}

TEST(LoopPoint, ALongRunIsCountedInPieces) {
  Events events{noteOnEvent(0, 0, 60)};
  constexpr std::uint32_t kLoops = 70000;  // past what one run can count
  for (std::uint32_t t = 1; t <= kLoops; ++t) events.push_back(controlEvent(t, 4, 56, 0));
  events.push_back(noteOffEvent(kLoops + 1, 0, 60));
  const SplitSong song = splitEvents(events);
  const Commands received = receivedBy(song, 0, 0);
  ASSERT_EQ(received.size(), kLoops + 2);
  for (std::uint32_t t = 1; t <= kLoops; ++t) ASSERT_EQ(received[t], loop(t));
  EXPECT_EQ(song.channels[0].commands.size(), 4U);  // note-on, two runs, note-off
}

TEST(Controllers, OthersAreDroppedWithoutTrace) {
  for (const int controller : {0, 1, 2, 38, 91, 98, 99, 120, 121, 123, 127}) {
    for (const int value : {0, 1, 64, 127}) {
      SCOPED_TRACE(testing::Message() << "controller " << controller << " value " << value);
      // Dropped means the bend range and the voice count are as they were too.
      const SplitSong song = splitEvents(
          {controlEvent(0, 0, controller, value), bendEvent(1, 0, 8191), programEvent(1, 0, 3)}, allEnabled());
      EXPECT_TRUE(channelsHold(song, {{0, sameIn(0, 25, {bend(1, 772), program(1, 3)})}}));
    }
  }
}

// Controllers 121 (reset all controllers) and 123 (all notes off) are not
// honoured: values and sounding notes carry on.
TEST(Controllers, ResetAndAllNotesOffChangeNothing) {
  const SplitSong song = splitEvents(
      {controlEvent(0, 0, 7, 100), controlEvent(0, 0, 64, 127), controlEvent(0, 0, 6, 2), noteOnEvent(0, 0, 60),
       controlEvent(10, 0, 121, 0), controlEvent(10, 0, 123, 0),
       // Afterwards: expression shows the volume kept, the bend the range
       // kept, and the note-off is still held by the pedal until it rises.
       controlEvent(20, 0, 11, 127), bendEvent(20, 0, 8191), noteOffEvent(30, 0, 60), controlEvent(40, 0, 64, 0)},
      allEnabled());
  EXPECT_EQ(receivedBy(song, 0, 0), (Commands{volume(0, 100), on(0, 60), volume(20, 100), bend(20, 128), off(40)}));
}

}  // namespace
}  // namespace midimacro
