// A large file is split on one thread while another reads it.  Whatever the
// file, that must give exactly what reading it whole and then splitting it
// gives: the same document, the same report, the same refusal.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/convert.h"
#include "core/overlapped_split.h"
#include "midi/smf_reader.h"
#include "mml/document.h"
#include "tests/support/damaged_files.h"
#include "tests/support/midi_builder.h"

namespace midimacro {
namespace {

using test::ByteVector;
using test::TrackBuilder;

// How the file is read and split: on two threads whatever its size; as
// readAndSplit chooses for any size; or read first.
enum class Way { kOverlapped, kAsChosen, kInTurn };

// The document and report, or the refusal, and how often the caller was told
// that the file's bytes were read.
struct Outcome {
  std::string text;
  int readDoneCalls = 0;
};

Expected<Conversion> readAndSplitBy(Way way, const ByteVector& midi, const RunOptions& options,
                                    const std::function<void()>& readDone) {
  if (way == Way::kOverlapped) {
    auto overlapped = readWhileSplitting(midi, splitOptionsOf(options), readDone);
    if (!overlapped) return Failure{overlapped.error()};
    ConversionReport report = reportConversion(overlapped.value().split, {}, overlapped.value().smpte);
    return Conversion{std::move(overlapped.value().split), std::move(report)};
  }
  return readAndSplit(midi, options, readDone, way == Way::kAsChosen ? 0 : std::numeric_limits<std::size_t>::max());
}

Outcome convertBy(Way way, const ByteVector& midi, const RunOptions& options) {
  Outcome outcome;
  auto conversion = readAndSplitBy(way, midi, options, [&outcome] { ++outcome.readDoneCalls; });
  if (!conversion) {
    outcome.text = "refused: " + conversion.error();
    return outcome;
  }
  StringSink sink;
  TextOut out(sink);
  writeDocument(conversion.value().split, writerOptionsOf(options), out);
  (void)out.flush();  // a string sink never fails
  outcome.text = reportText(conversion.value().report) + sink.text;
  return outcome;
}

// Enough events that the reader tells the splitter of them many times
// before the song is complete: chords on the given channels, a tempo change
// every bar, and channel 1's first note only after the given bar.
ByteVector longSong(std::vector<int> channels, int channelOneFrom = 0, int bars = 4000) {
  TrackBuilder tempos;
  for (int bar = 0; bar < bars; ++bar) tempos.tempo(bar == 0 ? 0 : 1920, 400000 + 1000 * (bar % 50));
  std::vector<TrackBuilder> tracks = {tempos};
  if (channelOneFrom < bars) channels.push_back(0);
  for (const int channel : channels) {
    TrackBuilder track;
    const int first = channel == 0 ? channelOneFrom : 0;
    auto wait = static_cast<std::uint32_t>(1920 * first);
    for (int bar = first; bar < bars; ++bar) {
      for (int beat = 0; beat < 4; ++beat) {
        const int root = 48 + (bar + beat + channel) % 24;
        track.noteOn(wait, channel, root, 100).noteOn(0, channel, root + 4, 90).noteOn(0, channel, root + 7, 80);
        track.noteOff(240, channel, root).noteOff(0, channel, root + 4).noteOff(240, channel, root + 7);
        wait = 0;
      }
    }
    tracks.push_back(track.endOfTrack());
  }
  return test::smfFile(tracks);
}

// The first track ends in a text whose bytes lie past its chunk's declared
// end and look like a chunk of their own.  Only once every track is merged,
// the hidden one in place of the second, does the reader see that, and it
// reads the file again from the start.
ByteVector longSongRunningPastItsChunk() {
  TrackBuilder first;
  for (int i = 0; i < 60000; ++i) first.noteOn(10, 2, 60 + i % 12, 100).noteOff(10, 2, 60 + i % 12);
  first.raw({0x00, 0xFF, 0x01, 12});
  const ByteVector hidden = {'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0x90, 62, 100};
  TrackBuilder second;
  for (int i = 0; i < 60000; ++i) second.noteOn(5, 0, 40 + i % 12, 100).noteOff(5, 0, 40 + i % 12);
  return test::concat({test::smfHeader(2), first.chunk(), hidden, second.endOfTrack().chunk()});
}

// The same file, truncated deep into its last track.
ByteVector cutShort(ByteVector file) {
  file.resize(file.size() - 1000);
  return file;
}

TEST(ReadAndSplit, SplittingWhileReadingGivesWhatReadingFirstGives) {
  RunOptions everything;
  everything.enableVelocity = true;
  everything.enableExpression = true;
  everything.enablePitchBend = true;
  everything.initialVoiceCount = 2;
  RunOptions quantized;
  quantized.enableQuantize = true;
  quantized.quantizeStep = 120;
  struct Case {
    const char* what;
    ByteVector file;
    RunOptions options;
    const char* firstLine;  // of the report, or the refusal
  };
  const std::vector<Case> cases = {
      {"channel 1 plays from the start",
       longSong({3, 9}),
       {},
       "report: 4000 bars; tempo: 4000 events, written in channel 1"},
      {"channel 1 plays only late: the tempo waits for it",
       longSong({3, 9}, 3000),
       {},
       "report: 4000 bars; tempo: 4000 events, written in channel 1"},
      {"no channel 1: the tempo's channel is known once the song is",
       longSong({5, 3}, 4000),
       {},
       "report: 4000 bars; tempo: 4000 events, written in channel 4"},
      {"options that change every command", longSong({3, 9}), everything, "report: 4000 bars"},
      {"quantized, which reads first", longSong({3, 9}), quantized, "report: 4000 bars"},
      {"SMPTE time",
       [] {
         ByteVector file = longSong({4}, 2000);
         file[12] = 0xE7;  // 25 frames per second, 40 ticks per frame
         file[13] = 40;
         return file;
       }(),
       {},
       "report: "},
      {"a message running past its chunk: the read starts over",
       longSongRunningPastItsChunk(),
       {},
       "report: 625 bars; tempo: 0 events\n"},
      {"damage deep into the file", cutShort(longSong({3, 9})), {}, "refused: "},
  };
  for (const Case& c : cases) {
    const Outcome inTurn = convertBy(Way::kInTurn, c.file, c.options);
    EXPECT_EQ(inTurn.text.substr(0, std::string(c.firstLine).size()), c.firstLine) << c.what;
    EXPECT_EQ(inTurn.readDoneCalls, 1) << c.what;
    // Quantizing needs the whole song, so readAndSplit never overlaps it.
    for (const Way way : {Way::kOverlapped, Way::kAsChosen}) {
      if (way == Way::kOverlapped && c.options.enableQuantize) continue;
      const Outcome other = convertBy(way, c.file, c.options);
      EXPECT_EQ(other.text, inTurn.text) << c.what << ", way " << static_cast<int>(way);
      EXPECT_EQ(other.readDoneCalls, 1) << c.what << ", way " << static_cast<int>(way);
    }
  }
}

TEST(ReadAndSplit, DamagedFilesGiveTheirMessageEitherWay) {
  for (const test::DamagedFile& file : test::damagedFiles()) {
    const std::string refusal = "refused: " + std::string(file.message);
    for (const Way way : {Way::kOverlapped, Way::kAsChosen, Way::kInTurn}) {
      EXPECT_EQ(convertBy(way, file.bytes, {}).text, refusal) << file.name << ", way " << static_cast<int>(way);
    }
  }
}

// What a watcher is told: growing prefixes of the final array, a restart
// when the read starts over, and last of all the whole song.
class RecordingWatcher final : public ReadWatcher {
 public:
  void merged(Event* events, std::size_t count) override { told.emplace_back(events, events + count); }
  void restarting() override { restartedAfter = told.size(); }

  std::vector<std::vector<Event>> told;
  std::optional<std::size_t> restartedAfter;  // the number of tells before the restart
};

TEST(ReadWatcher, IsToldOfGrowingPrefixesEndingWithTheWholeSong) {
  struct Case {
    const char* what;
    ByteVector file;
    bool restarts;
  };
  const Case cases[] = {
      {"a sound file", longSong({3}, 4000, 200), false},
      {"a message running past its chunk", longSongRunningPastItsChunk(), true},
  };
  for (const Case& c : cases) {
    RecordingWatcher watcher;
    const auto song = readSong(c.file, &watcher);
    ASSERT_TRUE(song.ok()) << c.what;
    ASSERT_GT(watcher.told.size(), 2U) << c.what;
    EXPECT_EQ(watcher.restartedAfter.has_value(), c.restarts) << c.what;
    EXPECT_EQ(watcher.told.back(), song.value().events) << c.what;
    const std::size_t validFrom = watcher.restartedAfter.value_or(0);
    for (std::size_t i = validFrom; i < watcher.told.size(); ++i) {
      const std::vector<Event>& prefix = watcher.told[i];
      EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), song.value().events.begin())) << c.what << ", tell " << i;
      if (i > validFrom) {
        EXPECT_GT(prefix.size(), watcher.told[i - 1].size()) << c.what << ", tell " << i;
      }
    }
  }
}

