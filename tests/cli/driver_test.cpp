// The real program, run as a child process: arguments, exit statuses, what
// goes to standard output and standard error, and what happens to files.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/messages.h"
#include "core/convert.h"
#include "core/messages.h"
#include "midi/messages.h"
#include "midi/smf_reader.h"
#include "mml/document.h"
#include "tests/cli/program_output.h"
#include "tests/support/conversion.h"
#include "tests/support/midi_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"

namespace midimacro {
namespace {

namespace fs = std::filesystem;
using test::ByteVector;
using test::runProgram;
using test::TrackBuilder;

// The texts themselves are pinned letter for letter in texts_test.cpp.
const std::string kQuantizeError = std::string(messages::kQuantizeRange) + "\n\n";
// This message ends in one newline where the quantize message ends in two. The tests compare
// standard error as a whole, so the two endings must not be evened out.
const std::string kVoicesError = std::string(messages::kVoicesRange) + "\n";

// Notes off the quantization grids and across octaves, so that -q and -o
// change the document.
ByteVector exampleSong() {
  // Each first argument is the time since the previous event. The notes therefore sound from 0 to
  // 103, from 134 to 701 and from 1004 to 1905, which stays inside one bar of 1920 ticks. The
  // report figures expected further down rest on these numbers, so changing a delta here means
  // working them out again.
  TrackBuilder track;
  track.tempo(0, 500000)
      .noteOn(0, 0, 60, 100)
      .noteOff(103, 0, 60)
      .noteOn(31, 0, 72, 100)
      .noteOff(567, 0, 72)
      .noteOn(303, 0, 55, 100)
      .noteOff(901, 0, 55)
      .endOfTrack();
  return test::smfFile({track});
}

// Bigger than a pipe holds at once.
ByteVector longSong() {
  TrackBuilder track;
  // The 20,000 notes follow one another without overlap and run through the 24 pitches from 48 to
  // 71. They make 40,000 events of at least three bytes, so at least 120,000 bytes, well above the
  // 65,536 a Linux pipe usually holds.
  for (int i = 0; i < 20000; ++i) track.noteOn(0, 0, 48 + i % 24, 100).noteOff(120, 0, 48 + i % 24);
  return test::smfFile({track.endOfTrack()});
}

ByteVector emptySong() { return test::smfFile({TrackBuilder().endOfTrack()}); }

// The step is in ticks, with 1920 to a whole note, while the command line takes the divisor: -q 4
// corresponds to quantizedBy(480), because 1920 / 4 = 480.
RunOptions quantizedBy(std::int32_t step) { return RunOptions{.enableQuantize = true, .quantizeStep = step}; }

// GoogleTest builds a new fixture for each test, so each one starts with a scratch directory of
// its own holding just in.mid. File names can be reused between tests, and a test can compare the
// complete directory listing with what it expects. Most tests run the program as a child and
// compare its output with what documentOf gives for the same bytes and options.
class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // directory.
    ASSERT_TRUE(scratch_.made());
    input_ = write("in.mid", exampleSong());
  }

  // Builds the name without touching the disk, so it serves equally for files that must be missing
  // and for outputs still to be written.
  [[nodiscard]] std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::string write(const std::string& name, const ByteVector& bytes) const {
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // bytes are on disk before a child process opens the file. An existing file of that name is
    // replaced.
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path(name);
  }
  std::string write(const std::string& name, const std::string& text) const {
    return write(name, ByteVector(text.begin(), text.end()));
  }

  [[nodiscard]] static std::string contentOf(const std::string& file) {
    // A file that cannot be opened reads as an empty string, so comparing with expected text also
    // fails when the file is missing.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Every name in the directory, hidden ones (a left-over temporary file) included.
  [[nodiscard]] std::set<std::string> entries() const {
    // A set makes the comparison independent of the order in which the directory lists its names.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    return names;
  }

  const test::ScratchDirectory scratch_{"midimacro-cli"};
  // Refers into scratch_ and is initialised from it. Members are initialised in the order they are
  // declared, so this one has to stay below scratch_.
  const fs::path& dir_ = scratch_.path();
  std::string input_;
};

TEST_F(Driver, UsageWithoutFileArguments) {
  // Options do not count as files: with valid ones but no name to convert, the program still
  // prints its usage on standard error and ends with status 0.
  const std::vector<std::vector<std::string>> cases = {{kBinary}, {kBinary, "-v"}, {kBinary, "-v", "-q4", "-m", "-h"}};
  for (const auto& args : cases) {
    const auto result = runProgram(args);
    EXPECT_EQ(result.exitStatus, 0) << args.size();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, usageText(kBinary));
  }
}

