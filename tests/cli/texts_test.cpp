// Every text the program shows a person, pinned letter for letter in one
// table and seen through the real program: the usage and help texts, each
// refusal, each reader line and the lines of --report.  Other tests may take
// texts from the program's constants; this one holds the constants to what
// people and scripts see.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/program_output.h"
#include "tests/support/damaged_files.h"
#include "tests/support/midi_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/sanitizer.h"
#include "tests/support/scratch_directory.h"

namespace midimacro {
namespace {

namespace fs = std::filesystem;
using test::ByteVector;
using test::TrackBuilder;

// Expected in two rows of the table below, both times on standard error: with exit status 0 when
// the program is run with no arguments, and with 255 when --out-dir gets no input. The first line
// carries the path the program was started by, so the text is built from kBinary and is not a
// plain literal.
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

// The help text opens with the whole usage text, so a changed usage line has to be changed just
// once here. It is built from kUsage during static initialization and must stay below it in this
// file. Unlike the usage text, it is expected on standard output.
const std::string kHelp =
    kUsage +
    "-m   : accepted, no effect\n"
    "-    : as input.mid, standard input; as output.mml, standard output\n"
    "\n"
    "--voices n      : start every channel with n voices (1 ~ 26)\n"
    "--retrigger     : a note struck again ends the one still held\n"
    "--report[=json] : summary of the conversion on standard error, or as JSON (with --out-dir in DIR/report.jsonl)\n"
    "--render        : read input.mml (an MML document), write output.mid that plays it\n"
    "--out-dir DIR   : convert every file named, and the songs in every folder named, into DIR\n"
    "--jobs n        : with --out-dir, n conversions at once (1 ~ 1024; the CPUs by default)\n"
    "--update        : with --out-dir, skip an output made from the same input with the same options\n"
    "--help          : show this text (-h is not help: it disables the hold pedal)\n"
    "--version       : show the version\n";

// Gives each test its own scratch directory, since googletest builds a new fixture object for
// every test. Two tests can therefore both write a song.mid without meeting each other's files,
// and OutOfMemory can count what is left in its directory.
class Texts : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on to
  // write files without a directory to hold them.
  void SetUp() override { ASSERT_TRUE(scratch_.made()); }