// A watcher may consume what it is told (the splitter keeps its commands
// there): the reader must never read a told event back.  The end marker
// takes the last event's time, which in a file of whole blocks of events
// has been told already.
class ConsumingWatcher final : public ReadWatcher {
 public:
  void merged(Event* events, std::size_t count) override {
    taken.insert(taken.end(), events + taken.size(), events + count);
    std::fill(events, events + count, Event{.time = 0xDEAD, .channel = 3, .status = 0xA0, .data1 = 1, .data2 = 2});
  }
  void restarting() override { taken.clear(); }

  std::vector<Event> taken;  // every event as first told
};

TEST(ReadWatcher, MayConsumeWhatItIsTold) {
  // One event at each time, so that the merge's blocks of 512 fill exactly.
  const auto wholeBlocks = [](int blocks) {
    TrackBuilder track;
    for (int i = 0; i < 512 * blocks; ++i) track.noteOn(i == 0 ? 0 : 7, 2, 60, 90 - i % 50);
    return test::smfFile({track.endOfTrack(30)});
  };
  struct Case {
    const char* what;
    ByteVector file;
  };
  const Case cases[] = {
      {"whole blocks of events", wholeBlocks(6)},
      {"chords in four tracks", longSong({3, 9}, 0, 300)},
      {"a message running past its chunk", longSongRunningPastItsChunk()},
  };
  for (const Case& c : cases) {
    const auto clean = readSong(c.file);
    ConsumingWatcher watcher;
    const auto consumed = readSong(c.file, &watcher);
    ASSERT_TRUE(clean.ok() && consumed.ok()) << c.what;
    const std::vector<Event>& events = clean.value().events;
    ASSERT_EQ(watcher.taken.size(), events.size()) << c.what;
    const auto differs = std::mismatch(events.begin(), events.end(), watcher.taken.begin()).first;
    EXPECT_EQ(differs, events.end()) << c.what << ": event " << differs - events.begin() << " of " << events.size();
  }
}

}  // namespace
}  // namespace midimacro