// --help adds what the program accepts beyond the usage lines.
TEST_F(Driver, HelpIsTheUsageAndWhatElseIsAccepted) {
  const auto result = runProgram({kBinary, "--help"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  // Help that was asked for goes to standard output, whereas the usage shown for a missing file
  // goes to standard error.
  EXPECT_EQ(result.out, helpText(kBinary));
}

TEST_F(Driver, UsageNamesTheProgramAsStarted) {
  const std::string alias = path("other-name");
  // Started through a symbolic link, the program must show the link's path in its usage and not
  // the path of the binary it leads to.
  fs::create_symlink(kBinary, alias);
  const auto result = runProgram({alias});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, usageText(alias));
}

// A bad -q or --voices value ends the run at once, before any later option
// and whether or not a file is named.
TEST_F(Driver, OptionValueOutOfRangeEndsTheRunFirst) {
  struct Case {
    std::string option;
    std::string attached;  // the option as written with its value in the same argument
    std::vector<std::string> values;
    std::string error;
  };
  // The empty value is tried for --voices alone. Written as "--voices=" it is an explicit empty
  // value, but "-q" with nothing attached would take the next argument as its value. Trailing
  // letters also differ: "3x" is refused here, while the next test has -q accept "8x".
  const Case options[] = {
      {"-q", "-q", {"0", "193", "-4", "abc"}, kQuantizeError},
      {"--voices", "--voices=", {"0", "27", "-1", "abc", "3x", ""}, kVoicesError},
  };
  for (const Case& c : options) {
    for (const std::string& value : c.values) {
      // The third form names a missing file and adds further bad options after the first. Since
      // standard error is compared whole, it shows that the first bad value is reported once, with
      // neither the later ones nor the missing file mentioned. The fourth names an output, which
      // must not exist once the loops are done.
      const std::vector<std::vector<std::string>> cases = {
          {kBinary, c.option, value},
          {kBinary, c.attached + value, input_},
          {kBinary, path("missing.mid"), c.option, value, "-q", "0", "--voices", "0"},
          {kBinary, c.option, value, input_, path("out.mml")},
      };
      for (const auto& args : cases) {
        const auto result = runProgram(args);
        EXPECT_EQ(result.exitStatus, 255) << c.option << value;
        EXPECT_EQ(result.err, c.error) << c.option << value;
        EXPECT_EQ(result.out, "") << c.option << value;
      }
    }
  }
  EXPECT_FALSE(fs::exists(path("out.mml")));
}

TEST_F(Driver, QuantizeValueInRangeSetsTheGrid) {
  struct Case {
    const char* value;
    std::int32_t step;
  };
  // The step is 1920 divided by the value: 8 gives 240, 192 gives 10 and 1 gives 1920. In "8x" the
  // leading digits count and the rest is ignored. 192 and 1 are the two ends of the accepted
  // range.
  const Case cases[] = {{"8x", 240}, {"192", 10}, {"1", 1920}};
  std::set<std::string> documents{documentOf(exampleSong())};
  for (const Case& c : cases) {
    const std::string expected = documentOf(exampleSong(), quantizedBy(c.step));
    documents.insert(expected);
    const auto result = runProgram({kBinary, std::string("-q") + c.value, input_});
    EXPECT_EQ(result.exitStatus, 0) << c.value;
    EXPECT_EQ(result.err, "") << c.value;
    EXPECT_EQ(result.out, expected) << c.value;
  }
  // The set holds the document without quantization and the three quantized ones. It reaches 4
  // only if they all differ, so a run that ignored -q could not pass unnoticed.
  EXPECT_EQ(documents.size(), 4U) << "the example does not tell the grids apart";
}

TEST_F(Driver, VoiceOptionsGiveTheLibrarysDocument) {
  const RunOptions threeVoices{.initialVoiceCount = 3};
  const RunOptions retrigger{.enableRetrigger = true};
  // Four notes at once and a re-strike, so that both options change the text.
  const ByteVector song = test::smfFile({TrackBuilder()
                                             .noteOn(0, 0, 60, 100)
                                             .noteOn(0, 0, 64, 100)
                                             .noteOn(0, 0, 67, 100)
                                             .noteOn(0, 0, 72, 100)
                                             .noteOn(480, 0, 64, 100)
                                             .noteOff(480, 0, 60)
                                             .endOfTrack()});
  const std::string input = write("chord.mid", song);
  // Without these two checks the comparisons below would also pass for a program that ignored the
  // options.
  ASSERT_NE(documentOf(song, threeVoices), documentOf(song));
  ASSERT_NE(documentOf(song, retrigger), documentOf(song));
  struct Case {
    std::vector<std::string> args;
    RunOptions options;
  };
  // Covers the value attached with an equals sign, the value as a separate argument after the file
  // name, and the option that takes no value.
  const Case cases[] = {
      {{kBinary, "--voices=3", input}, threeVoices},
      {{kBinary, input, "--voices", "3"}, threeVoices},
      {{kBinary, "--retrigger", input}, retrigger},
  };
  for (const Case& c : cases) {
    const auto result = runProgram(c.args);
    EXPECT_EQ(result.exitStatus, 0) << c.args[1];
    EXPECT_EQ(result.err, "") << c.args[1];
    EXPECT_EQ(result.out, documentOf(song, c.options)) << c.args[1];
  }
}

// The summary follows the document on standard error; standard output is the
// same as without it.  With -q 4 the first note rounds to nothing and is
// lengthened, so that it sounds beside the second, on a macro of its own.
TEST_F(Driver, ReportGoesToStandardErrorAfterTheDocument) {
  struct Case {
    std::vector<std::string> args;
    RunOptions options;
    std::string report;
  };
  // The grid line describes the song and not the -q in use, so it is the same in both cases. On
  // the -q 192 grid (10 ticks) the starts 134 and 1004 move, and on the -q 16 grid (120 ticks) the
  // same two do. Two of three notes, rounded up, is 67 %.
  const Case cases[] = {
      {{kBinary, "--report", input_},
       {},
       "report: 1 bars; tempo: 1 events, written in channel 1\n"
       "report: no grid fits (-q 192 still moves 67 % of notes): the song was played, not drawn; -q 16 moves 67 %\n"
       "report: channel 1: 3 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"
       "report: channel 1: kept 3 of 3 note starts (100.0 %), moved 0, cut short 0, lost 0\n"},
      // 60 keeps its start (one step long), 72 moves from 134 to 0, 55 from 1004 to 960.
      {{kBinary, input_, "-q4", "--report"},
       quantizedBy(480),
       "report: 1 bars; tempo: 1 events, written in channel 1\n"
       "report: no grid fits (-q 192 still moves 67 % of notes): the song was played, not drawn; -q 16 moves 67 %\n"
       "report: channel 1: 3 notes, 2 macros; cut short 0, shared 0, re-struck 0, lengthened 1\n"
       "report: channel 1: kept 1 of 3 note starts (33.3 %), moved 2, cut short 0, lost 0\n"},
  };
  for (const Case& c : cases) {
    const auto result = runProgram(c.args);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, documentOf(exampleSong(), c.options));
    EXPECT_EQ(result.err, c.report);
  }
  // With an output file named, the document goes there and the report still goes to standard
  // error, unchanged.
  const auto toFile = runProgram({kBinary, "--report", input_, path("out.mml")});
  EXPECT_EQ(toFile.err, cases[0].report);
  EXPECT_EQ(contentOf(path("out.mml")), documentOf(exampleSong()));

  // A refused song has no figures to report, so --report adds nothing to the refusal line.
  const std::string bad = write("bad.mid", std::string("not midi"));
  const auto refused = runProgram({kBinary, "--report", bad});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err, lineOf(messages::kHeaderChunkIllegal));
}