  // Returns the full path, ready to be passed as an argument. The name may hold a subfolder, as in
  // "walked/a.mid", but that folder must have been created before.
  std::string write(const std::string& name, const ByteVector& bytes) const {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary and closes at the end of this statement, so the bytes are flushed
    // before a program is started on the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Must stay above dir_: members are initialized in the order they are declared, and dir_ is a
  // reference obtained from this object.
  const test::ScratchDirectory scratch_{"midimacro-texts"};
  const fs::path& dir_ = scratch_.path();
};

// All input files are made first, since the expected texts quote their paths. Then each row of the
// table is one run of the program, compared by exit status, standard error and, unless it is
// redirected, standard output.
TEST_F(Texts, EveryTextAsPeopleSeeIt) {
  // The builder's first argument is the time since the previous event and the second the channel
  // counted from 0. This is one note on channel 0, which the reports call channel 1.
  const std::string song = write("song.mid", test::smfFile({TrackBuilder().noteOn(0, 0, 60, 100).noteOff(480, 0, 60)}));
  // 465200 microseconds per quarter are 60000000 / 465200 = 128.98 beats per minute. Written as
  // t128 that loses 0.98 of 128.98, the 0.8 % slower which both the text and the JSON report must
  // show.
  const std::string rounded =
      write("rounded.mid", test::smfFile({TrackBuilder().tempo(0, 465200).noteOn(0, 0, 60, 100).noteOff(480, 0, 60)}));
  // A division with its top bit set counts in frames: 0xE7 is -25 as a signed byte, so 25 frames
  // per second, and 0x28 is 40 ticks per frame. That makes 1000 ticks per second, so the note
  // lasts one second. Channel 3 appears as channel 4 in the report, which also counts one tempo
  // event although the track holds none.
  const std::string smpte =
      write("frames.mid", test::smfFile({TrackBuilder().noteOn(0, 3, 60, 100).noteOff(1000, 3, 60)}, 0xE728));
  // On a grid of sixteenths, one note off the eighths; and two notes 7 ticks apart.
  const std::string drawn = write("drawn.mid", test::smfFile({TrackBuilder()
                                                                  .noteOn(0, 0, 60, 100)
                                                                  .noteOff(240, 0, 60)
                                                                  .noteOn(0, 0, 62, 100)
                                                                  .noteOff(120, 0, 62)
                                                                  .noteOn(0, 0, 64, 100)
                                                                  .noteOff(120, 0, 64)}));
  // The notes start at ticks 0 and 7 and both end at 480 (7 + 473, then 0 more). With a bar of
  // 1920 ticks, even -q 192 has steps of 10 ticks, so the second start is off the grid: one note
  // of two, the 50 % in the report. The notes overlap, and the report expects two macros, where
  // the three notes of drawn.mid, one after another, take one.
  const std::string played =
      write("played.mid",
            test::smfFile(
                {TrackBuilder().noteOn(0, 0, 60, 100).noteOn(7, 0, 64, 100).noteOff(473, 0, 60).noteOff(0, 0, 64)}));
  // The program change comes at tick 1921, one tick past a bar of 1920, which is why the reports
  // expect 2 bars from a song without a note.
  const std::string tempoOnly =
      write("tempo.mid", test::smfFile({TrackBuilder().tempo(0, 600000).program(1921, 0, 3)}));
  const std::string refused = "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n#A= o5c0;\nA;\n";
  const std::string badDocument = write("bad.mml", ByteVector(refused.begin(), refused.end()));
  // A folder with the name of a song can be opened for reading but not read, which leads to the
  // read error and not to the open error of a missing file.
  fs::create_directory(dir_ / "folder.mid");
  // The parent folder is never created, so the output cannot be opened.
  const std::string missingDirectory = (dir_ / "no-such-folder" / "out.mml").string();
  // Not created here: the batch row that converts tempo.mid needs the program to make this folder
  // itself.
  const std::string outDir = (dir_ / "out").string();
  {
    // Starts like an MML document but does not end in .mml. The row that renders bad.mml onto it
    // expects the refusal of the output with status 255, not the mistake inside bad.mml with
    // status 1, so the output has to be checked before the document is parsed.
    const std::string kept = badDocument + ".kept";
    std::ofstream(kept) << "#MACRO{dynamic};#REV;\n";
  }
  // The file rules: a file past the bound on reads (sparse, refused unread),
  // a FIFO in a walk, and a link and a FIFO where a batch's outputs go.
  const std::string huge = write("huge.mid", {});
  // One byte more than 1 GiB, the smallest size the message "larger than 1 GiB" is true of. The
  // file is made empty and then stretched, so the test writes no data for it.
  fs::resize_file(huge, (std::uintmax_t{1} << 30) + 1);
  const std::string walked = (dir_ / "walked").string();
  // The folder has to exist before write() can put files in it.
  fs::create_directory(walked);
  write("walked/a.mid", test::smfFile({TrackBuilder().noteOn(0, 0, 60, 100).noteOff(480, 0, 60)}));
  write("walked/b.mid", test::smfFile({TrackBuilder().noteOn(0, 0, 62, 100).noteOff(480, 0, 62)}));
  // Nothing ever writes to this pipe. A program that opened it to read would wait forever, so the
  // row also shows that the walk skips it without opening it in that way.
  ASSERT_EQ(::mkfifo((walked + "/pipe.mid").c_str(), 0600), 0);
  const std::string guarded = (dir_ / "guarded").string();
  fs::create_directory(guarded);
  // The names a.mml and b.mml are those the batch derives from walked/a.mid and walked/b.mid, so
  // each output meets its obstacle. The link leads to song.mid, which would be overwritten if the
  // link were followed.
  fs::create_symlink(song, guarded + "/a.mml");
  // Opening a FIFO for writing waits until there is a reader, and here there is none, so the
  // program has to find out what it is before such an open.
  ASSERT_EQ(::mkfifo((guarded + "/b.mml").c_str(), 0600), 0);
  // One run of the program: its arguments, beginning with the program itself, and what it must
  // print and return. The field what is used just to name the row when a check fails.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
    // When set, standard output goes to this path and out is not compared. The default lets the
    // other rows end at the status.
    std::string stdoutPath = {};
  };
  // Some rows pin an order of checks too. The two inputs for one output name a song.MID in a
  // folder that does not exist, yet the clash is what gets reported, so it is found before the
  // inputs are opened. The batch with --jobs 2 expects its lines in the order of the arguments.
  // /dev/full fails each write with "no space left", and /dev/null takes the MML where the report
  // is what matters. A song with no output named goes to standard output, "-" in the JSON.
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
       "report: grid -q 4 fits (0.0 % of notes moved)\n"
       "report: channel 1: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"
       "report: channel 1: kept 1 of 1 note starts (100.0 %), moved 0, cut short 0, lost 0\n",
       0},
      {"report of a song drawn on a grid finer than -q 4",
       {kBinary, "--report", drawn, "/dev/null"},
       "",
       "report: 1 bars; tempo: 0 events\n"
       "report: grid -q 16 fits (0.0 % of notes moved; -q 8 would move 34 %)\n"
       "report: channel 1: 3 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"
       "report: channel 1: kept 3 of 3 note starts (100.0 %), moved 0, cut short 0, lost 0\n",
       0},
      {"report of a song played, not drawn",
       {kBinary, "--report", played, "/dev/null"},
       "",
       "report: 1 bars; tempo: 0 events\n"
       "report: no grid fits (-q 192 still moves 50 % of notes): the song was played, not drawn; -q 16 moves 50 %\n"
       "report: channel 1: 2 notes, 2 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"
       "report: channel 1: kept 2 of 2 note starts (100.0 %), moved 0, cut short 0, lost 0\n",
       0},
      {"report of a song counted in frames",
       {kBinary, "--report", smpte, "/dev/null"},
       "",
       "report: 1 bars; tempo: 1 events, written in channel 4\n"
       "report: grid -q 4 fits (0.0 % of notes moved)\n"
       "report: SMPTE time: 25 frames per second, 40 ticks per frame, read at 960 ticks per second\n"
       "report: channel 4: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"
       "report: channel 4: kept 1 of 1 note starts (100.0 %), moved 0, cut short 0, lost 0\n",
       0},
      {"an MML document refused by --render",
       {kBinary, "--render", badDocument, "/dev/null"},
       "",
       "MML line 3, column 8: expected a note length that divides 1920 (1, 2, 3, 4, 6, 8, 12, 16, ...), found 0\n",
       1},
      {"report of a tempo written rounded",
       {kBinary, "--report", rounded, "/dev/null"},
       "",
       "report: 1 bars; tempo: 1 events, written in channel 1\n"
       "report: grid -q 4 fits (0.0 % of notes moved)\n"
       "report: tempo 128.98 written as t128 (0.8 % slower)\n"
       "report: channel 1: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"
       "report: channel 1: kept 1 of 1 note starts (100.0 %), moved 0, cut short 0, lost 0\n",
       0},
      {"--jobs out of range",
       {kBinary, "--jobs=0", "--out-dir", outDir, song},
       "",
       "error: --jobs n requires 1 ~ 1024\n",
       255},
      {"--report with another value",
       {kBinary, "--report=text", song},
       "",
       "error: --report takes no value but json\n",
       255},
      {"--update without --out-dir",
       {kBinary, "--update", song},
       "",
       "error: --jobs and --update are for --out-dir\n",
       255},
      {"--out-dir with standard input",
       {kBinary, "--out-dir", outDir, "-"},
       "",
       "error: --out-dir converts named files, not standard input\n",
       255},
      {"output is a MIDI file",
       {kBinary, song, rounded},
       "",
       "File " + rounded + " is a MIDI file, not overwritten.\n",
       255},
      {"rendered output is an MML document",
       {kBinary, "--render", badDocument, badDocument + ".kept"},
       "",
       "File " + badDocument + ".kept is an MML document, not overwritten.\n",
       255},
      {"two inputs for one output",
       {kBinary, "--out-dir", outDir, song, (dir_ / "again" / "song.MID").string()},
       "",
       "error: " + song + " and " + (dir_ / "again" / "song.MID").string() + " would both be written to " + outDir +
           "/song.mml, nothing converted\n",
       255},
      {"output folder not made",
       {kBinary, "--out-dir", song + "/out", song},
       "",
       "Folder " + song + "/out could not be made.\n",
       255},
      {"a batch's refusal, report and summary",
       {kBinary, "--out-dir", outDir, "--report", "--jobs", "2", tempoOnly, (dir_ / "missing.mid").string()},
       "",
       tempoOnly + ": report: 2 bars; tempo: 1 events, not written (no channel has notes)\n" +
           (dir_ / "missing.mid").string() + ": File open error, abort...\n" +
           "converted 1, refused 1, skipped 0 in T s\n",
       1},
      {"report as JSON, a single file",
       {kBinary, "--report=json", smpte, "/dev/null"},
       "",
       "{\"path\":\"" + smpte +
           "\",\"output\":\"/dev/null\",\"status\":\"converted\",\"bars\":1,"
           "\"tempo\":{\"events\":1,\"channel\":4},"
           "\"grid\":{\"grids\":[{\"q\":4,\"moved\":0},{\"q\":8,\"moved\":0},{\"q\":12,\"moved\":0},"
           "{\"q\":16,\"moved\":0},{\"q\":24,\"moved\":0},{\"q\":32,\"moved\":0},{\"q\":48,\"moved\":0},"
           "{\"q\":64,\"moved\":0},{\"q\":96,\"moved\":0},{\"q\":192,\"moved\":0}],\"notes\":1,\"fits\":4},"
           "\"tempo_roundings\":[],"
           "\"smpte\":{\"frames_per_second\":25,\"ticks_per_frame\":40,\"ticks_per_second\":960},"
           "\"channels\":[{\"channel\":4,\"notes\":1,\"macros\":1,\"cut_short\":0,\"shared\":0,"
           "\"re_struck\":0,\"lengthened\":0,\"heard_notes\":1,\"kept\":1,\"kept_per_cent\":100.0,"
           "\"moved\":0,\"heard_cut_short\":0,\"lost\":0}]}\n",
       0},
      {"report as JSON of a tempo written rounded, to standard output",
       {kBinary, "--report=json", rounded},
       "",
       "{\"path\":\"" + rounded +
           "\",\"output\":\"-\",\"status\":\"converted\",\"bars\":1,"
           "\"tempo\":{\"events\":1,\"channel\":1},"
           "\"grid\":{\"grids\":[{\"q\":4,\"moved\":0},{\"q\":8,\"moved\":0},{\"q\":12,\"moved\":0},"
           "{\"q\":16,\"moved\":0},{\"q\":24,\"moved\":0},{\"q\":32,\"moved\":0},{\"q\":48,\"moved\":0},"
           "{\"q\":64,\"moved\":0},{\"q\":96,\"moved\":0},{\"q\":192,\"moved\":0}],\"notes\":1,\"fits\":4},"
           "\"tempo_roundings\":[{\"microseconds_per_quarter\":465200,"
           "\"bpm\":128.98,\"written\":128,\"slower_per_cent\":0.8}],"
           "\"channels\":[{\"channel\":1,\"notes\":1,\"macros\":1,\"cut_short\":0,\"shared\":0,"
           "\"re_struck\":0,\"lengthened\":0,\"heard_notes\":1,\"kept\":1,\"kept_per_cent\":100.0,"
           "\"moved\":0,\"heard_cut_short\":0,\"lost\":0}]}\n",
       0,
       "/dev/null"},
      {"report of tempo without notes",
       {kBinary, "--report", tempoOnly, "/dev/null"},
       "",
       "report: 2 bars; tempo: 1 events, not written (no channel has notes)\n",
       0},
      {"input larger than any read", {kBinary, huge}, "", "File larger than 1 GiB, abort...\n", 255},
      {"a batch without input", {kBinary, "--out-dir", outDir}, "", kUsage, 255},
      {"a FIFO in a walk, a link and a FIFO where its outputs go",
       {kBinary, "--out-dir", guarded, walked},
       "",
       walked + "/a.mid: File " + guarded + "/a.mml is a symbolic link, not followed.\n" + walked + "/b.mid: File " +
           guarded + "/b.mml is not a regular file, not written.\n" + walked +
           "/pipe.mid: not a regular file, skipped\n" + "converted 0, refused 2, skipped 1 in T s\n",
       255},
  };
  for (const Case& c : cases) {
    // Names the row in every failure below. The checks are EXPECT, so one wrong text does not hide
    // those in later rows.
    SCOPED_TRACE(c.what);
    const auto result = test::runProgram(c.args, {}, c.stdoutPath);
    EXPECT_EQ(result.exitStatus, c.status);
    // A redirected standard output has left nothing here to compare.
    if (c.stdoutPath.empty()) {
      EXPECT_EQ(result.out, c.out);
    }
    // The time a batch takes differs from run to run, so the table has "T" in its place and the
    // summary is compared in that form.
    EXPECT_EQ(withoutSeconds(result.err), c.err);
  }
}

