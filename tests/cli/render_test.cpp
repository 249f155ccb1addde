// --render through the real program: the listen-back workflow, standard
// input and output, and every refusal as one line with exit status 1 and no
// output written.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "render/renderer.h"
#include "tests/cli/program_output.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"

namespace midimacro {
namespace {

namespace fs = std::filesystem;

// The path comes from the source tree named when the tests are built. The demo there is shared by
// these tests, so they pass it only as an input and put what they write under the fixture's
// scratch directory.
const std::string kDemo = std::string(MIDIMACRO_SOURCE_DIR) + "/examples/demo.mid";

// GoogleTest builds a new fixture object for each test, so each one gets its own scratch
// directory, and names such as song.mml or heard.mid in one test never meet those of another.
class Render : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to use paths
  // in a directory that could not be made.
  void SetUp() override { ASSERT_TRUE(dir_.made()); }

  [[nodiscard]] std::string path(const std::string& name) const { return dir_ / name; }
  // The stream is a temporary: it is flushed and closed at the end of its statement, before the
  // path is returned, so a program started on that path sees the whole text. Binary mode keeps CR
  // LF as given, and NUL bytes inside the string are written too. An existing file is truncated,
  // which lets a test reuse one name for case after case.
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
  }
  // A file that cannot be opened reads as an empty string, so a comparison of contents means
  // something only next to a check that the program succeeded.
  [[nodiscard]] static std::string contentOf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  const test::ScratchDirectory dir_{"midimacro-render"};
};

// Brings the library's bytes to the type in which file contents and captured output are held, so
// that they compare byte for byte, with zero bytes and values above 127 kept.
std::string bytesOf(const std::vector<std::uint8_t>& midi) { return {midi.begin(), midi.end()}; }

// midimacro song.mid song.mml && midimacro --render song.mml heard.mid: the
// file is the one the library renders, and the demo comes back from it.
TEST_F(Render, ListenBackWorkflow) {
  ASSERT_EQ(test::runProgram({kBinary, kDemo, path("song.mml")}).exitStatus, 0);
  const auto rendered = test::runProgram({kBinary, "--render", path("song.mml"), path("heard.mid")});
  EXPECT_EQ(rendered.exitStatus, 0);
  EXPECT_EQ(rendered.out, "");
  EXPECT_EQ(rendered.err, "");
  const std::string document = contentOf(path("song.mml"));
  // Renders the same text inside the test process. The file must match it exactly: a rendered file
  // gets no extra line end, unlike the text that the command line prints.
  const auto expected = renderMml(document);
  ASSERT_TRUE(expected.ok()) << expected.error();
  EXPECT_EQ(contentOf(path("heard.mid")), bytesOf(expected.value()));
  // This run writes to standard output while the first one wrote to a file, so equal text shows
  // both that the round trip changes nothing and that the two ways of delivery agree.
  const auto again = test::runProgram({kBinary, path("heard.mid")});
  EXPECT_EQ(again.exitStatus, 0);
  EXPECT_EQ(again.out, document);
}

TEST_F(Render, StandardInputAndOutput) {
  // The captured text, final line end included, is used unchanged for both the library and the
  // program's standard input.
  const std::string document = test::runProgram({kBinary, "-vb", kDemo}).out;
  const auto expected = renderMml(document);
  ASSERT_TRUE(expected.ok()) << expected.error();
  // Three spellings of one request: the output left out, the output named as -, and the option
  // placed after the input. All must give the same bytes.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{kBinary, "--render", "-"}, std::vector<std::string>{kBinary, "--render", "-", "-"},
        std::vector<std::string>{kBinary, "-", "--render"}}) {
    const auto result = test::runProgram(args, document);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, bytesOf(expected.value()));
    EXPECT_EQ(result.err, "");
  }
}

