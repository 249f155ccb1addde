// --help, --version and "-" for the standard streams.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/command_line.h"
#include "app/messages.h"
#include "core/messages.h"
#include "midi/messages.h"
#include "tests/cli/program_output.h"
#include "tests/support/run_program.h"

namespace midimacro {
namespace {

const std::string kDemo = std::string(MIDIMACRO_SOURCE_DIR) + "/examples/demo.mid";

// Binary mode keeps the MIDI bytes unchanged, and a file that can't be opened gives an empty
// string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The whole text is pinned literally with the usage lines, in driver_test.
std::string helpFor(const std::string& program) { return helpText(program); }

TEST(UnixConventions, HelpAndVersionGoToStandardOutput) {
  struct Case {
    // The program comes first; args[1] labels failures, so each case needs at least two entries.
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{kBinary, "--help"}, helpFor(kBinary)},
      {{kBinary, "-v", "--help", "song.mid"}, helpFor(kBinary)},
      {{kBinary, "--help", "-q", "0"}, helpFor(kBinary)},  // acts at once, like a bad -q
      {{kBinary, "--version"}, "midimacro " MIDIMACRO_VERSION "\n"},
  };
  for (const Case& c : cases) {
    const auto result = test::runProgram(c.args);
    EXPECT_EQ(result.exitStatus, 0) << c.args[1];
    EXPECT_EQ(result.out, c.out) << c.args[1];
    EXPECT_EQ(result.err, "") << c.args[1];
  }
}

// Arguments act in the order given: here -q 0 is refused before --help is reached, while the table
// above has them the other way round and exits with 0.
TEST(UnixConventions, BadQuantizeBeforeHelpStillFails) {
  const auto result = test::runProgram({kBinary, "-q", "0", "--help"});
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, std::string(messages::kQuantizeRange) + "\n\n");
}

TEST(UnixConventions, HelpOnFullOutputIsAWriteError) {
  // The second argument is the child's standard input, the third where its standard output goes.
  // On Linux, /dev/full fails every write with "no space left", so lost help text must show in the
  // exit status.
  const auto result = test::runProgram({kBinary, "--help"}, "", "/dev/full");
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(result.err, std::string(messages::kStdoutWriteError) + "\n");
}

TEST(UnixConventions, UnknownLongOptionIsReportedAndSkipped) {
  const auto result = test::runProgram({kBinary, "--nonsense", kDemo});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.err.find("--nonsense"), std::string::npos);
  // Skipping the option must leave the conversion as it is without it.
  EXPECT_EQ(result.out, test::runProgram({kBinary, kDemo}).out);
}

TEST(UnixConventions, DashMeansTheStandardStreams) {
  const std::string expected = test::runProgram({kBinary, "-v", kDemo}).out;
  // If this run gave nothing, the comparisons below could pass on empty output.
  ASSERT_FALSE(expected.empty());
  const std::string midi = readFile(kDemo);

  const auto fromStdin = test::runProgram({kBinary, "-v", "-"}, midi);
  EXPECT_EQ(fromStdin.exitStatus, 0);
  EXPECT_EQ(fromStdin.out, expected);

  // The first "-" is the input and the second the output; -v counts even after both.
  const auto bothStreams = test::runProgram({kBinary, "-", "-", "-v"}, midi);
  EXPECT_EQ(bothStreams.exitStatus, 0);
  EXPECT_EQ(bothStreams.out, expected);

  const auto toStdout = test::runProgram({kBinary, kDemo, "-", "-v"});
  EXPECT_EQ(toStdout.exitStatus, 0);
  EXPECT_EQ(toStdout.out, expected);
  // Taking "-" for an ordinary name would have left a file called that in the working directory.
  EXPECT_FALSE(std::filesystem::exists("-"));
}

TEST(UnixConventions, DashOutputOnFullDeviceReportsStandardOutput) {
  const auto result = test::runProgram({kBinary, kDemo, "-"}, "", "/dev/full");
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(result.err, std::string(messages::kStdoutWriteError) + "\n");
}

// The reader refuses empty input with status 1, unlike the 255 of a bad option value or a failed
// write, and prints no partial document.
TEST(UnixConventions, EmptyStandardInputIsNotAMidiFile) {
  const auto result = test::runProgram({kBinary, "-"}, "");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, std::string(messages::kHeaderChunkIllegal) + "\n");
}

}  // namespace
}  // namespace midimacro
