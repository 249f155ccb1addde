/*
 * Routes short lists of MIDI events and compares what each sub-track of a channel is given, and in
 * the later tests also which notes are still held. The table test routes every case from scratch.
 * The two tests about a changed voice count build one converter with routeAll and then feed it
 * more events through routeEvent, so each expectation there rests on all the events before it. The
 * cases together pin down one rule: a note is stolen when as many notes are held as there are
 * voices, not whenever sub-tracks run short.
 */
#include "split/router.h"

#include <gtest/gtest.h>

#include "tests/split/splitter_harness.h"
#include "tests/support/midi_builder.h"

namespace midimacro {
namespace {

using namespace test;  // the builders and the splitter harness

// Controller 55 sets how many voices its channel may use. Cases that send none rely on 26, the
// count in force at the start.
Event voiceCount(std::uint32_t time, int channel, int count) { return controlEvent(time, channel, 55, count); }

TEST(VoiceAllocation, PlacesNotesAndStealsTheOldest) {
  // `expected` goes from channel to sub-track index to the events written there, in order; an
  // empty map means that nothing is written at all.
  struct Case {
    const char* what;
    Events events;
    SlotContents expected;
  };
  // Age is counted from a note's own start, not from when its sub-track was first used. In the
  // "not the lowest sub-track" case 64 (from 10) and 67 (from 30) are held at 40, so 64 on
  // sub-track 1 gives way although sub-track 0 has been in use longer. Note-offs match by number
  // alone, which is why one can end two notes, or a later note than the one it was sent for.
  const Case cases[] = {
      {"a chord takes the lowest free sub-tracks",
       {noteOnEvent(0, 0, 60), noteOnEvent(0, 0, 64), noteOnEvent(0, 0, 67)},
       {{0, {{0, {noteOnEvent(0, 0, 60)}}, {1, {noteOnEvent(0, 0, 64)}}, {2, {noteOnEvent(0, 0, 67)}}}}}},
      {"an ended note's sub-track is free again at once",
       {noteOnEvent(0, 0, 60), noteOnEvent(0, 0, 64), noteOnEvent(0, 0, 67), noteOffEvent(100, 0, 64),
        noteOnEvent(200, 0, 72)},
       {{0,
         {{0, {noteOnEvent(0, 0, 60)}},
          {1, {noteOnEvent(0, 0, 64), noteOffEvent(100, 0, 64), noteOnEvent(200, 0, 72)}},
          {2, {noteOnEvent(0, 0, 67)}}}}}},
      {"channels allocate independently",
       {noteOnEvent(0, 0, 60), noteOnEvent(0, 1, 60), noteOnEvent(0, 1, 64)},
       {{0, {{0, {noteOnEvent(0, 0, 60)}}}}, {1, {{0, {noteOnEvent(0, 1, 60)}}, {1, {noteOnEvent(0, 1, 64)}}}}}},
      {"the note-off keeps its own release velocity",
       {noteOnEvent(0, 0, 60), Event{100, 0, kStatusNoteOff, 60, 64}},
       {{0, {{0, {noteOnEvent(0, 0, 60), Event{100, 0, kStatusNoteOff, 60, 64}}}}}}},
      // C E G at 0 are all oldest; the last of them (G) gives way.  The
      // note-off is built from the stealing note-on, velocity included.
      {"tie-break: among equally old notes the last started is stolen",
       {voiceCount(0, 0, 3), noteOnEvent(0, 0, 60), noteOnEvent(0, 0, 64), noteOnEvent(0, 0, 67),
        noteOnEvent(480, 0, 72, 90)},
       {{0,
         {{0, {noteOnEvent(0, 0, 60)}},
          {1, {noteOnEvent(0, 0, 64)}},
          {2, {noteOnEvent(0, 0, 67), stolenNoteOff(480, 0, 67, 90), noteOnEvent(480, 0, 72, 90)}}}}}},
      {"the oldest note is stolen, not the lowest sub-track",
       {voiceCount(0, 0, 2), noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 64), noteOffEvent(20, 0, 60),
        noteOnEvent(30, 0, 67), noteOnEvent(40, 0, 69)},
       {{0,
         {{0, {noteOnEvent(0, 0, 60), noteOffEvent(20, 0, 60), noteOnEvent(30, 0, 67)}},
          {1, {noteOnEvent(10, 0, 64), stolenNoteOff(40, 0, 64), noteOnEvent(40, 0, 69)}}}}}},
      {"voice count 1: every note on sub-track 0, each stealing the last",
       {voiceCount(0, 0, 1), noteOnEvent(0, 0, 60), noteOnEvent(100, 0, 64), noteOffEvent(200, 0, 64),
        noteOnEvent(300, 0, 67)},
       {{0,
         {{0,
           {noteOnEvent(0, 0, 60), stolenNoteOff(100, 0, 60), noteOnEvent(100, 0, 64), noteOffEvent(200, 0, 64),
            noteOnEvent(300, 0, 67)}}}}}},
      {"one note-off ends both notes of the same number",
       {noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 60), noteOffEvent(20, 0, 60)},
       {{0,
         {{0, {noteOnEvent(0, 0, 60), noteOffEvent(20, 0, 60)}},
          {1, {noteOnEvent(10, 0, 60), noteOffEvent(20, 0, 60)}}}}}},
      {"a note-off for a stolen note writes nothing",
       {voiceCount(0, 0, 1), noteOnEvent(0, 0, 60), noteOnEvent(100, 0, 64), noteOffEvent(200, 0, 60)},
       {{0, {{0, {noteOnEvent(0, 0, 60), stolenNoteOff(100, 0, 60), noteOnEvent(100, 0, 64)}}}}}},
      {"a note-off for a stolen note ends a later note of that number",
       {voiceCount(0, 0, 2), noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 62), noteOnEvent(20, 0, 60),
        noteOffEvent(30, 0, 60)},
       {{0,
         {{0, {noteOnEvent(0, 0, 60), stolenNoteOff(20, 0, 60), noteOnEvent(20, 0, 60), noteOffEvent(30, 0, 60)}},
          {1, {noteOnEvent(10, 0, 62)}}}}}},
      {"a note-off without a held note writes nothing", {noteOffEvent(0, 0, 60)}, {}},
      {"a note-on of velocity 0 neither ends a note nor takes a sub-track",
       {noteOnEvent(0, 0, 60), noteOnEvent(100, 0, 60, 0), noteOnEvent(200, 0, 64)},
       {{0, {{0, {noteOnEvent(0, 0, 60)}}, {1, {noteOnEvent(200, 0, 64)}}}}}},
      {"key and channel pressure never reach a sub-track",
       {noteOnEvent(0, 0, 60), Event{10, 0, kStatusKeyPressure, 60, 50}, Event{20, 0, kStatusChannelPressure, 70, 0},
        noteOffEvent(30, 0, 60)},
       {{0, {{0, {noteOnEvent(0, 0, 60), noteOffEvent(30, 0, 60)}}}}}},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, as all cases share the one check below.
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(channelsHold(routeAll(c.events), c.expected));
  }
}

