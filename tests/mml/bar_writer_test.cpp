#include "mml/bar_writer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/convert.h"
#include "tests/mml/example_songs.h"
#include "tests/mml/writer_fixtures.h"
#include "tests/support/conversion.h"
#include "tests/support/midi_builder.h"

namespace midimacro {
namespace {

using test::TrackBuilder;

// Eighths 60, 72, 60, 84, 59, 60, then program 1 and the note 61.
TrackBuilder octaveMelody() {
  TrackBuilder track;
  for (const int note : {60, 72, 60, 84, 59, 60}) track.noteOn(0, 0, note, 100).noteOff(240, 0, note);
  track.program(0, 0, 1).noteOn(0, 0, 61, 100).noteOff(360, 0, 61);
  return track;
}

// The whole document of a song whose only notes are in MIDI channel 1.
std::string channelOneDocument(const std::vector<std::string>& barLines, std::string_view playLine,
                               bool reversedOctaves) {
  std::string text = reversedOctaves ? "#MACRO{dynamic};" : "#MACRO{dynamic};#REV;\n";
  text += "//=== Channel 1 =====================\n";
  for (const std::string& line : barLines) text += line + "\n";
  text += playLine;
  text += "\n";
  return text;
}

struct PipelineCase {
  std::string name;
  TrackBuilder track;  // channel 1 at 480 ticks per quarter
  std::string options;
  std::vector<std::string> barLines;
  std::string playLine = "A;";
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const PipelineCase& c, std::ostream* os) { *os << c.name; }

class BarLinesFromMidi : public ::testing::TestWithParam<PipelineCase> {};

TEST_P(BarLinesFromMidi, MatchByteForByte) {
  const PipelineCase& c = GetParam();
  const RunOptions options = test::optionsFrom(c.options);
  const auto text = test::documentOf(test::smfFile({c.track}, 480, 0), options);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text.value(), channelOneDocument(c.barLines, c.playLine, options.reverseOctaveShift));
}

std::vector<PipelineCase> pipelineCases() {
  // -b only lets the bend into the sub-track; the writer reads -v and -o alone.
  return {
      {"WorkedExample",
       test::workedExampleTrack(false),
       "b",
       {"#A= q8%6@5t120o5c4>c8&k50c8o4g4r4;", "#A+= r4>d4^16r8.f4&;", "#A+= f4;"}},
      {"WorkedExampleWithVelocity",
       test::workedExampleTrack(false),
       "bv",
       {"#A= q8%6@5t120v12o5c4v10>c8&k50c8v12o4g4r4;", "#A+= r4>d4^16r8.f4&;", "#A+= f4;"}},
      {"WorkedExampleWithReversedOctaves",
       test::workedExampleTrack(false),
       "bo",
       {"#A= q8%6@5t120o5c4<c8&k50c8o4g4r4;", "#A+= r4<d4^16r8.f4&;", "#A+= f4;"}},
      {"FirstEventAt4000",
       TrackBuilder().noteOn(4000, 0, 60, 100).noteOff(480, 0, 60),
       "",
       {"#A= r1;", "#A+= r1;", "#A+= r16^64^192o5c4;"}},
      // Controller 1 is dropped by the splitter but still sets the song's end.
      {"EndMarkerOnABarLine",
       TrackBuilder().noteOn(0, 0, 60, 100).noteOff(480, 0, 60).control(1440, 0, 1, 0),
       "",
       {"#A= o5c4r2.;", "#A+= ;"}},
      {"NoteSoundingAtTheEndMarker", TrackBuilder().noteOn(0, 0, 60, 100).control(480, 0, 1, 0), "", {"#A= o5c4&;"}},
      // The zero-length note 84 would change octave and, at velocity 40, write v5.
      {"ZeroLengthNoteWritesNothing",
       TrackBuilder()
           .noteOn(0, 0, 60, 100)
           .noteOff(480, 0, 60)
           .noteOn(0, 0, 84, 40)
           .noteOff(0, 0, 84)
           .noteOn(0, 0, 62, 100)
           .noteOff(480, 0, 62),
       "v",
       {"#A= v12o5c4d4;"}},
      {"OnlyAZeroLengthNote",
       TrackBuilder().noteOn(0, 0, 60, 100).noteOff(0, 0, 60).control(960, 0, 1, 0),
       "v",
       {"#A= r2;"}},
      {"OctaveChanges", octaveMelody(), "", {"#A= o5c8>c8<c8o7c8o4b8>c8q8%6@1o5c+8.;"}},
      {"OctaveChangesReversed", octaveMelody(), "o", {"#A= o5c8<c8>c8o7c8o4b8<c8q8%6@1o5c+8.;"}},
      // Every sub-track states its first velocity; 7 is v0.  Sub-track B holds
      // the note 64 that sounds against the four eighths of A.
      {"VelocityWrittenOnlyWhenItChanges",
       TrackBuilder()
           .noteOn(0, 0, 60, 100)
           .noteOn(0, 0, 64, 100)
           .noteOff(240, 0, 60)
           .noteOn(0, 0, 60, 100)
           .noteOff(240, 0, 60)
           .noteOn(0, 0, 60, 7)
           .noteOff(240, 0, 60)
           .noteOn(0, 0, 60, 7)
           .noteOff(240, 0, 60)
           .noteOff(0, 0, 64),
       "v",
       {"#A= v12o5c8c8v0c8c8;", "#B= v12o5e2;"},
       "A;B;"},
      {"PanFromLeftToRight",
       TrackBuilder()
           .control(0, 0, 10, 0)
           .noteOn(0, 0, 60, 100)
           .control(240, 0, 10, 64)
           .control(240, 0, 10, 127)
           .noteOff(240, 0, 60),
       "p",
       {"#A= @p-64o5c8&@p0c8&@p63c8;"}},
      {"CommandAfterTheNoteOnAtItsTimeGetsNoTie",
       TrackBuilder().noteOn(0, 0, 60, 100).control(0, 0, 10, 0).noteOff(480, 0, 60),
       "p",
       {"#A= @p-64o5c4;"}},
      {"LoopPoint",
       TrackBuilder()
           .noteOn(0, 0, 60, 100)
           .noteOff(480, 0, 60)
           .control(0, 0, 56, 0)
           .noteOn(0, 0, 62, 100)
           .noteOff(480, 0, 62),
       "",
       {"#A= o5c4 $ d4;"}},
      {"SecondProgramChangeWithoutPrefix",
       TrackBuilder()
           .program(0, 0, 5)
           .noteOn(0, 0, 60, 100)
           .noteOff(480, 0, 60)
           .program(0, 0, 7)
           .noteOn(0, 0, 60, 100)
           .noteOff(480, 0, 60),
       "",
       {"#A= q8%6@5o5c4@7o5c4;"}},
      {"TwoCommandsShareOneTie",
       TrackBuilder().noteOn(0, 0, 60, 100).control(240, 0, 10, 0).control(0, 0, 7, 100).noteOff(240, 0, 60),
       "pl",
       {"#A= o5c8&@p-64@v100c8;"}},
      // -3181 scales to -300.
      {"CommandAheadOfTheNoteOffAtItsTime",
       TrackBuilder()
           .noteOn(0, 0, 60, 100)
           .pitchBend(480, 0, -3181)
           .noteOff(0, 0, 60)
           .noteOn(0, 0, 62, 100)
           .noteOff(480, 0, 62),
       "b",
       {"#A= o5c4&k-300d4;"}},
      // The same pitch struck again at once must not be tied into the note
      // that ends there: "c4&k-300c4" would play one note of a half.
      {"CommandAheadOfTheNoteOffOfAPitchStruckAgain",
       TrackBuilder()
           .noteOn(0, 0, 60, 100)
           .pitchBend(480, 0, -3181)
           .noteOff(0, 0, 60)
           .noteOn(0, 0, 60, 100)
           .noteOff(480, 0, 60),
       "b",
       {"#A= o5c4k-300c4;"}},
      {"CommandOnABarLineAheadOfAPitchStruckAgain",
       TrackBuilder()
           .noteOn(0, 0, 60, 100)
           .pitchBend(1920, 0, 53)
           .control(0, 0, 10, 0)
           .noteOff(0, 0, 60)
           .noteOn(0, 0, 60, 100)
           .noteOff(480, 0, 60),
       "bp",
       {"#A= o5c1;", "#A+= k5@p-64c4;"}},
      // More commands at that time than a line's room holds.
      {"ManyCommandsAheadOfAPitchStruckAgain",
       [] {
         TrackBuilder track;
         track.noteOn(0, 0, 60, 100).control(480, 0, 10, 0);
         for (int i = 1; i < 500; ++i) track.control(0, 0, 10, 0);
         return track.noteOff(0, 0, 60).noteOn(0, 0, 60, 100).noteOff(480, 0, 60);
       }(),
       "p",
       {"#A= o5c4" +
        [] {
          std::string pans;
          for (int i = 0; i < 500; ++i) pans += "@p-64";
          return pans;
        }() +
        "c4;"}},
      // 53 scales to 5.
      {"CommandOnABarLineInsideAHeldNote",
       TrackBuilder().noteOn(0, 0, 60, 100).pitchBend(1920, 0, 53).noteOff(480, 0, 60),
       "b",
       {"#A= o5c1;", "#A+= &k5c4;"}},
      {"NoteHeldFrom0To5000",
       TrackBuilder().noteOn(0, 0, 60, 100).noteOff(5000, 0, 60),
       "",
       {"#A= o5c1&;", "#A+= c1&;", "#A+= c2^16.^128^384;"}},
  };
}

INSTANTIATE_TEST_SUITE_P(Examples, BarLinesFromMidi, ::testing::ValuesIn(pipelineCases()),
                         [](const ::testing::TestParamInfo<PipelineCase>& param) { return param.param.name; });

// The channel of the one-voice example as the splitter leaves it: the
// program change and the tempo for every sub-track, the notes and the bend in
// sub-track A.
SplitSong workedExampleChannel() {
  SplitSong song;
  CommandLog& commands = song.channels[0].commands;
  commands.push_back(Command::forChannel(0, CommandKind::kProgram, kMaxVoices, 5));
  commands.push_back(Command::forChannel(0, CommandKind::kTempo, kMaxVoices, 120));
  commands.push_back(Command::noteOn(0, 0, 60, 100));
  commands.push_back(Command::noteOff(480, 0));
  commands.push_back(Command::noteOn(480, 0, 72, 80));
  commands.push_back(Command::forChannel(720, CommandKind::kBend, kMaxVoices, 50));
  commands.push_back(Command::noteOff(960, 0));
  commands.push_back(Command::noteOn(960, 0, 55, 100));
  commands.push_back(Command::noteOff(1440, 0));
  commands.push_back(Command::noteOn(2400, 0, 62, 100));
  commands.push_back(Command::noteOff(3000, 0));
  commands.push_back(Command::noteOn(3360, 0, 65, 100));
  commands.push_back(Command::noteOff(4320, 0));
  song.channels[0].subTracksWithNotes = 1;
  song.endTime = 4320;
  return song;
}

TEST(WriteBarLine, ReportsTheEndOnlyOnTheLastLine) {
  const SplitSong song = workedExampleChannel();
  SubTrackReader reader(song, 0, 0);
  TrackWriterState state;
  const WriterOptions options;
  const std::vector<std::pair<std::string, bool>> expected = {
      {"#A= q8%6@5t120o5c4>c8&k50c8o4g4r4;\n", false},
      {"#A+= r4>d4^16r8.f4&;\n", false},
      {"#A+= f4;\n", true},
  };
  for (const auto& [line, last] : expected) {
    bool finished = !last;
    const std::string text =
        test::capturedText([&](TextOut& out) { finished = writeBarLine(out, reader, state, options); });
    EXPECT_EQ(text, line);
    EXPECT_EQ(finished, last) << line;
  }
}

// The last bar of the tick range: a macro resting up to a note there is not
// a silent bar, however close the bar line after it lies to the end of time.
TEST(WriteBarLine, RestsUpToANoteInTheLastBarOfTime) {
  constexpr std::uint32_t kLastBarLine = 4294967040;  // 2,236,962 bars; 255 ticks are left
  constexpr std::uint32_t kLastTick = 4294967295;
  SplitSong song;
  CommandLog& commands = song.channels[0].commands;
  commands.push_back(Command::noteOn(kLastBarLine + 120, 0, 60, 100));
  commands.push_back(Command::noteOff(kLastTick, 0));
  song.channels[0].subTracksWithNotes = 1;
  song.endTime = kLastTick;
  SubTrackReader reader(song, 0, 0);
  TrackWriterState state;
  state.writtenUntil = kLastBarLine;
  state.firstLineWritten = true;
  state.resuming = true;
  state.resumeAt = *reader.next();
  const std::string text =
      test::capturedText([&](TextOut& out) { EXPECT_TRUE(writeBarLine(out, reader, state, WriterOptions{})); });
  EXPECT_EQ(text.substr(0, 11), "#A+= r16o5c") << text;
  EXPECT_EQ(state.writtenUntil, kLastTick);
}

}  // namespace
}  // namespace midimacro
