// --render through the real program: the listen-back workflow, standard
// input and output, and every refusal as one line with exit status 1 and no
// output written.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/renderer.h"
#include "tests/support/run_program.h"

namespace midimacro {
namespace {

namespace fs = std::filesystem;

const std::string kBinary = MIDIMACRO_BINARY;
const std::string kDemo = std::string(MIDIMACRO_SOURCE_DIR) + "/examples/demo.mid";

class Render : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "midimacro-render-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  [[nodiscard]] std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
  }
  [[nodiscard]] static std::string contentOf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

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
  const auto expected = renderMml(document);
  ASSERT_TRUE(expected.ok()) << expected.error();
  EXPECT_EQ(contentOf(path("heard.mid")), bytesOf(expected.value()));
  const auto again = test::runProgram({kBinary, path("heard.mid")});
  EXPECT_EQ(again.exitStatus, 0);
  EXPECT_EQ(again.out, document);
}

TEST_F(Render, StandardInputAndOutput) {
  const std::string document = test::runProgram({kBinary, "-vb", kDemo}).out;
  const auto expected = renderMml(document);
  ASSERT_TRUE(expected.ok()) << expected.error();
  for (const std::vector<std::string>& args : {std::vector<std::string>{kBinary, "--render", "-"},
                                               std::vector<std::string>{kBinary, "--render", "-", "-"},
                                               std::vector<std::string>{kBinary, "-", "--render"}}) {
    const auto result = test::runProgram(args, document);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, bytesOf(expected.value()));
    EXPECT_EQ(result.err, "");
  }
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
  const Case cases[] = {
      {"an unknown command", top + "#A= o5c4x4;\nA;\n", "MML line 3, column 9: unknown command \"x\""},
      {"length 0", top + "#A= o5c0;\nA;\n", "MML line 3, column 8: length 0 is no note length (a divisor of 1920)"},
      {"an unterminated line", top + "#A= o5c4\nA;\n", "MML line 3, column 9: macro line not ended by \";\""},
      {"an octave out of range", top + "#A= o11c4;\nA;\n", "MML line 3, column 6: octave 11 out of range (0 to 10)"},
      {"a line of a macro never defined", top + "#A= o5c4;\n#B+= r4;\nA;\n",
       "MML line 4, column 1: macro B extended before it is defined"},
      {"a note past MIDI's 127, which the converter writes for note bytes past 127", top + "#A= o10a4;\nA;\n",
       "MML line 3, column 8: note 129 out of range (0 to 127)"},
      {"a document that stops inside a block", top + "#A= o5c4;\n", "MML line 4, column 1: channel block without a play line"},
      {"a MIDI file", std::string("MThd\0\0\0\6\0\1\0\0\1\xE0", 14),
       "MML line 1, column 1: the document does not start with \"#MACRO{dynamic};\""},
      {"nothing at all", "", "MML line 1, column 1: the document does not start with \"#MACRO{dynamic};\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = write("in.mml", c.text);
    const std::string kept = write("kept.mid", "an earlier file");
    const auto toFile = test::runProgram({kBinary, "--render", input, kept});
    EXPECT_EQ(toFile.exitStatus, 1);
    EXPECT_EQ(toFile.err, c.error + "\n");
    EXPECT_EQ(contentOf(kept), "an earlier file");
    const auto toNewFile = test::runProgram({kBinary, "--render", input, path("new.mid")});
    EXPECT_EQ(toNewFile.exitStatus, 1);
    EXPECT_FALSE(fs::exists(path("new.mid")));
    const auto toStandardOutput = test::runProgram({kBinary, "--render", "-"}, c.text);
    EXPECT_EQ(toStandardOutput.exitStatus, 1);
    EXPECT_EQ(toStandardOutput.out, "");
  }
}

// The output is delivered as the MML is: never over the input, and a missing
// input is the same open error.
TEST_F(Render, FileSafety) {
  const std::string document = write("song.mml", test::runProgram({kBinary, kDemo}).out);
  const auto overInput = test::runProgram({kBinary, "--render", document, document});
  EXPECT_EQ(overInput.exitStatus, 255);
  EXPECT_EQ(overInput.err, "File " + document + " is the input file, not overwritten.\n");
  EXPECT_EQ(contentOf(document), test::runProgram({kBinary, kDemo}).out);
  const auto missing = test::runProgram({kBinary, "--render", path("missing.mml"), path("out.mid")});
  EXPECT_EQ(missing.exitStatus, 255);
  EXPECT_EQ(missing.err, "File open error, abort...\n");
  EXPECT_FALSE(fs::exists(path("out.mid")));
}

}  // namespace
}  // namespace midimacro