TEST(VoiceAllocation, HeldNotesFollowNoteOnsAndNoteOffs) {
  // The two 60s take sub-tracks 0 and 1, and 64 takes 2. The velocity 0 event at 30 changes
  // nothing, and the note-off at 40 removes both 60s at once.
  const Converter converter = routeAll({noteOnEvent(0, 0, 60), noteOnEvent(10, 0, 60), noteOnEvent(20, 0, 64),
                                        noteOnEvent(30, 0, 60, 0), noteOffEvent(40, 0, 60)});
  // A tuple starts with the start time, the sub-track and the note number.
  EXPECT_EQ(heldNotesOf(converter, 0), (std::vector<HeldTuple>{{20, 2, 64, 0}}));
}

// 26 -> 4 while six notes sound: the six keep sub-tracks 0-5, a new note
// shares sub-track 4, and stealing waits until only four notes are held.
TEST(VoiceAllocation, LoweringTheVoiceCountWhileNotesSoundSharesTheFirstSubTrackPastIt) {
  Events events;
  for (int i = 0; i < 6; ++i) events.push_back(noteOnEvent(static_cast<std::uint32_t>(10 * i), 0, 60 + i));
  events.push_back(voiceCount(60, 0, 4));
  // Sub-tracks 0-3 are all busy, so the note goes to index 4, where 64 still sounds. With six held
  // against a count of 4, nothing is stolen.
  events.push_back(noteOnEvent(70, 0, 70));  // 7 held, no stealing
  Converter converter = routeAll(events);
  EXPECT_TRUE(slotHolds(converter, 0,
                        {{0, {noteOnEvent(0, 0, 60)}},
                         {1, {noteOnEvent(10, 0, 61)}},
                         {2, {noteOnEvent(20, 0, 62)}},
                         {3, {noteOnEvent(30, 0, 63)}},
                         {4, {noteOnEvent(40, 0, 64), noteOnEvent(70, 0, 70)}},
                         {5, {noteOnEvent(50, 0, 65)}}}));
  // A lower count limits where new notes go; it does not remove sub-tracks, so notes past it can
  // still get their note-offs.
  EXPECT_EQ(converter.channelTracks[0].subTracks.size(), 26U);

  // Down to five held: a free sub-track below the count is taken, still no stealing.
  for (const Event& event : {noteOffEvent(80, 0, 60), noteOffEvent(80, 0, 61), noteOnEvent(90, 0, 71)}) {
    // Seven held become five, which frees sub-tracks 0 and 1; 71 takes the lower one and makes it
    // six.
    routeEvent(converter, event);
  }
  // Down to four held (62, 63, 64, 65, 70, 71 minus 62 and 71): now the oldest, 63, is stolen.
  for (const Event& event : {noteOffEvent(100, 0, 62), noteOffEvent(100, 0, 71), noteOnEvent(110, 0, 72)}) {
    // Sub-tracks 0, 1 and 2 are free when 72 arrives, yet it goes to 3: four held with a count of
    // 4 means stealing, and the new note takes over the stolen note's sub-track.
    routeEvent(converter, event);
  }
  EXPECT_TRUE(slotHolds(
      converter, 0,
      {{0, {noteOnEvent(0, 0, 60), noteOffEvent(80, 0, 60), noteOnEvent(90, 0, 71), noteOffEvent(100, 0, 71)}},
       {1, {noteOnEvent(10, 0, 61), noteOffEvent(80, 0, 61)}},
       {2, {noteOnEvent(20, 0, 62), noteOffEvent(100, 0, 62)}},
       {3, {noteOnEvent(30, 0, 63), stolenNoteOff(110, 0, 63), noteOnEvent(110, 0, 72)}},
       {4, {noteOnEvent(40, 0, 64), noteOnEvent(70, 0, 70)}},
       {5, {noteOnEvent(50, 0, 65)}}}));
  // Held notes stay in order of their start. 72 has replaced 63, so there are still four.
  EXPECT_EQ(heldNotesOf(converter, 0),
            (std::vector<HeldTuple>{{40, 4, 64, 0}, {50, 5, 65, 0}, {70, 4, 70, 0}, {110, 3, 72, 0}}));
}