TEST_F(Driver, InputThatCannotBeOpenedOrRead) {
  // On Linux a directory can be opened for reading and fails at the first read. That is why it
  // gives the read error, while the missing file gives the open error.
  fs::create_directory(path("folder.mid"));
  struct Case {
    std::string input;
    std::string message;
  };
  const Case cases[] = {
      {path("missing.mid"), lineOf(messages::kFileOpenError)},
      {path("folder.mid"), lineOf(messages::kFileReadError)},
  };
  for (const Case& c : cases) {
    const auto result = runProgram({kBinary, c.input, path("out.mml")});
    // Status 255 stands for a file that cannot be read or written, as for a bad option value. A
    // song that was read but refused for its content ends in status 1, as the next test shows.
    EXPECT_EQ(result.exitStatus, 255) << c.input;
    EXPECT_EQ(result.err, c.message) << c.input;
    EXPECT_EQ(result.out, "") << c.input;
  }
  EXPECT_FALSE(fs::exists(path("out.mml")));
}

TEST_F(Driver, InputThatIsNoMidiFileGivesTheReadersMessage) {
  struct Case {
    ByteVector bytes;
    std::string_view message;
  };
  const std::string text = "hello, this is no MIDI file\n";
  // The three inputs are text without a MIDI header, an empty file, and a header with no track
  // after it. The last gets past the header check and fails at the track chunk.
  const Case cases[] = {
      {ByteVector(text.begin(), text.end()), messages::kHeaderChunkIllegal},
      {{}, messages::kHeaderChunkIllegal},
      {test::smfHeader(1), messages::kTrackChunkTooShort},
  };
  for (const Case& c : cases) {
    const std::string input = write("bad.mid", c.bytes);
    // The second form has three file arguments, which would send a document to standard output.
    // The refusal must read the same and leave standard output empty.
    for (const auto& args : {std::vector<std::string>{kBinary, input},
                             std::vector<std::string>{kBinary, input, path("a.mml"), path("b.mml")}}) {
      const auto result = runProgram(args);
      EXPECT_EQ(result.exitStatus, 1) << c.message;
      EXPECT_EQ(result.err, std::string(c.message) + "\n");
      EXPECT_EQ(result.out, "");
    }
  }
}

