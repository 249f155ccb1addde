/*
 * Converts small MIDI songs built in memory to MML and compares the whole document byte for byte,
 * so the header, the order of channel blocks, the interleaving of macro lines and the final play
 * line are all pinned down. Two fixed tests cover a song with two sub-tracks, with normal and
 * reversed octave shifts. The remaining songs sit in a table of cases that runs through one
 * parameterized test body. Each conversion result is checked for success before its text is read.
 */
#include "mml/document.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/convert.h"
#include "tests/mml/example_songs.h"
#include "tests/support/conversion.h"
#include "tests/support/midi_builder.h"

namespace midimacro {
namespace {

using test::TrackBuilder;
using test::twoVoiceExample;

// Lines are grouped by bar, A then B, before the next bar starts. The song ends at tick 4320, two
// bars of 1920 plus a quarter, so B is padded with r1 and r4 to keep step with A. The bend at tick
// 720 reaches B during a rest: it splits the rest into r4. and r8 with no tie, while in A it
// splits a held note, which needs the &.
TEST(WriteMml, TwoVoiceDocument) {
  RunOptions options;
  options.enablePitchBend = true;
  const auto text = test::documentOf(twoVoiceExample(), options);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text.value(),
            "#MACRO{dynamic};#REV;\n"
            "//=== Channel 1 =====================\n"
            "#A= q8%6@5t120o5c4>c8&k50c8o4g4r4;\n"
            "#B= q8%6@5t120r4.k50r8o5e4r4;\n"
            "#A+= r4>d4^16r8.f4&;\n"
            "#B+= r1;\n"
            "#A+= f4;\n"
            "#B+= r4;\n"
            "A;B;\n");
}

// Reversal swaps the relative shifts only; absolute octaves such as o5 and o4 stay the same. The
// header loses both #REV; and its newline, so the channel heading continues on the first line.
TEST(WriteMml, TwoVoiceDocumentWithReversedOctaves) {
  RunOptions options;
  options.enablePitchBend = true;
  options.reverseOctaveShift = true;
  const auto text = test::documentOf(twoVoiceExample(), options);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text.value(),
            "#MACRO{dynamic};//=== Channel 1 =====================\n"
            "#A= q8%6@5t120o5c4<c8&k50c8o4g4r4;\n"
            "#B= q8%6@5t120r4.k50r8o5e4r4;\n"
            "#A+= r4<d4^16r8.f4&;\n"
            "#B+= r1;\n"
            "#A+= f4;\n"
            "#B+= r4;\n"
            "A;B;\n");
}

struct DocumentCase {
  std::string name;
  std::vector<TrackBuilder> tracks;  // at 480 ticks per quarter
  bool reversedOctaves = false;
  // The complete output, including the newline after each play line; a reversed document without
  // notes ends right after the header, with no newline.
  std::string expected;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }

class DocumentShape : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(DocumentShape, MatchesByteForByte) {
  const DocumentCase& c = GetParam();
  RunOptions options;
  options.reverseOctaveShift = c.reversedOctaves;
  const auto text = test::documentOf(test::smfFile(c.tracks), options);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text.value(), c.expected);
}

// Program changes and tempo reach sub-tracks too, but without a note-on
// nothing is written for them.
TrackBuilder noNotes() { return TrackBuilder().program(0, 0, 3).tempo(0, 500000).program(960, 1, 4); }

// Tempos are given in microseconds per quarter: 60,000,000 / 500000 gives t120, and 666666 gives
// t90. Builder times are deltas, so the end marker case reaches 480 + 1440 = 1920.
std::vector<DocumentCase> documentCases() {
  return {
      {"NoNoteOn", {noNotes()}, false, "#MACRO{dynamic};#REV;\n"},
      {"NoNoteOnReversed", {noNotes()}, true, "#MACRO{dynamic};"},
      {"EmptyTrack", {TrackBuilder()}, false, "#MACRO{dynamic};#REV;\n"},
      {"MidiChannel10",
       {TrackBuilder().noteOn(0, 9, 60, 100).noteOff(480, 9, 60)},
       false,
       "#MACRO{dynamic};#REV;\n"
       "//=== Channel 10 =====================\n"
       "#A= o5c4;\n"
       "A;\n"},
      // Tempo from any track reaches the lowest channel with notes, here
      // channel 1.  The block of channel 3 comes second although its track
      // comes first.
      {"TwoChannelsInSlotOrder",
       {TrackBuilder().tempo(0, 500000).noteOn(0, 2, 64, 100).noteOff(480, 2, 64),
        TrackBuilder().noteOn(0, 0, 60, 100).noteOff(960, 0, 60)},
       false,
       "#MACRO{dynamic};#REV;\n"
       "//=== Channel 1 =====================\n"
       "#A= t120o5c2;\n"
       "A;\n"
       "//=== Channel 3 =====================\n"
       "#A= o5e4r4;\n"
       "A;\n"},
      // Without notes on channel 1, the tempo changes go to channel 2.
      {"TempoInTheLowestChannelWithNotes",
       {TrackBuilder().tempo(0, 666666).tempo(960, 1000000), TrackBuilder().noteOn(0, 3, 64, 100).noteOff(1920, 3, 64),
        TrackBuilder().noteOn(0, 1, 60, 100).noteOff(960, 1, 60).noteOn(0, 1, 62, 100).noteOff(960, 1, 62)},
       false,
       "#MACRO{dynamic};#REV;\n"
       "//=== Channel 2 =====================\n"
       "#A= t90o5c2&t60d2;\n"
       "#A+= ;\n"
       "A;\n"
       "//=== Channel 4 =====================\n"
       "#A= o5e1;\n"
       "#A+= ;\n"
       "A;\n"},
      {"TwoChannelsReversed",
       {TrackBuilder().noteOn(0, 2, 64, 100).noteOff(480, 2, 64),
        TrackBuilder().noteOn(0, 0, 60, 100).noteOff(960, 0, 60)},
       true,
       "#MACRO{dynamic};//=== Channel 1 =====================\n"
       "#A= o5c2;\n"
       "A;\n"
       "//=== Channel 3 =====================\n"
       "#A= o5e4r4;\n"
       "A;\n"},
      // The end lies on the bar line 1920: every macro's last line is empty.
      {"EndMarkerOnABarLine",
       {TrackBuilder()
            .noteOn(0, 0, 60, 100)
            .noteOn(0, 0, 64, 100)
            .noteOff(480, 0, 60)
            .noteOff(0, 0, 64)
            .control(1440, 0, 1, 0)},
       false,
       "#MACRO{dynamic};#REV;\n"
       "//=== Channel 1 =====================\n"
       "#A= o5c4r2.;\n"
       "#B= o5e4r2.;\n"
       "#A+= ;\n"
       "#B+= ;\n"
       "A;B;\n"},
  };
}

// The case name becomes the test's suffix, so it must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(EdgeCases, DocumentShape, ::testing::ValuesIn(documentCases()),
                         [](const ::testing::TestParamInfo<DocumentCase>& param) { return param.param.name; });

}  // namespace
}  // namespace midimacro
