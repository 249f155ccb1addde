// Damaged, hostile and extreme files through the real program: each run ends
// with the reader's one line on standard error and status 1, or, where the
// file is still a song, with the document the library writes for it.  Never
// a signal, never a hang (every run is under a time limit).  The sanitizer
// build runs the same table, so it also shows that no read leaves the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/messages.h"
#include "core/convert.h"
#include "core/run_options.h"
#include "midi/messages.h"
#include "tests/cli/program_output.h"
#include "tests/support/conversion.h"
#include "tests/support/damaged_files.h"
#include "tests/support/midi_builder.h"
#include "tests/support/run_program.h"

namespace midimacro {
namespace {

namespace m = messages;
using test::ByteVector;
using test::concat;
using test::smfFile;
using test::smfHeader;
using test::TrackBuilder;

// A run that takes longer than this is a hang; timeout then exits with 124.
constexpr std::string_view kTimeLimitSeconds = "120";
constexpr int kTimedOut = 124;

struct OptionSet {
  std::string_view name;
  std::vector<std::string> args;
  RunOptions options;
};

// What "-v -e -l -b -p -o -h -q 16" switches on.
constexpr RunOptions kEveryOption{.enableVelocity = true,
                                  .enableExpression = true,
                                  .enableLevelChange = true,
                                  .enablePitchBend = true,
                                  .enablePanpot = true,
                                  .reverseOctaveShift = true,
                                  .enableHold = false,
                                  .enableQuantize = true,
                                  .quantizeStep = static_cast<std::int32_t>(kBarTicks / 16)};

const std::vector<OptionSet>& optionSets() {
  static const std::vector<OptionSet> sets = {
      {"no options", {}, RunOptions{}},
      {"every option", {"-v", "-e", "-l", "-b", "-p", "-o", "-h", "-q", "16"}, kEveryOption},
  };
  return sets;
}

// The program reading the file from standard input, under the time limit.
test::ProgramResult runOn(const ByteVector& file, const std::vector<std::string>& options,
                          const std::string& stdoutPath = {}) {
  std::vector<std::string> argv = {"/usr/bin/timeout", "--kill-after=5", std::string(kTimeLimitSeconds), kBinary};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.emplace_back("-");
  return test::runProgram(argv, std::string(file.begin(), file.end()), stdoutPath);
}

// Expects the run to end like the library says it must: the same refusal, or
// the same document plus the program's closing line end.
void expectLikeTheLibrary(const std::string& name, const ByteVector& file, const OptionSet& set) {
  SCOPED_TRACE(name + ", " + std::string(set.name));
  const auto result = runOn(file, set.args);
  ASSERT_EQ(result.signal, 0);
  ASSERT_NE(result.exitStatus, kTimedOut) << "hang";
  const auto expected = test::documentOf(file, set.options);
  if (!expected) {
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, lineOf(expected.error()));
    return;
  }
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(result.out == expected.value() + "\n") << "the document differs from the library's";
}

// A header declaring one track, and a track chunk of exactly these bytes.
ByteVector oneTrack(const ByteVector& events, std::uint16_t division = 480) {
  return concat({smfHeader(1, division), TrackBuilder().raw(events).chunk()});
}

ByteVector chunkHeader(std::uint32_t length) { return concat({{'M', 'T', 'r', 'k'}, test::bigEndian32(length)}); }

const ByteVector kNote = smfFile({TrackBuilder().noteOn(0, 0, 60, 100).noteOff(480, 0, 60).endOfTrack()});

TEST(MalformedInput, DamagedFilesEndWithTheReadersOneLine) {
  for (const test::DamagedFile& file : test::damagedFiles()) {
    SCOPED_TRACE(file.name);
    const auto result = runOn(file.bytes, {});
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, lineOf(file.message));
  }
}

// A long run of pitches spread over several octaves, one tick apart, never
// released: every voice is busy and each new note steals one.
ByteVector endlessNoteOns(int count) {
  ByteVector events = {0x00, 0x93, 36, 100};
  for (int i = 1; i < count; ++i) {
    events.insert(events.end(), {0x01, static_cast<std::uint8_t>(36 + i * 7 % 48), 100});
  }
  return oneTrack(events);
}

// Notes held while controller 55 jumps between voice counts, so that more
// notes are held than the count allows and, once it rises again, more than 26.
ByteVector voiceCountStorm(std::uint32_t seed) {
  std::mt19937 random(seed);
  TrackBuilder track;
  for (int round = 0; round < 400; ++round) {
    const int notes = static_cast<int>(random() % 30);
    for (int i = 0; i < notes; ++i) track.noteOn(random() % 3, 5, 30 + static_cast<int>(random() % 70), 90);
    track.control(random() % 2, 5, 55, 1 + static_cast<int>(random() % 26));
    if (random() % 4 == 0) track.noteOff(10, 5, 30 + static_cast<int>(random() % 70));
    if (random() % 8 == 0) track.control(0, 5, 55, 127);  // clamped to 26
  }
  return smfFile({track.endOfTrack(240)});
}

// A delta-time of 0x0FFFFFFF, the largest four bytes can hold.
constexpr std::uint32_t kLongestDelta = 0x0FFFFFFF;