TEST_F(Driver, OneFileArgumentWritesToStandardOutput) {
  const auto result = runProgram({kBinary, input_});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, documentOf(exampleSong()));
}

TEST_F(Driver, SongWithoutNotesIsTheDirectiveLineAlone) {
  const std::string input = write("empty.mid", emptySong());
  // The expected text is spelled out here instead of taken from documentOf, so a change in the
  // library's directive line shows up. With -o the #REV directive and the blank line both go.
  EXPECT_EQ(runProgram({kBinary, input}).out, "#MACRO{dynamic};#REV;\n\n");
  EXPECT_EQ(runProgram({kBinary, "-o", input}).out, "#MACRO{dynamic};\n");
}

TEST_F(Driver, TwoFileArgumentsWriteTheSecond) {
  // If the old file were overwritten in place without being shortened, the remaining x characters
  // would show in the comparison.
  write("out.mml", std::string(100000, 'x'));  // longer than the document
  const auto result = runProgram({kBinary, input_, path("out.mml")});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(contentOf(path("out.mml")), documentOf(exampleSong()));
  // Hidden names are listed too, so a temporary file left beside the output would fail this check.
  EXPECT_EQ(entries(), (std::set<std::string>{"in.mid", "out.mml"}));

  const auto fresh = runProgram({kBinary, input_, path("new.mml")});
  EXPECT_EQ(fresh.exitStatus, 0);
  EXPECT_EQ(contentOf(path("new.mml")), documentOf(exampleSong()));
}

TEST_F(Driver, ThreeFileArgumentsWriteToStandardOutputOnly) {
  const auto result = runProgram({kBinary, input_, path("second.mml"), path("third.mml")});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, documentOf(exampleSong()));
  EXPECT_EQ(entries(), (std::set<std::string>{"in.mid"}));

  // The second name is left alone even when a file already exists there, and a fourth argument
  // changes nothing about that.
  write("second.mml", std::string("keep me\n"));
  const auto again = runProgram({kBinary, input_, path("second.mml"), path("third.mml"), path("fourth")});
  EXPECT_EQ(again.out, documentOf(exampleSong()));
  EXPECT_EQ(contentOf(path("second.mml")), "keep me\n");
}

