// The notes as the document plays them, each with its macro and the reason
// it ended: what a picture of the split is drawn from.

#include "split/note_spans.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "split/quantize.h"
#include "tests/split/splitter_harness.h"

namespace midimacro {
namespace {

using namespace test;  // the builders and the splitter harness

// (start, end, pitch, channel, macro, why) of every span, in order.
using Row = std::tuple<std::uint32_t, std::uint32_t, int, int, int, NoteEnd>;

// Turns the parallel arrays of the spans into rows that compare and print as a whole; index i
// names the same note in each of the six arrays. The stored order is kept, so a comparison checks
// that too.
std::vector<Row> rowsOf(const NoteSpans& spans) {
  std::vector<Row> rows;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    rows.emplace_back(spans.start[i], spans.end[i], spans.pitch[i], spans.channel[i], spans.macro[i], spans.ending[i]);
  }
  return rows;
}

TEST(NoteSpans, EachNoteWithItsMacroAndWhyItEnded) {
  struct Case {
    const char* what;
    SplitOptions options;
    Events events;
    std::vector<Row> rows;
  };
  // With this option the second 60 ends the first at 240 and goes on in the same macro, 0.
  SplitOptions retrigger;
  retrigger.retrigger = true;
  // In the lowered-count case 60 and 62 are both still held when the count drops to 1. Note 64
  // then lands on sub-track 1 and ends 62 there at 240, while 60 on sub-track 0 lasts until its
  // own note-off at 480. In the song-end case the controller at 960 is there to put the end marker
  // at that time.
  const Case cases[] = {
      {"its own note-off, and a note of no length left out",
       {},
       {noteOnEvent(0, 0, 60), noteOffEvent(480, 0, 60), noteOnEvent(500, 2, 62), noteOffEvent(500, 2, 62)},
       {{0, 480, 60, 0, 0, NoteEnd::kNoteOff}}},
      {"the pedal",
       {},
       {controlEvent(0, 1, 64, 127), noteOnEvent(0, 1, 60), noteOffEvent(100, 1, 60), controlEvent(300, 1, 64, 0)},
       {{0, 300, 60, 1, 0, NoteEnd::kPedal}}},
      {"cut short, with one voice",
       {},
       {controlEvent(0, 0, 55, 1), noteOnEvent(0, 0, 60), noteOnEvent(240, 0, 64), noteOffEvent(480, 0, 64)},
       {{0, 240, 60, 0, 0, NoteEnd::kCutShort}, {240, 480, 64, 0, 0, NoteEnd::kNoteOff}}},
      {"struck again with --retrigger",
       retrigger,
       {noteOnEvent(0, 0, 60), noteOnEvent(240, 0, 60), noteOffEvent(480, 0, 60)},
       {{0, 240, 60, 0, 0, NoteEnd::kRetriggered}, {240, 480, 60, 0, 0, NoteEnd::kNoteOff}}},
      {"a later note on the same sub-track, past a lowered count",
       {},
       {noteOnEvent(0, 0, 60), noteOnEvent(0, 0, 62), controlEvent(0, 0, 55, 1), noteOnEvent(240, 0, 64),
        noteOffEvent(480, 0, 60), noteOffEvent(480, 0, 64)},
       {{0, 480, 60, 0, 0, NoteEnd::kNoteOff},
        {0, 240, 62, 0, 1, NoteEnd::kNextNote},
        {240, 480, 64, 0, 1, NoteEnd::kNoteOff}}},
      {"the end of the song",
       {},
       {noteOnEvent(0, 9, 36), controlEvent(960, 9, 7, 100)},
       {{0, 960, 36, 9, 0, NoteEnd::kSongEnd}}},
      {"in order of start, whatever the channel",
       {},
       {noteOnEvent(0, 5, 60), noteOnEvent(10, 1, 61), noteOffEvent(20, 1, 61), noteOffEvent(30, 5, 60)},
       {{0, 30, 60, 5, 0, NoteEnd::kNoteOff}, {10, 20, 61, 1, 0, NoteEnd::kNoteOff}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Whole lists are compared, so a missing, extra or misplaced span fails the case.
    EXPECT_EQ(rowsOf(noteSpansOf(splitEvents(c.events, c.options))), c.rows);
  }
}

// The note-offs that quantizing moved are told apart when they are routed.
TEST(NoteSpans, NotesThatQuantizingKeptAreMarked) {
  // At step 120 the note-off at 12 rounds to 0, onto its own note-on, and so moves on to 120. The
  // one at 700 rounds to 720 and leaves its note some length.
  const QuantizedSong quantized = quantize(
      songOf({noteOnEvent(0, 9, 36), noteOffEvent(12, 9, 36), noteOnEvent(480, 9, 38), noteOffEvent(700, 9, 38)}), 120);
  // Positions count from 0 in the event list: 1 is the first note-off.
  EXPECT_EQ(quantized.movedNoteOffs, std::vector<std::uint32_t>{1});
  // The moved positions go to the split separately because a moved note-off looks like any other
  // event. Rounding alone, as from 700 to 720, still counts as an ordinary note-off.
  EXPECT_EQ(rowsOf(noteSpansOf(split(quantized.song, {}, quantized.movedNoteOffs))),
            (std::vector<Row>{{0, 120, 36, 9, 0, NoteEnd::kLengthened}, {480, 720, 38, 9, 0, NoteEnd::kNoteOff}}));
}

}  // namespace
}  // namespace midimacro