// A document edited by hand (CR LF, spaces, a default length, comments)
// renders the file of the writer's own spelling.
TEST_F(Render, HandEditedDocument) {
  const std::string written = write("song.mml", test::runProgram({kBinary, kDemo}).out);
  // A quarter note is 480 ticks. The d shows how the spellings meet: d2& gives 960 and the tie
  // carries over the end of the macro line; under l8, d^8 adds 240 + 240, so one note of 1440
  // ticks sounds. The next c^8 is 240 + 240 = 480, a plain quarter.
  const std::string edited = write("edited.mml",
                                   "// the demo, edited\r\n#MACRO{dynamic};#REV;\r\n"
                                   "//=== Channel 1 =====================\r\n"
                                   "#A= t132 q8%6 @80 o6 e g a2 ; // l is 4 until set\r\n"
                                   "#A+= g e d2& ;\r\n#A+= l8 d^8 c^8 l4 d e ;\r\n#A+= c1;\r\nA;\r\n\r\n"
                                   "//=== Channel 2 =====================\r\n"
                                   "#A= q8%6@4 o5c1;\r\n#B= q8%6@4 o5e1;\r\n#C= q8 %6 @4 o5g1;\r\n"
                                   "#A+= o4a1;\r\n#B+= c1;\r\n#C+= f1;\r\n"
                                   "#A+= b1;\r\n#B+= d1;\r\n#C+= g1;\r\n"
                                   "#A+= g1;\r\n#B+= c1;\r\n#C+= e1;\r\n"
                                   "A; B; C;\r\n");
  ASSERT_EQ(test::runProgram({kBinary, "--render", written, path("written.mid")}).exitStatus, 0);
  const auto rendered = test::runProgram({kBinary, "--render", edited, path("edited.mid")});
  EXPECT_EQ(rendered.exitStatus, 0);
  EXPECT_EQ(rendered.err, "");
  // Equal bytes mean that line ends, spacing, comments and the choice between l and written
  // lengths leave no trace in the rendered file.
  EXPECT_EQ(contentOf(path("edited.mid")), contentOf(path("written.mid")));
}

// The demo as a musician edits it: upper case, its repeated bars as a loop,
// a gate, and the chords' highest voice muted by leaving it out of the play
// line, against the same written out by hand.
TEST_F(Render, MusiciansEdits) {
  const std::string edited = write("edited.mml",
                                   "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n"
                                   "#A= T132 Q8%6 @80 O6 Q7 E4 G4 A2;\n#A+= [C4]4;\nA;\n"
                                   "//=== Channel 2 =====================\n"
                                   "#A= q8%6@4 o5c1;\n#B= q8%6@4 o5e1;\n#C= q8%6@4 o5g1;\n"
                                   "#A+= [o4a2]2;\n#B+= [c2]2;\n#C+= [f2]2;\nB;A;\n");
  // The gate q7 sounds seven eighths of each note. A quarter of 480 ticks sounds for 420, written
  // here as 8.. (240 + 120 + 60), and r32 fills the other 60. The half note sounds for 840 of 960,
  // which is 4.. and r16. The gate set in the first line still holds for the looped notes of the
  // next one.
  const std::string plain = write("plain.mml",
                                  "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n"
                                  "#A= t132q8%6@80o6e8..r32g8..r32a4..r16;\n#A+= c8..r32c8..r32c8..r32c8..r32;\nA;\n"
                                  "//=== Channel 2 =====================\n"
                                  "#A= q8%6@4o5c1;\n#B= q8%6@4o5e1;\n#A+= o4a2a2;\n#B+= c2c2;\nA;B;\n");
  ASSERT_EQ(test::runProgram({kBinary, "--render", plain, path("plain.mid")}).exitStatus, 0);
  const auto rendered = test::runProgram({kBinary, "--render", edited, path("edited.mid")});
  EXPECT_EQ(rendered.exitStatus, 0);
  EXPECT_EQ(rendered.err, "");
  // The edited text defines C but does not play it, and plays B before A. The match therefore also
  // shows that an unplayed macro adds nothing to the file and that the order in the play line does
  // not change it.
  EXPECT_EQ(contentOf(path("edited.mid")), contentOf(path("plain.mid")));
}