TEST_F(Driver, OutputThatCannotBeOpenedOrWritten) {
  const std::string inMissingDirectory = path("missing/out.mml");
  struct Case {
    std::string output;
    std::string message;
  };
  // The parent folder is not created for a single output, so the first case fails on opening.
  // /dev/full opens normally but refuses the data with "no space left", which leads to the write
  // error instead.
  const Case cases[] = {
      {inMissingDirectory, "File " + inMissingDirectory + lineOf(messages::kOutputOpenSuffix)},
      {"/dev/full", "File /dev/full" + lineOf(messages::kOutputWriteSuffix)},
  };
  for (const Case& c : cases) {
    const auto result = runProgram({kBinary, input_, c.output});
    EXPECT_EQ(result.exitStatus, 255) << c.output;
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(entries(), (std::set<std::string>{"in.mid"}));
}

TEST_F(Driver, StandardOutputThatCannotBeWritten) {
  // The second argument is what the child reads on standard input and the third is where its
  // standard output goes. The document is therefore lost to the device, and only the status and
  // the message can be checked.
  const auto result = runProgram({kBinary, input_}, "", "/dev/full");
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(result.err, lineOf(messages::kStdoutWriteError));
}

TEST_F(Driver, ExistingOutputSurvivesAFailedConversion) {
  const std::string bad = write("bad.mid", std::string("not midi"));
  const std::string output = write("out.mml", std::string("old document\n"));
  // The old text survives only if the output is left untouched until the conversion has succeeded.
  const auto result = runProgram({kBinary, bad, output});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(contentOf(output), "old document\n");
  EXPECT_EQ(entries(), (std::set<std::string>{"bad.mid", "in.mid", "out.mml"}));
}

// A file-size limit of 0 makes every write to a regular file fail (EFBIG once
// the signal is ignored): the write error is reported and the old file stays.
TEST_F(Driver, ExistingOutputSurvivesAFailedWrite) {
  const std::string output = write("out.mml", std::string("old document\n"));
  // After the script, sh takes the next argument as $0 and the rest as $@, so exec starts the
  // program with the input and output names. An ignored signal stays ignored across exec. Without
  // the trap, SIGXFSZ would kill the program before it could report the failed write.
  const auto result =
      runProgram({"/bin/sh", "-c", "ulimit -f 0 && trap '' XFSZ && exec \"$0\" \"$@\"", kBinary, input_, output});
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(result.err, "File " + output + lineOf(messages::kOutputWriteSuffix));
  EXPECT_EQ(contentOf(output), "old document\n");
  EXPECT_EQ(entries(), (std::set<std::string>{"in.mid", "out.mml"}));
}

TEST_F(Driver, OptionsAfterFileNamesTakeEffect) {
  const RunOptions reversed{.reverseOctaveShift = true};
  ASSERT_NE(documentOf(exampleSong(), reversed), documentOf(exampleSong()));
  const auto toStdout = runProgram({kBinary, input_, "-o"});
  EXPECT_EQ(toStdout.exitStatus, 0);
  EXPECT_EQ(toStdout.out, documentOf(exampleSong(), reversed));

  // Here the options follow both file names, and -q has its value in a separate argument. The 4
  // must be taken as that value and not as a third file, which would send the document to standard
  // output.
  const auto toFile = runProgram({kBinary, input_, path("out.mml"), "-q", "4", "-v"});
  EXPECT_EQ(toFile.exitStatus, 0);
  RunOptions quantized = quantizedBy(480);
  quantized.enableVelocity = true;
  EXPECT_EQ(contentOf(path("out.mml")), documentOf(exampleSong(), quantized));
}

TEST_F(Driver, InputThroughAPipe) {
  const ByteVector midi = longSong();
  const std::string expected = documentOf(midi);
  // A pipe cannot be rewound and does not tell its size, and a song this long does not arrive in
  // one read. The program has to read on until the end of input.
  const auto piped = runProgram({kBinary, "/dev/stdin"}, std::string(midi.begin(), midi.end()));
  EXPECT_EQ(piped.exitStatus, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out, expected);
  // The same bytes from a regular file must give the same document, so the way of reading leaves
  // no trace in the result.
  EXPECT_EQ(runProgram({kBinary, write("long.mid", midi)}).out, expected);
}

TEST_F(Driver, MinusMIsAcceptedSilently) {
  const auto result = runProgram({kBinary, "-m", input_});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, documentOf(exampleSong()));
}

TEST_F(Driver, UnknownOptionIsReportedAndTheRunGoesOn) {
  const auto unknown = runProgram({kBinary, "-x", input_});
  EXPECT_EQ(unknown.exitStatus, 0);
  // Just the option letter is looked for, so the test does not depend on the wording of the
  // message.
  EXPECT_NE(unknown.err.find('x'), std::string::npos) << unknown.err;
  EXPECT_EQ(unknown.out, documentOf(exampleSong()));

  // A -q with its value missing is treated like an unknown option and not like a value out of
  // range: it is reported, the status stays 0 and the song is converted without quantization.
  const auto noValue = runProgram({kBinary, input_, "-q"});
  EXPECT_EQ(noValue.exitStatus, 0);
  EXPECT_NE(noValue.err.find('q'), std::string::npos) << noValue.err;
  EXPECT_EQ(noValue.out, documentOf(exampleSong()));
}

}  // namespace
}  // namespace midimacro
