// Every text the program shows a person, pinned letter for letter in one
// table and seen through the real program: the usage and help texts, each
// refusal, each reader line and the lines of --report.  Other tests may take
// texts from the program's constants; this one holds the constants to what
// people and scripts see.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/damaged_files.h"
#include "tests/support/midi_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"

namespace midimacro {
namespace {

namespace fs = std::filesystem;
using test::ByteVector;
using test::TrackBuilder;

const std::string kBinary = MIDIMACRO_BINARY;

const std::string kUsage = "usage: " + kBinary +
                           " [option] input.mid [output.mml]\n"
                           "\n"
                           "-v   : enable velocity\n"
                           "-e   : enable expression\n"
                           "-l   : enable level change\n"
                           "-b   : enable pitch bend\n"
                           "-p   : enable panpot\n"
                           "-o   : reverse octave shift\n"
                           "-h   : disable hold\n"
                           "-q n : enable quantize (n requires mml length 1 ~ 192)\n";

const std::string kHelp = kUsage +
                          "-m   : accepted, no effect\n"
                          "-    : as input.mid, standard input; as output.mml, standard output\n"
                          "\n"
                          "--voices n  : start every channel with n voices (1 ~ 26)\n"
                          "--retrigger : a note struck again ends the one still held\n"
                          "--report    : summary of the conversion on standard error\n"
                          "--render    : read input.mml (an MML document), write output.mid that plays it\n"
                          "--help      : show this text (-h is not help: it disables the hold pedal)\n"
                          "--version   : show the version\n";

class Texts : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.made()); }

  std::string write(const std::string& name, const ByteVector& bytes) const {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  const test::ScratchDirectory scratch_{"midimacro-texts"};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(Texts, EveryTextAsPeopleSeeIt) {
  const std::string song = write("song.mid", test::smfFile({TrackBuilder().noteOn(0, 0, 60, 100).noteOff(480, 0, 60)}));
  const std::string rounded =
      write("rounded.mid", test::smfFile({TrackBuilder().tempo(0, 465200).noteOn(0, 0, 60, 100).noteOff(480, 0, 60)}));
  const std::string smpte =
      write("frames.mid", test::smfFile({TrackBuilder().noteOn(0, 3, 60, 100).noteOff(1000, 3, 60)}, 0xE728));
  const std::string tempoOnly =
      write("tempo.mid", test::smfFile({TrackBuilder().tempo(0, 600000).program(1921, 0, 3)}));
  const std::string refused = "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n#A= o5c0;\nA;\n";
  const std::string badDocument = write("bad.mml", ByteVector(refused.begin(), refused.end()));
  fs::create_directory(dir_ / "folder.mid");
  const std::string missingDirectory = (dir_ / "no-such-folder" / "out.mml").string();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
    std::string stdoutPath = {};
  };
  const Case cases[] = {
      {"usage without file names", {kBinary}, "", kUsage, 0},
      {"help", {kBinary, "--help"}, kHelp, "", 0},
      {"version", {kBinary, "--version"}, "midimacro " MIDIMACRO_VERSION "\n", "", 0},
      {"-q out of range, an empty line after it",
       {kBinary, "-q", "0", song},
       "",
       "error: -q[n] / n requires 1 ~ 192\n\n",
       255},
      {"--voices out of range", {kBinary, "--voices=0", song}, "", "error: --voices n requires 1 ~ 26\n", 255},
      {"input missing", {kBinary, (dir_ / "missing.mid").string()}, "", "File open error, abort...\n", 255},
      {"input unreadable", {kBinary, (dir_ / "folder.mid").string()}, "", "File read error, abort...\n", 255},
      {"output in a missing folder",
       {kBinary, song, missingDirectory},
       "",
       "File " + missingDirectory + " open error.\n",
       255},
      {"output failing to write", {kBinary, song, "/dev/full"}, "", "File /dev/full write error.\n", 255},
      {"standard output failing to write", {kBinary, song}, "", "Output write error.\n", 255, "/dev/full"},
      {"output is the input",
       {kBinary, song, song},
       "",
       "File " + song + " is the input file, not overwritten.\n",
       255},
      {"report of a song with notes",
       {kBinary, "--report", "-q", "16", song, "/dev/null"},
       "",
       "report: 1 bars; tempo: 0 events\n"
       "report: channel 1: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"
       "report: channel 1: kept 1 of 1 note starts (100.0 %), moved 0, cut short 0, lost 0\n",
       0},
      {"report of a song counted in frames",
       {kBinary, "--report", smpte, "/dev/null"},
       "",
       "report: 1 bars; tempo: 1 events, written in channel 4\n"
       "report: SMPTE time: 25 frames per second, 40 ticks per frame, read at 960 ticks per second\n"
       "report: channel 4: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"
       "report: channel 4: kept 1 of 1 note starts (100.0 %), moved 0, cut short 0, lost 0\n",
       0},
      {"an MML document refused by --render",
       {kBinary, "--render", badDocument, "/dev/null"},
       "",
       "MML line 3, column 8: length 0 is no note length (a divisor of 1920)\n",
       1},
      {"report of a tempo written rounded",
       {kBinary, "--report", rounded, "/dev/null"},
       "",
       "report: 1 bars; tempo: 1 events, written in channel 1\n"
       "report: tempo 128.98 written as t128 (0.8 % slower)\n"
       "report: channel 1: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"
       "report: channel 1: kept 1 of 1 note starts (100.0 %), moved 0, cut short 0, lost 0\n",
       0},
      {"report of tempo without notes",
       {kBinary, "--report", tempoOnly, "/dev/null"},
       "",
       "report: 2 bars; tempo: 1 events, not written (no channel has notes)\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = test::runProgram(c.args, {}, c.stdoutPath);
    EXPECT_EQ(result.exitStatus, c.status);
    if (c.stdoutPath.empty()) {
      EXPECT_EQ(result.out, c.out);
    }
    EXPECT_EQ(result.err, c.err);
  }
}

// Each of the reader's lines, met through a damaged file of the shared table.
TEST_F(Texts, EveryReaderLine) {
  const std::set<std::string> lines = {
      "KORVA: HeaderChunk Illegal, abort...",       "KORVA: HeaderChunk Length Illegal, abort...",
      "KORVA: HeaderChunk Too Short, abort...",     "KORVA: Division Illegal, abort...",
      "KORVA: TrackChunk Illegal, abort...",        "KORVA: TrackChunk Too Short, abort...",
      "KORVA: TrackChunk Length Illegal, abort...", "KORVA: TrackData Too Short, abort...",
      "KORVA: Running Status Illegal, abort...",
  };
  std::set<std::string> seen;
  for (const test::DamagedFile& file : test::damagedFiles()) {
    if (!seen.insert(std::string(file.message)).second) continue;
    SCOPED_TRACE(file.name);
    const auto result = test::runProgram({kBinary, "-"}, std::string(file.bytes.begin(), file.bytes.end()));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(lines.count(result.err.substr(0, result.err.size() - 1)), 1U) << result.err;
    EXPECT_EQ(result.err.back(), '\n');
  }
  EXPECT_EQ(seen.size(), lines.size()) << "the damaged-file table no longer meets every reader line";
}

}  // namespace
}  // namespace midimacro