// Lowering the count and raising it again lets 27 notes be held on 26
// sub-tracks; a new note that then finds no free sub-track shares the last
// one, Z, just as it shares the first one past a lowered count.
TEST(VoiceAllocation, MoreThan26HeldNotesMakeANewNoteShareTheLastSubTrack) {
  Events events;
  // Note 40 + i lands on sub-track i, which the checks below use: 43 is on 3, 45 on 5 and 65 on
  // 25.
  for (int i = 0; i < 26; ++i) events.push_back(noteOnEvent(static_cast<std::uint32_t>(i), 0, 40 + i));
  events.push_back(voiceCount(30, 0, 4));
  events.push_back(noteOnEvent(31, 0, 80));  // shares sub-track 4: 27 held
  events.push_back(voiceCount(40, 0, 26));
  // Raising the count moves no note. With 27 held against 26 nothing is stolen, and as every
  // sub-track is busy the note joins 65 on index 25.
  events.push_back(noteOnEvent(50, 0, 90));
  events.push_back(noteOnEvent(60, 0, 91));
  Converter converter = routeAll(events);

  ASSERT_EQ(converter.channelTracks[0].subTracks.size(), 26U);
  EXPECT_EQ(subTrackEvents(converter, 0, 25),
            (Events{noteOnEvent(25, 0, 65), noteOnEvent(50, 0, 90), noteOnEvent(60, 0, 91)}));
  EXPECT_EQ(subTrackEvents(converter, 0, 0), (Events{noteOnEvent(0, 0, 40)}));
  // The first 26 notes plus 80, 90 and 91, none of them ended or stolen.
  EXPECT_EQ(heldNotesOf(converter, 0).size(), 29U);
  // Sharing must stop at the last sub-track: an index equal to the number of voices would lie past
  // the end.
  for (const HeldNote& note : converter.channels[0].heldNotes) {
    EXPECT_GE(note.subTrackIndex, 0);
    EXPECT_LT(note.subTrackIndex, kMaxVoices);
  }

  // A sub-track freed by a note-off is taken again first.
  routeEvent(converter, noteOffEvent(70, 0, 45));
  // 28 are held here, still more than 26, so 92 takes the free sub-track 5 without stealing.
  routeEvent(converter, noteOnEvent(80, 0, 92));
  EXPECT_EQ(subTrackEvents(converter, 0, 5),
            (Events{noteOnEvent(5, 0, 45), noteOffEvent(70, 0, 45), noteOnEvent(80, 0, 92)}));

  // Back at 26 held, the oldest note is stolen again.
  for (const int note : {40, 41, 42}) routeEvent(converter, noteOffEvent(90, 0, note));
  // The next step depends on exactly 26 held, as one more would mean no stealing.
  ASSERT_EQ(heldNotesOf(converter, 0).size(), 26U);
  // 43, started at 3, is now the oldest. Sub-tracks 0-2 are free, but 93 still follows it onto 3.
  routeEvent(converter, noteOnEvent(100, 0, 93));
  EXPECT_EQ(subTrackEvents(converter, 0, 3),
            (Events{noteOnEvent(3, 0, 43), stolenNoteOff(100, 0, 43), noteOnEvent(100, 0, 93)}));
  // One note out and one in leaves the number held unchanged.
  EXPECT_EQ(heldNotesOf(converter, 0).size(), 26U);
}

}  // namespace
}  // namespace midimacro
