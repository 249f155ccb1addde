// The figures a conversion reports, on songs small enough that every count
// is known, and the exact lines that --report prints for them.

#include "core/report.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "core/convert.h"
#include "render/fidelity.h"
#include "tests/support/midi_builder.h"

namespace midimacro {
namespace {

using test::ByteVector;
using test::TrackBuilder;

TEST(ReportText, OneLineForTheSongOneForSmpteOnePerChannel) {
  struct Case {
    const char* what;
    ConversionReport report;
    std::string text;
  };
  const Case cases[] = {
      {"every line",
       {.bars = 42,
        .tempoEvents = 3,
        .tempoChannel = 2,
        .tempoWritten = true,
        .smpte = SmpteDivision{25, 40},
        .channels = {{1, 120, 3, 4, 0, 2, 0, {}, 0}, {10, 346, 4, 0, 7, 0, 346, {}, 0}},
        .heard = false,
        .unheard = {}},
       "report: 42 bars; tempo: 3 events, written in channel 2\n"
       "report: SMPTE time: 25 frames per second, 40 ticks per frame, read at 960 ticks per second\n"
       "report: channel 1: 120 notes, 3 macros; cut short 4, shared 0, re-struck 2, lengthened 0\n"
       "report: channel 10: 346 notes, 4 macros; cut short 0, shared 7, re-struck 0, lengthened 346\n"},
      {"tempo without a channel to carry it",
       {.bars = 1,
        .tempoEvents = 2,
        .tempoChannel = 1,
        .tempoWritten = false,
        .smpte = {},
        .channels = {},
        .heard = false,
        .unheard = {}},
       "report: 1 bars; tempo: 2 events, not written (no channel has notes)\n"},
      {"no tempo at all",
       {.bars = 0,
        .tempoEvents = 0,
        .tempoChannel = 1,
        .tempoWritten = false,
        .smpte = {},
        .channels = {{16, 1, 1, 0, 0, 0, 0, {}, 0}},
        .heard = false,
        .unheard = {}},
       "report: 0 bars; tempo: 0 events\n"
       "report: channel 16: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"},
      {"29 frames stand for 29.97",
       {.bars = 7,
        .tempoEvents = 1,
        .tempoChannel = 3,
        .tempoWritten = true,
        .smpte = SmpteDivision{29, 100},
        .channels = {},
        .heard = false,
        .unheard = {}},
       "report: 7 bars; tempo: 1 events, written in channel 3\n"
       "report: SMPTE time: 29.97 frames per second, 100 ticks per frame, read at 960 ticks per second\n"},
      // Per cent with one decimal, rounded down: 100.0 only when every note is kept.
      {"heard back: a line per channel after its figures",
       {.bars = 3,
        .tempoEvents = 0,
        .tempoChannel = 1,
        .tempoWritten = false,
        .smpte = {},
        .channels = {{1, 120, 3, 2, 0, 0, 0, {.notes = 120, .kept = 118, .moved = 0, .cutShort = 2, .lost = 0}, 0},
                     {2, 3, 1, 0, 0, 0, 0, {.notes = 3, .kept = 2, .moved = 0, .cutShort = 0, .lost = 1}, 0},
                     {3, 9, 1, 0, 0, 0, 0, {.notes = 9999, .kept = 9998, .moved = 1, .cutShort = 0, .lost = 0}, 0},
                     {4, 1, 1, 0, 0, 0, 0, {}, 0}},
        .heard = true,
        .unheard = {}},
       "report: 3 bars; tempo: 0 events\n"
       "report: channel 1: 120 notes, 3 macros; cut short 2, shared 0, re-struck 0, lengthened 0\n"
       "report: channel 1: kept 118 of 120 note starts (98.3 %), moved 0, cut short 2, lost 0\n"
       "report: channel 2: 3 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"
       "report: channel 2: kept 2 of 3 note starts (66.6 %), moved 0, cut short 0, lost 1\n"
       "report: channel 3: 9 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"
       "report: channel 3: kept 9998 of 9999 note starts (99.9 %), moved 1, cut short 0, lost 0\n"
       "report: channel 4: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"
       "report: channel 4: kept 0 of 0 note starts (100.0 %), moved 0, cut short 0, lost 0\n"},
      // The reader takes all that the writer writes; should it still refuse, the
      // report says why instead of giving figures.
      {"a document that could not be heard back says why, once",
       {.bars = 1,
        .tempoEvents = 0,
        .tempoChannel = 1,
        .tempoWritten = false,
        .smpte = {},
        .channels = {{1, 1, 1, 0, 0, 0, 0, {}, 0}},
        .heard = true,
        .unheard = "MML line 3, column 5: note 256 out of range (0 to 255)"},
       "report: 1 bars; tempo: 0 events\n"
       "report: channel 1: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"
       "report: the document could not be heard back: MML line 3, column 5: note 256 out of range (0 to 255)\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(reportText(c.report), c.text) << c.what;
}

// The report as --report prints it: the document heard back as it streams.
std::string reportFor(const ByteVector& midi, const RunOptions& options = {}) {
  const auto converted = convert(midi, options, Wanted{.hear = true});
  if (!converted) return std::string(converted.error());
  return reportText(converted.value().report);
}

// One channel that meets every loss: two voices, so the third note cuts one
// short; 60 struck again while held; the voice count lowered under two held
// notes, so the next note shares a sub-track; and a drum hit that -q 16
// would have swallowed.
ByteVector everyLoss() {
  return test::smfFile({TrackBuilder()
                            .noteOn(0, 0, 60, 100)
                            .noteOn(0, 0, 64, 100)    // both at 0: 64, the later listed, gives way
                            .noteOn(480, 0, 67, 100)  // cuts 64 short
                            .noteOn(480, 0, 60, 100)  // re-struck, cuts the first 60 short
                            .control(480, 0, 55, 1)
                            .noteOn(0, 0, 72, 100)  // shares sub-track B with 67
                            .noteOn(480, 9, 36, 100)
                            .noteOff(10, 9, 36)
                            .noteOff(470, 0, 60)
                            .noteOff(0, 0, 64)
                            .noteOff(0, 0, 67)
                            .noteOff(0, 0, 72)
                            .endOfTrack()});
}

// Beat after beat, 60 struck at 115 ticks and again at 120, both ended by one
// note-off at the beat's end.
ByteVector equalPairs(int beats) {
  TrackBuilder track;
  for (int beat = 0; beat < beats; ++beat) {
    track.noteOn(115, 0, 60, 100).noteOn(5, 0, 60, 100).noteOff(360, 0, 60);
  }
  return test::smfFile({track});
}

// Rounded down, so that only all of it is 100.0; the web page shows the
// figure from here too.
TEST(ReportText, PerCentHasOneDecimalRoundedDown) {
  const std::tuple<std::uint64_t, std::uint64_t, const char*> cases[] = {
      {0, 0, "100.0"},       {0, 7, "0.0"},
      {1, 3, "33.3"},        {2, 3, "66.6"},
      {7, 7, "100.0"},       {999'999, 1'000'000, "99.9"},
      {1, 1'000'000, "0.0"}, {4'000'000'000'000, 8'000'000'000'000, "50.0"},
  };
  for (const auto& [part, whole, text] : cases) EXPECT_EQ(perCent(part, whole), text) << part << " of " << whole;
}

// The grid line from the figures alone, for the corners a song rarely
// meets: exactly 1 %, a share just over it, shares rounded up, the coarser
// grid quoted, a song that fits a triplet grid and no grid of sixteenths.
TEST(ReportText, GridLineNamesTheCoarsestGridThatFits) {
  using Moved = std::array<std::uint64_t, kReportGrids.size()>;
  struct Case {
    const char* what;
    std::uint64_t notes;
    Moved moved;       // for -q 4, 8, 12, 16, 24, 32, 48, 64, 96, 192
    const char* line;  // without the prefix and line end; empty: no line
  };
  const Case cases[] = {
      {"sixteenths: -q 8 the coarser grid that moves fewest",
       1000,
       {700, 305, 600, 4, 305, 4, 4, 4, 4, 0},
       "grid -q 16 fits (0.4 % of notes moved; -q 8 would move 31 %)"},
      {"exactly 1 % fits, and shows as 1.0",
       1000,
       {20, 10, 20, 10, 10, 10, 10, 10, 10, 10},
       "grid -q 8 fits (1.0 % of notes moved; -q 4 would move 2 %)"},
      {"one note in 1001 shows as 0.1, not 0.0; of equal coarser grids the coarsest",
       1001,
       {11, 11, 11, 1, 1, 1, 1, 1, 1, 1},
       "grid -q 16 fits (0.1 % of notes moved; -q 4 would move 2 %)"},
      {"triplets fit -q 12 though -q 16 does not",
       90,
       {60, 60, 0, 60, 0, 60, 0, 60, 0, 0},
       "grid -q 12 fits (0.0 % of notes moved; -q 4 would move 67 %)"},
      {"-q 4 fits: no coarser grid to quote",
       7,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "grid -q 4 fits (0.0 % of notes moved)"},
      {"1.1 % is too many, even for -q 192",
       1000,
       {990, 990, 990, 580, 990, 570, 570, 570, 560, 11},
       "no grid fits (-q 192 still moves 2 % of notes): the song was played, not drawn; -q 16 moves 58 %"},
      {"a song without notes has no line", 0, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ConversionReport report{.grid = {.notes = c.notes, .moved = c.moved}};
    const std::string song = "report: 0 bars; tempo: 0 events\n";
    EXPECT_EQ(reportText(report), song + (*c.line == '\0' ? "" : "report: " + std::string(c.line) + "\n"));
  }
}

TEST(Report, FiguresOfSmallSongs) {
  struct Case {
    const char* what;
    ByteVector midi;
    RunOptions options;
    std::string text;
  };
  const auto note = [](int channel, std::uint32_t length) {
    return TrackBuilder().noteOn(0, channel, 60, 100).noteOff(length, channel, 60);
  };
  RunOptions twoVoicesQuantized{.enableQuantize = true, .quantizeStep = 120, .initialVoiceCount = 2};
  const Case cases[] = {
      {"tempo carried by channel 2, the lowest with notes",
       test::smfFile({TrackBuilder().tempo(0, 500000).tempo(1920, 1000000), note(1, 960), note(3, 3840)}),
       {},
       "report: 2 bars; tempo: 2 events, written in channel 2\n"
       "report: grid -q 4 fits (0.0 % of notes moved)\n"
       "report: channel 2: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"
       "report: channel 2: kept 1 of 1 note starts (100.0 %), moved 0, cut short 0, lost 0\n"
       "report: channel 4: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"
       "report: channel 4: kept 1 of 1 note starts (100.0 %), moved 0, cut short 0, lost 0\n"},
      {"tempo and no notes, ending a little past the first bar",
       test::smfFile({TrackBuilder().tempo(0, 500000).program(0, 0, 5).control(1921, 0, 7, 100)}),
       {},
       "report: 2 bars; tempo: 1 events, not written (no channel has notes)\n"},
      {"a song of exactly one bar without tempo",
       test::smfFile({note(0, 1920)}),
       {},
       "report: 1 bars; tempo: 0 events\n"
       "report: grid -q 4 fits (0.0 % of notes moved)\n"
       "report: channel 1: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"
       "report: channel 1: kept 1 of 1 note starts (100.0 %), moved 0, cut short 0, lost 0\n"},
      {"nothing at all", test::smfFile({TrackBuilder()}), {}, "report: 0 bars; tempo: 0 events\n"},
      // "t" takes whole beats per minute: 465,200 microseconds a quarter are
      // 128.976... written t128, once however often the song asks for them;
      // 500,000 and 600,000 are exactly 120 and 100; 461,538 is 130.0001 and
      // 428,388 is 140.06, less than 0.05 % off, nothing to speak of; 500 is
      // past what "t" holds.
      {"tempos the document writes rounded, once each",
       test::smfFile({TrackBuilder()
                          .tempo(0, 465200)
                          .tempo(480, 500000)
                          .tempo(480, 600000)
                          .tempo(480, 461538)
                          .tempo(0, 428388)
                          .tempo(480, 465200)
                          .tempo(480, 500),
                      note(0, 3840)}),
       {},
       "report: 2 bars; tempo: 7 events, written in channel 1\n"
       "report: grid -q 4 fits (0.0 % of notes moved)\n"
       "report: tempo 128.98 written as t128 (0.8 % slower)\n"
       "report: tempo 120000.00 written as t65535 (45.4 % slower)\n"
       "report: channel 1: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"
       "report: channel 1: kept 1 of 1 note starts (100.0 %), moved 0, cut short 0, lost 0\n"},
      {"a rounded tempo in a song without notes is not written at all",
       test::smfFile({TrackBuilder().tempo(0, 465200).program(0, 0, 5)}),
       {},
       "report: 0 bars; tempo: 1 events, not written (no channel has notes)\n"},
      {"SMPTE time, one second is half a bar",
       test::smfFile({TrackBuilder().tempo(0, 1000000).noteOn(0, 5, 60, 100).noteOff(1000, 5, 60)}, 0xE728),
       {},
       "report: 1 bars; tempo: 1 events, written in channel 6\n"
       "report: grid -q 4 fits (0.0 % of notes moved)\n"
       "report: SMPTE time: 25 frames per second, 40 ticks per frame, read at 960 ticks per second\n"
       "report: channel 6: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"
       "report: channel 6: kept 1 of 1 note starts (100.0 %), moved 0, cut short 0, lost 0\n"},
      // Heard back: without --retrigger the first 60 sounds on to the note-off
      // of 60, so the document cuts it short, as it cuts 64 and 67; the drum
      // hit, lengthened to one step, starts where it did.
      {"every loss, two voices and -q 16", everyLoss(), twoVoicesQuantized,
       "report: 2 bars; tempo: 0 events\n"
       "report: grid -q 4 fits (0.0 % of notes moved)\n"
       "report: channel 1: 5 notes, 2 macros; cut short 2, shared 1, re-struck 1, lengthened 0\n"
       "report: channel 1: kept 2 of 5 note starts (40.0 %), moved 0, cut short 3, lost 0\n"
       "report: channel 10: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 1\n"
       "report: channel 10: kept 1 of 1 note starts (100.0 %), moved 0, cut short 0, lost 0\n"},
      {"the same with --retrigger: the re-strike ends the held 60 instead of cutting it short", everyLoss(),
       RunOptions{.enableQuantize = true, .quantizeStep = 120, .initialVoiceCount = 2, .enableRetrigger = true},
       "report: 2 bars; tempo: 0 events\n"
       "report: grid -q 4 fits (0.0 % of notes moved)\n"
       "report: channel 1: 5 notes, 2 macros; cut short 1, shared 1, re-struck 1, lengthened 0\n"
       "report: channel 1: kept 3 of 5 note starts (60.0 %), moved 0, cut short 2, lost 0\n"
       "report: channel 10: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 1\n"
       "report: channel 10: kept 1 of 1 note starts (100.0 %), moved 0, cut short 0, lost 0\n"},
      {"one voice for two notes struck together: the one cut short at once is lost; a note of no length in the "
       "song is no note",
       test::smfFile({TrackBuilder()
                          .noteOn(0, 0, 60, 100)
                          .noteOn(0, 0, 64, 100)
                          .noteOff(480, 0, 60)
                          .noteOff(0, 0, 64)
                          .noteOn(0, 0, 72, 100)
                          .noteOff(0, 0, 72)}),
       RunOptions{.initialVoiceCount = 1},
       "report: 1 bars; tempo: 0 events\n"
       "report: grid -q 4 fits (0.0 % of notes moved)\n"
       "report: channel 1: 3 notes, 1 macros; cut short 1, shared 0, re-struck 0, lengthened 0\n"
       "report: channel 1: kept 1 of 2 note starts (50.0 %), moved 0, cut short 0, lost 1\n"},
      {"-q 4 moves a note to its grid point",
       test::smfFile({TrackBuilder().noteOn(100, 0, 60, 100).noteOff(480, 0, 60)}),
       RunOptions{.enableQuantize = true, .quantizeStep = 480},
       "report: 1 bars; tempo: 0 events\n"
       "report: grid -q 96 fits (0.0 % of notes moved; -q 4 would move 100 %)\n"
       "report: channel 1: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"
       "report: channel 1: kept 0 of 1 note starts (0.0 %), moved 1, cut short 0, lost 0\n"},
      // 200 times 60 struck at 115 and again at 120 of a beat: both at 120
      // under -q 16, as long as each other, and one voice plays one of them.
      // The one heard is the first struck, each time, never where a sort
      // happened to leave two equal notes (23 of these pairs the other way
      // round once, and another standard library's sort, the web page's,
      // would have had its own).
      {"of two equal notes on one grid point, the first struck is the one heard", equalPairs(200),
       RunOptions{.enableQuantize = true, .quantizeStep = 120, .initialVoiceCount = 1},
       "report: 50 bars; tempo: 0 events\n"
       "report: no grid fits (-q 192 still moves 50 % of notes): the song was played, not drawn; -q 16 moves 50 %\n"
       "report: channel 1: 400 notes, 1 macros; cut short 200, shared 0, re-struck 200, lengthened 0\n"
       "report: channel 1: kept 0 of 400 note starts (0.0 %), moved 200, cut short 0, lost 200\n"},
      {"the hold pedal lengthens a note for the player and the document alike",
       test::smfFile(
           {TrackBuilder().control(0, 0, 64, 127).noteOn(0, 0, 60, 100).noteOff(240, 0, 60).control(720, 0, 64, 0)}),
       {},
       "report: 1 bars; tempo: 0 events\n"
       "report: grid -q 4 fits (0.0 % of notes moved)\n"
       "report: channel 1: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"
       "report: channel 1: kept 1 of 1 note starts (100.0 %), moved 0, cut short 0, lost 0\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(reportFor(c.midi, c.options), c.text) << c.what;
}

TEST(Report, RefusedFileHasNoReport) {
  EXPECT_EQ(reportFor(ByteVector{'M', 'T'}), "KORVA: HeaderChunk Illegal, abort...");
}

}  // namespace
}  // namespace midimacro