// Each refusal: one line that names the place, status 1, nothing written, an
// existing output left as it was.
TEST_F(Render, RefusesMalformedDocuments) {
  const std::string top = "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n";
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  // Lines and columns count from 1. In "#A= o5c4x4;" the x is the ninth character, hence column 9.
  // A bad number is reported where its digits start: for o11 that is column 6, not the o in column
  // 5. Note 129 is octave 10 times 12 plus 9 for a. The MIDI case gives its length, 14, because
  // its zero bytes would otherwise end the string after "MThd".
  const Case cases[] = {
      {"an unknown command", top + "#A= o5c4x4;\nA;\n",
       "MML line 3, column 9: \"x\" is not an MML command (notes a-g, r, o, <, >, l, t, v, @, @v, @p, k, q, %, $, &, "
       "^)"},
      {"length 0", top + "#A= o5c0;\nA;\n",
       "MML line 3, column 8: expected a note length that divides 1920 (1, 2, 3, 4, 6, 8, 12, 16, ...), found 0"},
      {"an unterminated line, CR LF",
       "#MACRO{dynamic};#REV;\r\n//=== Channel 1 =====================\r\n#A= o5c4\r\nA;\r\n",
       "MML line 3, column 9: expected \";\" to end the macro line, found the end of the line"},
      {"an octave out of range", top + "#A= o11c4;\nA;\n", "MML line 3, column 6: octave 11 out of range (0 to 10)"},
      {"a line of a macro never defined", top + "#A= o5c4;\n#B+= r4;\nA;\n",
       "MML line 4, column 1: expected \"#B=\" to start macro B, found \"#B+=\" first"},
      {"a note past MIDI's 127, which the converter writes for note bytes past 127", top + "#A= o10a4;\nA;\n",
       "MML line 3, column 8: note 129 out of range (0 to 127)"},
      {"a document that stops inside a block", top + "#A= o5c4;\n",
       "MML line 4, column 1: expected the play line \"A;\" to end the block of channel 1, found the end of the "
       "document"},
      {"a gate past q8", top + "#A= o5 q9 c4;\nA;\n", "MML line 3, column 9: gate 9 out of range (1 to 8)"},
      {"a loop left open at the end of its line", top + "#A= o5 [c4 d4;\n#A+= e4]2;\nA;\n",
       "MML line 3, column 14: expected \"]\" to close the \"[\" of column 8 (a loop stays within its line), found "
       "\";\""},
      {"a play line naming a macro the block lacks", top + "#A= o5c4;\nA;B;\n",
       "MML line 4, column 3: expected a macro of the block of channel 1 in the play line, found \"B\", which the "
       "block does not define"},
      {"a MIDI file", std::string("MThd\0\0\0\6\0\1\0\0\1\xE0", 14),
       "MML line 1, column 1: expected \"#MACRO{dynamic};\" to start the document, found \"MThd\""},
      {"nothing at all", "",
       "MML line 1, column 1: expected \"#MACRO{dynamic};\" to start the document, found the end of the document"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = write("in.mml", c.text);
    // Rewritten for each case, so damage done in one does not spill into the next. The text is
    // neither MIDI nor MML, the contents that a render declines to overwrite with status 255, so
    // status 1 points to the document itself.
    const std::string kept = write("kept.mid", "an earlier file");
    const auto toFile = test::runProgram({kBinary, "--render", input, kept});
    EXPECT_EQ(toFile.exitStatus, 1);
    EXPECT_EQ(toFile.err, c.error + "\n");
    EXPECT_EQ(contentOf(kept), "an earlier file");
    // The same refusal with no file in place: the output must not even be created empty.
    const auto toNewFile = test::runProgram({kBinary, "--render", input, path("new.mid")});
    EXPECT_EQ(toNewFile.exitStatus, 1);
    EXPECT_FALSE(fs::exists(path("new.mid")));
    // Bytes already sent to standard output cannot be taken back, so nothing may be printed before
    // the whole document has been accepted.
    const auto toStandardOutput = test::runProgram({kBinary, "--render", "-"}, c.text);
    EXPECT_EQ(toStandardOutput.exitStatus, 1);
    EXPECT_EQ(toStandardOutput.out, "");
  }
}

// The output is delivered as the MML is: never over the input, and a missing
// input is the same open error.
TEST_F(Render, FileSafety) {
  const std::string document = write("song.mml", test::runProgram({kBinary, kDemo}).out);
  // Trouble with the files themselves ends with status 255, apart from the 1 of a document that is
  // refused.
  const auto overInput = test::runProgram({kBinary, "--render", document, document});
  EXPECT_EQ(overInput.exitStatus, 255);
  EXPECT_EQ(overInput.err, "File " + document + " is the input file, not overwritten.\n");
  // The demo is converted again for the comparison, so the check does not lean on the file under
  // test.
  EXPECT_EQ(contentOf(document), test::runProgram({kBinary, kDemo}).out);
  const auto missing = test::runProgram({kBinary, "--render", path("missing.mml"), path("out.mid")});
  EXPECT_EQ(missing.exitStatus, 255);
  EXPECT_EQ(missing.err, "File open error, abort...\n");
  EXPECT_FALSE(fs::exists(path("out.mid")));
}

// What any MIDI tool sees in a rendered file: midicsv (Debian's) lists the
// messages of each track.  Only the lines that carry music are compared.
TEST_F(Render, MidicsvReadsWhatTheDocumentPlays) {
  // The shell answers with a nonzero status when it finds no such command, and the test is then
  // skipped rather than failed.
  if (std::system("command -v midicsv > /dev/null 2>&1") != 0) GTEST_SKIP() << "midicsv is not installed";
  struct Case {
    const char* what;
    std::string document;
    std::vector<std::string> rows;  // as midicsv prints them
  };
  // A row is track, tick, event, then usually the channel counted from 0. Tempo is microseconds
  // per quarter: 60000000 / 132 gives 454545 with the fraction dropped, and 150 gives 400000. Note
  // 76 is o6 e, 6 * 12 + 4. In the second case v12 becomes velocity 96 and v8 becomes 64, eight
  // per step, and @p-20 becomes pan 44, 64 - 20. Macros of one block share a channel but have a
  // track each, and what acts on the whole channel appears in the first track only.
  const Case cases[] = {
      {"the demo: its notes at its times, tempo 132, programs 80 and 4",
       test::runProgram({kBinary, kDemo}).out,
       {
           "1, 0, Tempo, 454545",
           "1, 0, Program_c, 0, 80",
           "1, 0, Note_on_c, 0, 76, 100",
           "1, 480, Note_off_c, 0, 76, 0",
           "1, 480, Note_on_c, 0, 79, 100",
           "1, 960, Note_off_c, 0, 79, 0",
           "1, 960, Note_on_c, 0, 81, 100",
           "1, 1920, Note_off_c, 0, 81, 0",
           "1, 1920, Note_on_c, 0, 79, 100",
           "1, 2400, Note_off_c, 0, 79, 0",
           "1, 2400, Note_on_c, 0, 76, 100",
           "1, 2880, Note_off_c, 0, 76, 0",
           "1, 2880, Note_on_c, 0, 74, 100",
           "1, 4320, Note_off_c, 0, 74, 0",
           "1, 4320, Note_on_c, 0, 72, 100",
           "1, 4800, Note_off_c, 0, 72, 0",
           "1, 4800, Note_on_c, 0, 74, 100",
           "1, 5280, Note_off_c, 0, 74, 0",
           "1, 5280, Note_on_c, 0, 76, 100",
           "1, 5760, Note_off_c, 0, 76, 0",
           "1, 5760, Note_on_c, 0, 72, 100",
           "1, 7680, Note_off_c, 0, 72, 0",
           "1, 7680, Control_c, 0, 123, 0",
           "2, 0, Program_c, 1, 4",
           "2, 0, Note_on_c, 1, 60, 100",
           "2, 1920, Note_off_c, 1, 60, 0",
           "2, 1920, Note_on_c, 1, 57, 100",
           "2, 3840, Note_off_c, 1, 57, 0",
           "2, 3840, Note_on_c, 1, 59, 100",
           "2, 5760, Note_off_c, 1, 59, 0",
           "2, 5760, Note_on_c, 1, 55, 100",
           "2, 7680, Note_off_c, 1, 55, 0",
           "2, 7680, Control_c, 1, 123, 0",
           "3, 0, Note_on_c, 1, 64, 100",
           "3, 1920, Note_off_c, 1, 64, 0",
           "3, 1920, Note_on_c, 1, 60, 100",
           "3, 3840, Note_off_c, 1, 60, 0",
           "3, 3840, Note_on_c, 1, 62, 100",
           "3, 5760, Note_off_c, 1, 62, 0",
           "3, 5760, Note_on_c, 1, 60, 100",
           "3, 7680, Note_off_c, 1, 60, 0",
           "4, 0, Note_on_c, 1, 67, 100",
           "4, 1920, Note_off_c, 1, 67, 0",
           "4, 1920, Note_on_c, 1, 65, 100",
           "4, 3840, Note_off_c, 1, 65, 0",
           "4, 3840, Note_on_c, 1, 67, 100",
           "4, 5760, Note_off_c, 1, 67, 0",
           "4, 5760, Note_on_c, 1, 64, 100",
           "4, 7680, Note_off_c, 1, 64, 0",
       }},
      {"velocity, volume and pan shown in the first macro only, a bend, the loop point",
       "#MACRO{dynamic};#REV;\n//=== Channel 3 =====================\n"
       "#A= q8%6@5t150v12@v100@p-20o5c4k50d4 $ e2;\n#B= q8%6@5t150r4k50r4 $ v8o4g2;\nA;B;\n",
       {
           "1, 0, Program_c, 2, 5",        "1, 0, Tempo, 400000",           "1, 0, Control_c, 2, 55, 1",
           "1, 0, Control_c, 2, 7, 100",   "1, 0, Control_c, 2, 55, 26",    "1, 0, Control_c, 2, 55, 1",
           "1, 0, Control_c, 2, 10, 44",   "1, 0, Control_c, 2, 55, 26",    "1, 0, Note_on_c, 2, 60, 96",
           "1, 480, Note_off_c, 2, 60, 0", "1, 480, Pitch_bend_c, 2, 8722", "1, 480, Note_on_c, 2, 62, 96",
           "1, 960, Note_off_c, 2, 62, 0", "1, 960, Control_c, 2, 56, 0",   "1, 960, Marker_t, \"loop\"",
           "1, 960, Note_on_c, 2, 64, 96", "1, 1920, Note_off_c, 2, 64, 0", "1, 1920, Control_c, 2, 123, 0",
           "2, 960, Note_on_c, 2, 55, 64", "2, 1920, Note_off_c, 2, 55, 0",
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string heard = path("heard.mid");
    // The second case renders over the heard.mid of the first. That works because a file this
    // program rendered is the one kind of MIDI file a render may replace.
    ASSERT_EQ(test::runProgram({kBinary, "--render", write("song.mml", c.document), heard}).exitStatus, 0);
    // The path reaches the script as $0 instead of being pasted into its text, so it needs no
    // escaping.
    const auto listing = test::runProgram({"/bin/sh", "-c", "midicsv \"$0\"", heard});
    ASSERT_EQ(listing.exitStatus, 0) << listing.err;
    std::vector<std::string> music;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) {
      // Matching "_track" drops both the start and the end row of a track. Rows not named here are
      // kept, so an event that nobody expected still fails the comparison.
      const bool bookkeeping = line.find("Header") != std::string::npos || line.find("_track") != std::string::npos ||
                               line.find("Title_t") != std::string::npos ||
                               line.find("End_of_file") != std::string::npos;
      if (!bookkeeping) music.push_back(line);
    }
    // Every rendered file opens with the program's mark, which tells it apart from a song.
    std::vector<std::string> expected = {
        "1, 0, Sequencer_specific, 10, 125, 109, 105, 100, 105, 109, 97, 99, 114, 111"};
    // The mark comes before the rows of the case because the comparison is ordered: a missing,
    // extra or misplaced row fails it.
    expected.insert(expected.end(), c.rows.begin(), c.rows.end());
    EXPECT_EQ(music, expected);
  }
}

}  // namespace
}  // namespace midimacro