TEST(MalformedInput, OddButReadableFilesGiveTheLibrarysDocument) {
  struct Case {
    std::string name;
    ByteVector file;
  };
  TrackBuilder farTempo;
  for (int i = 0; i < 40; ++i) farTempo.delta(kLongestDelta).raw({0xB0, 7, 100});
  farTempo.tempo(0, 500000).endOfTrack();

  const std::vector<Case> cases = {
      {"zero tracks declared", concat({smfHeader(0), TrackBuilder().noteOn(0, 0, 60, 100).chunk()})},
      {"SMPTE division, 25 frames of 40 ticks",
       smfFile({TrackBuilder().noteOn(0, 0, 60, 100).noteOff(1000, 0, 60).endOfTrack()}, 0xE728)},
      {"status bytes where data bytes belong",
       oneTrack({0x00, 0x90, 0x90, 0x40, 0x60, 0x80, 0x90, 0x00, 0x00, 0xC1, 0xB0, 0x00, 0xB0, 0xB7, 0xFF,
                 0x00, 0xB0, 0x37, 0xFF, 0x00, 0xB0, 0x07, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0x00, 0xB0, 0x06,
                 0xFF, 0x00, 0x90, 0x3C, 0xFF, 0x83, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00})},
      {"meta event running past its chunk into the next one",
       concat({smfHeader(2),
               chunkHeader(6),
               {0x00, 0xFF, 0x01, 0x05, 'a', 'b', 'x', 'y', 'z'},
               TrackBuilder().noteOn(0, 0, 60, 100).noteOff(480, 0, 60).chunk()})},
      {"note held for the longest 4-byte delta-time",
       smfFile({TrackBuilder().noteOn(0, 0, 60, 100).delta(kLongestDelta).raw({0x80, 60, 0}).endOfTrack()}, 0x7FFF)},
      {"a controller and a tempo billions of ticks away, no notes", smfFile({farTempo})},
      {"100,000 note-ons without note-offs on one channel", endlessNoteOns(100000)},
      {"controller 55 storm while notes are held, seed 1", voiceCountStorm(1)},
      {"controller 55 storm while notes are held, seed 2", voiceCountStorm(2)},
  };
  for (const Case& c : cases) {
    for (const OptionSet& set : optionSets()) expectLikeTheLibrary(c.name, c.file, set);
  }
}

// Files that differ from a plain one only where the format leaves room must
// read exactly like it.
TEST(MalformedInput, HarmlessOddities) {
  const auto plain = [](std::initializer_list<std::uint8_t> delta) {
    return oneTrack(concat({{0x00, 0x90, 60, 100}, ByteVector(delta), {0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00}}));
  };
  const auto withTempo = [](const ByteVector& tempoEvent) {
    return oneTrack(concat({tempoEvent, {0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0}}));
  };
  struct Case {
    std::string name;
    ByteVector file;
    ByteVector sameAs;
  };
  const std::vector<Case> cases = {
      // Leading zero groups add nothing; the value is kept modulo 2^32.
      {"7-byte delta-time", plain({0x80, 0x80, 0x80, 0x80, 0x80, 0x83, 0x60}), plain({0x83, 0x60})},
      {"5-byte delta-time of 2^32 + 480", plain({0x90, 0x80, 0x80, 0x83, 0x60}), plain({0x83, 0x60})},
      {"tempo 0", withTempo({0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00}), withTempo({})},
      {"1-byte tempo", withTempo({0x00, 0xFF, 0x51, 0x01, 0x07}), withTempo({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto expected = test::documentOf(c.sameAs, {});
    ASSERT_TRUE(expected.ok());
    const auto result = runOn(c.file, {});
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, expected.value() + "\n");
  }
}

// Positions are counted in 64 bits: a sum of delta-times past 2^32 must not
// wrap around to an early time.  At 32767 ticks per quarter note the note
// ends about 4.56 billion file ticks in, some 34,800 bars; a wrapped sum
// would end it after about 2,000.
TEST(MalformedInput, DeltaTimeSumPastThirtyTwoBitsDoesNotWrap) {
  TrackBuilder track;
  track.noteOn(0, 0, 60, 100);
  for (int i = 0; i < 16; ++i) track.delta(kLongestDelta).raw({0xB0, 7, 100});
  track.noteOff(kLongestDelta, 0, 60).endOfTrack();
  const ByteVector file = smfFile({track}, 0x7FFF);

  const auto result = runOn(file, {});
  ASSERT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  const auto bars = std::count(result.out.begin(), result.out.end(), '\n');
  EXPECT_GT(bars, 34000);
  EXPECT_LT(bars, 36000);
}

// A note held to the last representable tick: millions of bar lines, written
// to /dev/null so that the test stays small.
TEST(MalformedInput, NoteHeldForBillionsOfTicksRunsToTheEnd) {
  const ByteVector file = smfFile(
      {TrackBuilder().noteOn(0, 0, 60, 100).noteOff(0xFFFFFFF, 0, 60).noteOn(0, 0, 62, 100).endOfTrack(0xFFFFFFF)}, 30);
  const auto result = runOn(file, {}, "/dev/null");
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
}

// Most noise ends in a reader message (which one depends on the seed); with
// seed 12 the noise in the chunk happens to be a readable song of some 9 MB.
TEST(MalformedInput, RandomBytesAfterAValidHeader) {
  for (const std::uint32_t seed : {1U, 2U, 3U, 4U, 6U, 7U, 8U, 9U, 12U}) {
    std::mt19937 random(seed);
    ByteVector noise(400);
    for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>(random());
    // Once as the body of a track chunk, once where the chunk should start.
    const ByteVector inChunk =
        concat({smfHeader(1, 0x7FFF), chunkHeader(static_cast<std::uint32_t>(noise.size())), noise});
    const ByteVector bare = concat({smfHeader(1), noise});
    for (const OptionSet& set : optionSets()) {
      expectLikeTheLibrary("seed " + std::to_string(seed) + " in a chunk", inChunk, set);
      expectLikeTheLibrary("seed " + std::to_string(seed) + " bare", bare, set);
    }
  }
}

}  // namespace
}  // namespace midimacro