// Each way --render refuses a document, and each word for what it found,
// through the real program: one line on standard error, exit status 1.
TEST_F(Texts, EveryMmlRefusal) {
  const std::string directive = "#MACRO{dynamic};#REV;\n";
  const std::string top = directive + "//=== Channel 1 =====================\n";
  std::string tooLong = top + "#A= r1";
  // Makes one rest of 2236963 whole notes: "r1" and 2236962 times "^1". At 1920 ticks each that is
  // 4294968960 ticks, just past the limit of 4294967295, while one whole note less, 4294967040,
  // would still fit. The message points to column 5, where the rest begins, not to the "^1" that
  // went over.
  for (int i = 1; i < 2236963; ++i) tooLong += "^1";
  tooLong += ";\nA;\n";
  // The same list ends both messages about an unknown command, for a printable character and for a
  // control byte.
  const std::string commands = "(notes a-g, r, o, <, >, l, t, v, @, @v, @p, k, q, %, $, &, ^)";
  // A document and the one line it must be refused with. The line is kept without its newline,
  // which the loop adds, and also serves as the name of the row.
  struct Case {
    std::string document;
    std::string line;
  };
  // Lines and columns count from 1, and a number out of range is pointed to at its first digit: in
  // "#A= @v128;" that is column 7. "o10a4" gives note 129 because o10 starts at 120 and a lies 9
  // above. In the last row each loop count is allowed by itself, but the five characters of
  // "r1920" repeated 255 x 255 x 255 times make about 83 million, far over the limit of one
  // million, and the innermost "]" is named.
  const Case cases[] = {
      {"", "MML line 1, column 1: expected \"#MACRO{dynamic};\" to start the document, found the end of the document"},
      {"#MACRO{dynamic};#REV\n",
       "MML line 1, column 17: expected \"#REV;\", a channel header or the end of the line after "
       "\"#MACRO{dynamic};\", found \"#REV\""},
      {directive + "#A= o5c4;\n",
       "MML line 2, column 1: expected a channel header \"//=== Channel N =====================\" before \"#A=\""},
      {directive + "//=== Channel 1 ====\n",
       "MML line 2, column 1: expected a channel header \"//=== Channel N =====================\", found "
       "\"//=== Channel 1 ====\""},
      {directive + "//=== Channel 17 =====================\n",
       "MML line 2, column 15: channel 17 out of range (1 to 16)"},
      {top + "#A= o5c4;\nA;\n//=== Channel 1 =====================\n",
       "MML line 5, column 15: expected a channel above 1 (blocks go up by channel), found channel 1"},
      {top + "#A= o5c4;\n//=== Channel 2 =====================\n",
       "MML line 4, column 1: expected the play line \"A;\" to end the block of channel 1, found a channel header"},
      {top + "A;\n",
       "MML line 3, column 1: expected a macro line \"#A= ...;\" in the block of channel 1, found \"A;\""},
      {top + "#a= o5c4;\nA;\n",
       "MML line 3, column 1: expected a macro line \"#X= ...;\" or \"#X+= ...;\" with X a letter A to Z, found "
       "\"#a=\""},
      {top + "#A= o5c4;\n#A= o5c4;\nA;\n",
       "MML line 4, column 1: expected \"#A+=\" to go on with macro A, found a second \"#A=\""},
      {top + "#B+= r4;\nB;\n", "MML line 3, column 1: expected \"#B=\" to start macro B, found \"#B+=\" first"},
      {top + "#A= o5c4\nA;\n", "MML line 3, column 9: expected \";\" to end the macro line, found the end of the line"},
      {top + "#A= o5c4 // verse\nA;\n",
       "MML line 3, column 9: expected \";\" to end the macro line, found a \"//\" comment"},
      {top + "#A= o5c4;r4;\nA;\n",
       "MML line 3, column 10: expected the end of the line (or a \"//\" comment) after the \";\" that ends the macro "
       "line, found \"r4;\""},
      {directive + "//=== Channel 1 ===================== x\n",
       "MML line 2, column 39: expected the end of the line (or a \"//\" comment) after the channel header, found "
       "\"x\""},
      {top + "#A= o5c4x4;\nA;\n", "MML line 3, column 9: \"x\" is not an MML command " + commands},
      {top + "#A= o5c4\x1b;\nA;\n", "MML line 3, column 9: byte 0x1B is not an MML command " + commands},
      {top + "#A= q8%5@5;\nA;\n", "MML line 3, column 7: expected \"%6\", found \"%5\""},
      {top + "#A= q9%6@5;\nA;\n", "MML line 3, column 6: gate 9 out of range (1 to 8)"},
      {top + "#A= t 132;\nA;\n", "MML line 3, column 6: expected a number after \"t\", found a space"},
      {top + "#A= o\t5c4;\nA;\n", "MML line 3, column 6: expected a number after \"o\", found a tab"},
      {top + "#A= o11c4;\nA;\n", "MML line 3, column 6: octave 11 out of range (0 to 10)"},
      {top + "#A= o10a4;\nA;\n", "MML line 3, column 8: note 129 out of range (0 to 127)"},
      {top + "#A= v16;\nA;\n", "MML line 3, column 6: velocity 16 out of range (0 to 15)"},
      {top + "#A= @128;\nA;\n", "MML line 3, column 6: program 128 out of range (0 to 127)"},
      {top + "#A= @v128;\nA;\n", "MML line 3, column 7: volume 128 out of range (0 to 127)"},
      {top + "#A= @p64;\nA;\n", "MML line 3, column 7: pan 64 out of range (-64 to 63)"},
      {top + "#A= k2061;\nA;\n", "MML line 3, column 6: bend 2061 out of range (-2060 to 2060)"},
      {top + "#A= t2;\nA;\n", "MML line 3, column 6: tempo 2 out of range (3 to 65535)"},
      {top + "#A= o5c7;\nA;\n",
       "MML line 3, column 8: expected a note length that divides 1920 (1, 2, 3, 4, 6, 8, 12, 16, ...), found 7"},
      {top + "#A= r4...;\nA;\n", "MML line 3, column 6: expected at most 2 dots after length 4, found 3"},
      {top + "#A= o5e+4;\nA;\n", "MML line 3, column 7: expected \"+\" after c, d, f, g or a only, found \"e+\""},
      {top + "#A= o5f-4;\nA;\n", "MML line 3, column 7: expected \"-\" after d, e, g, a or b only, found \"f-\""},
      {top + "#A= c4;\nA;\n", "MML line 3, column 5: expected an octave \"o\" before the first note, found \"c\""},
      {top + "#A= <c4;\nA;\n",
       "MML line 3, column 5: expected an octave \"o\" before the first octave step, found \"<\""},
      {top + "#A= r4&;\nA;\n",
       "MML line 3, column 7: expected a note right before the tie \"&\", found \"&\" with no note before it"},
      {top + "#A= o5c4&&;\nA;\n", "MML line 3, column 10: expected a note after the tie \"&\", found a second \"&\""},
      {top + "#A= o5c4 k5 ^8;\nA;\n",
       "MML line 3, column 13: expected a note or rest right before \"^\", found \"^\" with none before it"},
      {tooLong, "MML line 3, column 5: expected a song of at most 4294967295 ticks, found a longer one"},
      {top + "#A= o5c4;\n#B= o5e4;\nB;A\n",
       "MML line 5, column 4: expected the play line \"A;B;\" (the block's macros in letter order), found \"B;A\""},
      {top + "#A= o5c4;\nA;C;\n",
       "MML line 4, column 3: expected a macro of the block of channel 1 in the play line, found \"C\", which the "
       "block does not define"},
      {top + "#A= o5c4;\nA;A;\n",
       "MML line 4, column 3: expected each macro at most once in the play line, found \"A\" again"},
      {top + "#A= o5c4]2;\nA;\n",
       "MML line 3, column 9: expected a loop \"[\" before \"]\", found \"]\" with no loop open"},
      {top + "#A= o5[c4;\nA;\n",
       "MML line 3, column 10: expected \"]\" to close the \"[\" of column 7 (a loop stays within its line), found "
       "\";\""},
      {top + "#A= o5[[[[[[[[[c4]]]]]]]]];\nA;\n",
       "MML line 3, column 15: expected loops nested at most 8 deep, found a \"[\" at depth 9"},
      {top + "#A= o5[]3;\nA;\n",
       "MML line 3, column 7: expected something to repeat between \"[\" and \"]\", found nothing"},
      {top + "#A= o5[c4]0;\nA;\n", "MML line 3, column 11: loop count 0 out of range (1 to 255)"},
      {top + "#A= [[[r1920]255]255]255;\nA;\n",
       "MML line 3, column 13: expected loops that repeat at most 1000000 characters of MML in the whole document, "
       "found more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The document goes in through standard input and the MIDI data would come out on standard
    // output, so no files are needed.
    const auto result = test::runProgram({kBinary, "--render", "-", "-"}, c.document);
    EXPECT_EQ(result.exitStatus, 1);
    // Nothing may have been written before the refusal, or a reader of the output would get the
    // start of a broken MIDI file.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.line + "\n");
  }
}

// The texts that need what not every machine gives: a block device (made by
// root), a terminal (util-linux's script), an address space too small for
// what the input needs (not under a sanitizer, which reserves far more).
TEST_F(Texts, BlockDevice) {
  const std::string song = write("song.mid", test::smfFile({TrackBuilder().noteOn(0, 0, 60, 100).noteOff(480, 0, 60)}));
  // A loop device no image is attached to: nothing could be written even by mistake.
  const std::string device = (dir_ / "disk").string();
  // Making a device node takes a privilege that ordinary users lack, so a failure skips the test
  // and does not fail it. The reason is taken from errno straight away, before another call can
  // change it.
  if (::mknod(device.c_str(), S_IFBLK | 0600, makedev(7, 255)) != 0) {
    GTEST_SKIP() << "no block device could be made (needs root): " << std::strerror(errno);
  }
  const auto result = test::runProgram({kBinary, song, device});
  EXPECT_EQ(result.exitStatus, 255);
  // The whole of standard error is compared, so the refusal must be the one thing said.
  EXPECT_EQ(result.err, "File " + device + " is a block device, not written.\n");
}

TEST_F(Texts, Terminal) {
  const std::string script = "/usr/bin/script";
  if (!fs::exists(script)) GTEST_SKIP() << "no " << script << " to give the program a terminal";
  // A valid document, so the terminal is the one reason left to refuse it.
  const std::string document = "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n#A= o5c4;\nA;\n";
  const std::string mml = write("song.mml", ByteVector(document.begin(), document.end()));
  // In script's options, q leaves out its own messages, e hands on the exit status of the command
  // and c gives the command; the recording goes to /dev/null. The command passes through a shell,
  // hence the single quotes, which hold as long as the paths contain none themselves. No output is
  // named, so the MIDI data would go to the terminal.
  const auto result = test::runProgram({script, "-qec", "'" + kBinary + "' --render '" + mml + "'", "/dev/null"});
  EXPECT_EQ(result.exitStatus, 255);
  // The message is looked for in out, not err, because both streams of the program end at the same
  // terminal and script copies that to its standard output. The terminal also turns the newline
  // into "\r\n".
  EXPECT_EQ(result.out, "MIDI data not written to a terminal.\r\n");
}

TEST_F(Texts, OutOfMemory) {
  if (test::kSanitized) GTEST_SKIP() << "a sanitizer's reserved memory does not fit a small address space";
  // 64 MiB of address space: /dev/zero, read on, outgrows it long before the
  // bound; a document of 1.2 million notes, rendered, outgrows it too (and no
  // temporary file is left of the output).
  std::string document = "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n#A= o4c4c4c4c4;\n";
  // Each line goes on with macro A, so the o4 of the first line still holds and no octave is
  // needed. At 15 bytes a line the text is about 4.5 MB and fits the limit easily; it is the work
  // of rendering it that must run out.
  for (int bar = 0; bar < 300'000; ++bar) document += "#A+= c4c4c4c4;\n";
  document += "A;\n";
  const std::string mml = write("long.mml", ByteVector(document.begin(), document.end()));
  // The first command is spelled as a std::string so that both elements of the list have one type.
  // "$0" stands for the program, which is passed to the shell as the argument after the command.
  for (const std::string& command :
       {std::string("\"$0\" /dev/zero"), "\"$0\" --render '" + mml + "' '" + mml + ".mid'"}) {
    SCOPED_TRACE(command);
    // ulimit -v counts in KiB, so 65536 is 64 MiB. The exec puts the program in the place of the
    // shell, under the same limit, and its exit status is the one seen.
    const auto result = test::runProgram({"/bin/sh", "-c", "ulimit -v 65536 && exec " + command, kBinary});
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.err, "Out of memory, abort...\n");
  }
  // The one entry allowed is long.mml itself. An output or a temporary file left beside it would
  // make the count 2 or more.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(mml).parent_path()), fs::directory_iterator()), 1);
}

// Each of the reader's lines, met through a damaged file of the shared table.
TEST_F(Texts, EveryReaderLine) {
  // Written out here and not taken from the damaged-file table, so that a text changed in both the
  // reader and that table still fails.
  const std::set<std::string> lines = {
      "KORVA: HeaderChunk Illegal, abort...",       "KORVA: HeaderChunk Length Illegal, abort...",
      "KORVA: HeaderChunk Too Short, abort...",     "KORVA: Division Illegal, abort...",
      "KORVA: TrackChunk Illegal, abort...",        "KORVA: TrackChunk Too Short, abort...",
      "KORVA: TrackChunk Length Illegal, abort...", "KORVA: TrackData Too Short, abort...",
      "KORVA: Running Status Illegal, abort...",
  };
  std::set<std::string> seen;
  for (const test::DamagedFile& file : test::damagedFiles()) {
    // Several damaged files may lead to the same message. The program is run for the first of them
    // and the others are passed over.
    if (!seen.insert(std::string(file.message)).second) continue;
    SCOPED_TRACE(file.name);
    // Built from a range and not from a C string, so that zero bytes in the file do not cut the
    // input short.
    const auto result = test::runProgram({kBinary, "-"}, std::string(file.bytes.begin(), file.bytes.end()));
    EXPECT_EQ(result.exitStatus, 1);
    // The final newline is taken off for the lookup and checked on the next line. The set then
    // accepts nothing but one whole line.
    EXPECT_EQ(lines.count(result.err.substr(0, result.err.size() - 1)), 1U) << result.err;
    EXPECT_EQ(result.err.back(), '\n');
  }
  // Compares the number of different messages in the table with the lines listed above. A new
  // reader line therefore needs an entry in both places, and a table that loses its last file for
  // a message fails here.
  EXPECT_EQ(seen.size(), lines.size()) << "the damaged-file table no longer meets every reader line";
}

}  // namespace
}  // namespace midimacro
