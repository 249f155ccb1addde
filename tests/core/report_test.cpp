// The figures a conversion reports, on songs small enough that every count
// is known, and the exact lines that --report prints for them.

#include "core/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/convert.h"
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
        .channels = {{1, 120, 3, 4, 0, 2, 0}, {10, 346, 4, 0, 7, 0, 346}}},
       "report: 42 bars; tempo: 3 events, written in channel 2\n"
       "report: SMPTE time: 25 frames per second, 40 ticks per frame, read at 960 ticks per second\n"
       "report: channel 1: 120 notes, 3 macros; cut short 4, shared 0, re-struck 2, lengthened 0\n"
       "report: channel 10: 346 notes, 4 macros; cut short 0, shared 7, re-struck 0, lengthened 346\n"},
      {"tempo without a channel to carry it",
       {.bars = 1, .tempoEvents = 2, .tempoChannel = 1, .tempoWritten = false, .smpte = {}, .channels = {}},
       "report: 1 bars; tempo: 2 events, not written (no channel has notes)\n"},
      {"no tempo at all",
       {.bars = 0, .tempoEvents = 0, .tempoChannel = 1, .tempoWritten = false, .smpte = {},
        .channels = {{16, 1, 1, 0, 0, 0, 0}}},
       "report: 0 bars; tempo: 0 events\n"
       "report: channel 16: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"},
      {"29 frames stand for 29.97",
       {.bars = 7, .tempoEvents = 1, .tempoChannel = 3, .tempoWritten = true, .smpte = SmpteDivision{29, 100},
        .channels = {}},
       "report: 7 bars; tempo: 1 events, written in channel 3\n"
       "report: SMPTE time: 29.97 frames per second, 100 ticks per frame, read at 960 ticks per second\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(reportText(c.report), c.text) << c.what;
}

std::string reportFor(const ByteVector& midi, const RunOptions& options = {}) {
  StringSink sink;
  TextOut out(sink);
  const auto converted = convertMidi(midi, options, out);
  if (!converted) return std::string(converted.error());
  return reportText(converted.value());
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
                            .noteOn(0, 0, 72, 100)    // shares sub-track B with 67
                            .noteOn(480, 9, 36, 100)
                            .noteOff(10, 9, 36)
                            .noteOff(470, 0, 60)
                            .noteOff(0, 0, 64)
                            .noteOff(0, 0, 67)
                            .noteOff(0, 0, 72)
                            .endOfTrack()});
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
       "report: channel 2: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"
       "report: channel 4: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"},
      {"tempo and no notes, ending a little past the first bar",
       test::smfFile({TrackBuilder().tempo(0, 500000).program(0, 0, 5).control(1921, 0, 7, 100)}),
       {},
       "report: 2 bars; tempo: 1 events, not written (no channel has notes)\n"},
      {"a song of exactly one bar without tempo", test::smfFile({note(0, 1920)}), {},
       "report: 1 bars; tempo: 0 events\n"
       "report: channel 1: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"},
      {"nothing at all", test::smfFile({TrackBuilder()}), {}, "report: 0 bars; tempo: 0 events\n"},
      {"SMPTE time, one second is half a bar",
       test::smfFile({TrackBuilder().tempo(0, 1000000).noteOn(0, 5, 60, 100).noteOff(1000, 5, 60)}, 0xE728),
       {},
       "report: 1 bars; tempo: 1 events, written in channel 6\n"
       "report: SMPTE time: 25 frames per second, 40 ticks per frame, read at 960 ticks per second\n"
       "report: channel 6: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 0\n"},
      {"every loss, two voices and -q 16", everyLoss(), twoVoicesQuantized,
       "report: 2 bars; tempo: 0 events\n"
       "report: channel 1: 5 notes, 2 macros; cut short 2, shared 1, re-struck 1, lengthened 0\n"
       "report: channel 10: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 1\n"},
      {"the same with --retrigger: the re-strike ends the held 60 instead of cutting it short",
       everyLoss(), RunOptions{.enableQuantize = true, .quantizeStep = 120, .initialVoiceCount = 2,
                               .enableRetrigger = true},
       "report: 2 bars; tempo: 0 events\n"
       "report: channel 1: 5 notes, 2 macros; cut short 1, shared 1, re-struck 1, lengthened 0\n"
       "report: channel 10: 1 notes, 1 macros; cut short 0, shared 0, re-struck 0, lengthened 1\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(reportFor(c.midi, c.options), c.text) << c.what;
}

TEST(Report, RefusedFileHasNoReport) {
  EXPECT_EQ(reportFor(ByteVector{'M', 'T'}), "KORVA: HeaderChunk Illegal, abort...");
}

}  // namespace
}  // namespace midimacro
