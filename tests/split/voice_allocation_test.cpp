// Voice allocation: which sub-track carries each note, and which note gives
// way when every voice is busy.

#include <gtest/gtest.h>

#include "tests/split/splitter_harness.h"

namespace midimacro {
namespace {

using namespace test;  // the builders and the splitter harness

Event voiceCount(std::uint32_t time, int channel, int count) { return controlEvent(time, channel, 55, count); }

TEST(VoiceAllocation, PlacesNotesAndStealsTheOldest) {
  struct Case {
    const char* what;
    Events events;
    ChannelContents expected;
  };
  const Case cases[] = {
      {"a chord takes the lowest free sub-tracks",
       {noteOnEvent(0, 0, 60), noteOnEvent(0, 0, 64), noteOnEvent(0, 0, 67)},
       {{0, {{0, {on(0, 60)}}, {1, {on(0, 64)}}, {2, {on(0, 67)}}}}}},
      {"an ended note's sub-track is free again at once",
       {noteOnEvent(0, 0, 60), noteOnEvent(0, 0, 64), noteOnEvent(0, 0, 67), noteOffEvent(100, 0, 64),
        noteOnEvent(200, 0, 72)},
       {{0, {{0, {on(0, 60)}}, {1, {on(0, 64), off(100), on(200, 72)}}, {2, {on(0, 67)}}}}}},
      {"channels allocate independently",
       {noteOnEvent(0, 0, 60), noteOnEvent(0, 1, 60), noteOnEvent(0, 1, 64)},
       {{0, {{0, {on(0, 60)}}}}, {1, {{0, {on(0, 60)}}, {1, {on(0, 64)}}}}}},
      {"a note-off with a release velocity ends its note like any other",
       {noteOnEvent(0, 0, 60), Event{100, 0, kStatusNoteOff, 60, 64}},
       {{0, {{0, {on(0, 60), off(100)}}}}}},
      // C E G at 0 are all oldest; the last of them (G) gives way.
      {"tie-break: among equally old notes the last started is cut short",
       {voiceCount(0, 0, 3), noteOnEvent(0, 0, 60), noteOnEvent(0, 0, 64), noteOnEvent(0, 0, 67),
        noteOnEvent(480, 0, 72, 90)},
       {{0, {{0, {on(0, 60)}}, {1, {on(0, 64)}}, {2, {on(0, 67), off(480), on(480, 72, 90)}}}}}},
      {"the oldest note is cut short, not the lowest sub-track",
       {voiceCount(0, 0, 2), noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 64), noteOffEvent(20, 0, 60),
        noteOnEvent(30, 0, 67), noteOnEvent(40, 0, 69)},
       {{0, {{0, {on(0, 60), off(20), on(30, 67)}}, {1, {on(10, 64), off(40), on(40, 69)}}}}}},
      {"voice count 1: every note on sub-track 0, each cutting the last short",
       {voiceCount(0, 0, 1), noteOnEvent(0, 0, 60), noteOnEvent(100, 0, 64), noteOffEvent(200, 0, 64),
        noteOnEvent(300, 0, 67)},
       {{0, {{0, {on(0, 60), off(100), on(100, 64), off(200), on(300, 67)}}}}}},
      {"one note-off ends both notes of the same number",
       {noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 60), noteOffEvent(20, 0, 60)},
       {{0, {{0, {on(0, 60), off(20)}}, {1, {on(10, 60), off(20)}}}}}},
      {"a note-off for a note cut short writes nothing",
       {voiceCount(0, 0, 1), noteOnEvent(0, 0, 60), noteOnEvent(100, 0, 64), noteOffEvent(200, 0, 60)},
       {{0, {{0, {on(0, 60), off(100), on(100, 64)}}}}}},
      {"a note-off for a note cut short ends a later note of that number",
       {voiceCount(0, 0, 2), noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 62), noteOnEvent(20, 0, 60),
        noteOffEvent(30, 0, 60)},
       {{0, {{0, {on(0, 60), off(20), on(20, 60), off(30)}}, {1, {on(10, 62)}}}}}},
      {"a note-off without a held note writes nothing", {noteOffEvent(0, 0, 60)}, {}},
      {"a note-on of velocity 0 neither ends a note nor takes a sub-track",
       {noteOnEvent(0, 0, 60), noteOnEvent(100, 0, 60, 0), noteOnEvent(200, 0, 64)},
       {{0, {{0, {on(0, 60)}}, {1, {on(200, 64)}}}}}},
      // After 60, 60, 64 and a note-off of 60 only 64 is held, on sub-track 2:
      // the next note takes sub-track 0, and 64's note-off goes to 2.
      {"held notes follow note-ons and note-offs",
       {noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 60), noteOnEvent(20, 0, 64), noteOnEvent(30, 0, 60, 0),
        noteOffEvent(40, 0, 60), noteOnEvent(50, 0, 67), noteOffEvent(60, 0, 64)},
       {{0, {{0, {on(0, 60), off(40), on(50, 67)}}, {1, {on(10, 60), off(40)}}, {2, {on(20, 64), off(60)}}}}}},
      {"key and channel pressure never reach a sub-track",
       {noteOnEvent(0, 0, 60), Event{10, 0, kStatusKeyPressure, 60, 50}, Event{20, 0, kStatusChannelPressure, 70, 0},
        noteOffEvent(30, 0, 60)},
       {{0, {{0, {on(0, 60), off(30)}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(channelsHold(splitEvents(c.events), c.expected));
  }
}

// 26 -> 4 while six notes sound: the six keep sub-tracks 0-5, a new note
// shares sub-track 4, and cutting short waits until only four notes are held.
TEST(VoiceAllocation, LoweringTheVoiceCountWhileNotesSoundSharesTheFirstSubTrackPastIt) {
  Events events;
  for (int i = 0; i < 6; ++i) events.push_back(noteOnEvent(static_cast<std::uint32_t>(10 * i), 0, 60 + i));
  events.push_back(voiceCount(60, 0, 4));
  events.push_back(noteOnEvent(70, 0, 70));  // 7 held, none cut short
  // Down to five held: a free sub-track below the count is taken, still none cut short.
  for (const Event& event : {noteOffEvent(80, 0, 60), noteOffEvent(80, 0, 61), noteOnEvent(90, 0, 71)}) {
    events.push_back(event);
  }
  // Down to four held (63, 64, 65, 70): now the oldest, 63, is cut short.
  for (const Event& event : {noteOffEvent(100, 0, 62), noteOffEvent(100, 0, 71), noteOnEvent(110, 0, 72)}) {
    events.push_back(event);
  }
  // What is left held shows in where the last note-offs go.
  for (const int note : {64, 65, 70, 72}) events.push_back(noteOffEvent(200, 0, note));
  EXPECT_TRUE(channelHolds(splitEvents(events), 0,
                           {{0, {on(0, 60), off(80), on(90, 71), off(100)}},
                            {1, {on(10, 61), off(80)}},
                            {2, {on(20, 62), off(100)}},
                            {3, {on(30, 63), off(110), on(110, 72), off(200)}},
                            {4, {on(40, 64), on(70, 70), off(200), off(200)}},
                            {5, {on(50, 65), off(200)}}}));
}

// Lowering the count and raising it again lets 27 notes be held on 26
// sub-tracks; a new note that then finds no free sub-track shares the last
// one, Z, just as it shares the first one past a lowered count.
TEST(VoiceAllocation, MoreThan26HeldNotesMakeANewNoteShareTheLastSubTrack) {
  Events events;
  for (int i = 0; i < 26; ++i) events.push_back(noteOnEvent(static_cast<std::uint32_t>(i), 0, 40 + i));
  events.push_back(voiceCount(30, 0, 4));
  events.push_back(noteOnEvent(31, 0, 80));  // shares sub-track 4: 27 held
  events.push_back(voiceCount(40, 0, 26));
  events.push_back(noteOnEvent(50, 0, 90));
  events.push_back(noteOnEvent(60, 0, 91));
  // A sub-track freed by a note-off is taken again first.
  events.push_back(noteOffEvent(70, 0, 45));
  events.push_back(noteOnEvent(80, 0, 92));
  // Back at 26 held, the oldest note is cut short again.
  for (const int note : {40, 41, 42}) events.push_back(noteOffEvent(90, 0, note));
  events.push_back(noteOnEvent(100, 0, 93));
  const SplitSong song = splitEvents(events);

  EXPECT_EQ(receivedBy(song, 0, 25), (Commands{on(25, 65), on(50, 90), on(60, 91)}));
  EXPECT_EQ(receivedBy(song, 0, 0), (Commands{on(0, 40), off(90)}));
  EXPECT_EQ(receivedBy(song, 0, 5), (Commands{on(5, 45), off(70), on(80, 92)}));
  EXPECT_EQ(receivedBy(song, 0, 3), (Commands{on(3, 43), off(100), on(100, 93)}));
  EXPECT_EQ(song.channels[0].subTracksWithNotes, (1U << 26) - 1);
}

}  // namespace
}  // namespace midimacro
