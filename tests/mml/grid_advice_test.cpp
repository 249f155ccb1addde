// The report's grid advice held to what the report hears: for each grid it
// weighs, the notes it says would move against the notes that --report -q n
// counts as moved, on real songs and on two made ones, a song drawn on a grid
// of sixteenths and one played by hand.
//
// The two count the same notes the same way but for what the document does
// to them.  The report counts a note moved only when the document plays it
// whole, at its grid point: one that the document cuts short or loses counts
// as cut short or lost there, wherever it starts, and a note that -q rounds
// to no length is no note there at all.  So the advice's figure is the
// report's moved plus the notes off the grid among those, which is never
// less than the report's moved, never more than the report's moved, cut
// short and lost with the notes it does not count, and equal to the moved
// where the document plays every note whole.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/report.h"
#include "tests/mml/song_sets.h"
#include "tests/support/midi_builder.h"
#include "tests/support/random.h"

namespace midimacro {
namespace {

namespace fs = std::filesystem;
using test::ByteVector;
using test::NamedSong;
using test::TrackBuilder;

const fs::path kPlanetBlupiMusic = "/usr/share/planetblupi/music";  // Debian's planetblupi-music-midi

struct HeardSum {
  std::uint64_t notes = 0;
  std::uint64_t moved = 0;
  std::uint64_t cutShort = 0;
  std::uint64_t lost = 0;
};

struct AdviceTally {
  int songs = 0;
  int pairs = 0;  // a song under one grid
  int equal = 0;  // of those, the advice's figure equal to the report's moved
  std::vector<std::string> problems;
};

HeardSum heardUnder(const ConversionReport& report) {
  HeardSum heard;
  for (const ChannelReport& channel : report.channels) {
    heard.notes += channel.fidelity.notes;
    heard.moved += channel.fidelity.moved;
    heard.cutShort += channel.fidelity.cutShort;
    heard.lost += channel.fidelity.lost;
  }
  return heard;
}

// Returns the song's grid figures, as the conversion without -q gives them.
GridFigures checkAdvice(const NamedSong& song, AdviceTally& tally) {
  const auto plain = convert(song.bytes, {});
  if (!plain) {
    tally.problems.push_back(song.name + ": " + plain.error());
    return {};
  }
  ++tally.songs;
  const GridFigures grid = plain.value().report.grid;
  for (std::size_t g = 0; g < kReportGrids.size(); ++g) {
    const std::string where = song.name + " with -q " + std::to_string(kReportGrids[g]);
    const RunOptions options{.enableQuantize = true, .quantizeStep = quantizeStepFor(kReportGrids[g])};
    const auto converted = convert(song.bytes, options, Wanted{.hear = true});
    if (!converted || !converted.value().report.unheard.empty()) {
      tally.problems.push_back(where + ": not heard back");
      continue;
    }
    const ConversionReport& report = converted.value().report;
    if (report.grid != grid) tally.problems.push_back(where + ": the grid figures differ from those without -q");
    const HeardSum heard = heardUnder(report);
    const std::uint64_t moved = grid.moved[g];
    const std::uint64_t uncounted = grid.notes - heard.notes;
    ++tally.pairs;
    if (heard.notes > grid.notes || moved < heard.moved ||
        moved > heard.moved + heard.cutShort + heard.lost + uncounted) {
      tally.problems.push_back(where + ": the advice moves " + std::to_string(moved) + " of " +
                               std::to_string(grid.notes) + " notes, the report moved " + std::to_string(heard.moved) +
                               ", cut short " + std::to_string(heard.cutShort) + ", lost " +
                               std::to_string(heard.lost) + " of " + std::to_string(heard.notes));
    } else if (moved == heard.moved) {
      ++tally.equal;
    }
  }
  return grid;
}

std::string listedProblems(const std::vector<std::string>& problems) {
  std::string text;
  for (std::size_t i = 0; i < problems.size() && i < 20; ++i) text += "\n  " + problems[i];
  return text;
}

void checkAdviceUnder(const fs::path& folder, const char* package) {
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no songs in " << folder << " (Debian's " << package << ")";
  const std::vector<NamedSong> songs = test::songsUnder(folder, {".mid", ".kar"});
  if (songs.empty()) GTEST_SKIP() << "no MIDI files under " << folder;
  AdviceTally tally;
  for (const NamedSong& song : songs) checkAdvice(song, tally);
  std::printf("%s: %d songs under %zu grids, the advice equal to the report's moved in %d of %d\n", package,
              tally.songs, kReportGrids.size(), tally.equal, tally.pairs);
  EXPECT_TRUE(tally.problems.empty()) << tally.problems.size() << " problems:" << listedProblems(tally.problems);
  EXPECT_EQ(tally.songs, static_cast<int>(songs.size()));
}

TEST(GridAdvice, PlanetBlupiSongsMoveWhatTheReportHears) {
  checkAdviceUnder(kPlanetBlupiMusic, "planetblupi-music-midi");
}

TEST(GridAdvice, MmaExampleSongsMoveWhatTheReportHears) { checkAdviceUnder(test::kMmaExamples, "mma"); }

// Four bars on a grid of sixteenths: a melody of sixteenths, on the beat and
// off it, over a bass on the beats.  40 notes, of which 16 start between
// eighths.
ByteVector sixteenthsDrawn() {
  TrackBuilder melody;
  for (int i = 0; i < 32; ++i) melody.noteOn(i == 0 ? 0 : 60, 0, 60 + i % 12, 100).noteOff(60, 0, 60 + i % 12);
  TrackBuilder bass;
  for (int i = 0; i < 8; ++i) bass.noteOn(0, 1, 36 + i % 3, 100).noteOff(480, 1, 36 + i % 3);
  return test::smfFile({melody, bass});
}

// Eight bars of sixteenths played by hand: each note struck up to 20 ticks
// either side of its sixteenth, and held 50 to 69 ticks.
ByteVector sixteenthsPlayed() {
  test::Random random(16);
  TrackBuilder track;
  std::uint32_t now = 0;
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t start = static_cast<std::uint32_t>(120 * (i + 1) + random.between(-20, 20));
    const std::uint32_t length = 50 + random.below(20);
    track.noteOn(start - now, 0, 60 + i % 12, 90).noteOff(length, 0, 60 + i % 12);
    now = start + length;
  }
  return test::smfFile({track});
}

TEST(GridAdvice, DrawnAndPlayedSongsGetTheirAdvice) {
  struct Case {
    NamedSong song;
    std::string line;
  };
  const Case cases[] = {
      {{"drawn", sixteenthsDrawn()}, "report: grid -q 16 fits (0.0 % of notes moved; -q 8 would move 40 %)\n"},
      {{"played", sixteenthsPlayed()},
       "report: no grid fits (-q 192 still moves 83 % of notes): the song was played, not drawn; -q 16 moves 93 %\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.song.name);
    AdviceTally tally;
    const GridFigures grid = checkAdvice(c.song, tally);
    EXPECT_TRUE(tally.problems.empty()) << listedProblems(tally.problems);
    EXPECT_EQ(tally.equal, static_cast<int>(kReportGrids.size()));  // every note played whole
    const auto converted = convert(c.song.bytes, {});
    ASSERT_TRUE(converted);
    const std::string text = reportText(converted.value().report);
    const std::size_t second = text.find('\n') + 1;
    EXPECT_EQ(text.substr(second, text.find('\n', second) + 1 - second), c.line);
    EXPECT_GT(grid.notes, 0U);
  }
}

}  // namespace
}  // namespace midimacro
