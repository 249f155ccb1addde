// Every song at hand, converted with and without -q and read back as an MML
// compiler hears it: quantizing moves each note start to its grid point but
// never loses one, and a song with tempo events says its tempo somewhere.
//
// Starts, not notes, are compared: a channel with more notes at one grid
// point than it has voices still loses some of them to voice stealing, as
// it would without -q had they been struck together.  Channels whose notes
// share sub-tracks past a lowered voice count are left out: there the end
// of one note cuts off another, whatever the grid.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/convert.h"
#include "midi/smf_reader.h"
#include "split/quantize.h"
#include "tests/mml/example_songs.h"
#include "tests/mml/mml_reader.h"
#include "tests/mml/song_sets.h"
#include "tests/mml/writer_fixtures.h"
#include "tests/support/conversion.h"
#include "tests/support/midi_builder.h"

namespace midimacro {
namespace {

namespace fs = std::filesystem;
using test::ByteVector;
using test::NamedSong;

struct Hearing {
  bool converted = false;
  std::map<int, std::set<std::uint32_t>> startsPerChannel;  // of the heard notes, ties joined
  std::set<int> sharingChannels;                            // channels with notes put on a busy sub-track
  std::uint64_t lengthened = 0;                             // note-offs -q moved, all channels
  bool tempoWritten = false;
  std::string error;  // the MML could not be read
};

Hearing hear(const ByteVector& midi, const RunOptions& options) {
  Hearing hearing;
  StringSink sink;
  const auto converted = convert(midi, options, Wanted{.document = &sink});
  if (!converted) return hearing;
  sink.text.pop_back();  // the line end the program prints after the document
  hearing.converted = true;
  for (const ChannelReport& channel : converted.value().report.channels) {
    if (channel.shared != 0) hearing.sharingChannels.insert(channel.channel);
    hearing.lengthened += channel.lengthened;
  }
  const test::ReadResult read = test::readMmlDocument(sink.text);
  if (!read.ok()) {
    hearing.error = read.error;
    return hearing;
  }
  for (const test::ReadBlock& block : read.document.blocks) {
    for (const test::ReadMacro& macro : block.macros) {
      for (const test::HeardNote& note : macro.notes) hearing.startsPerChannel[block.channel].insert(note.start);
      hearing.tempoWritten = hearing.tempoWritten || !macro.tempos.empty();
    }
  }
  return hearing;
}

bool hasTempoEvents(const ByteVector& midi) {
  const auto song = readSong(midi);
  return song.ok() && std::any_of(song.value().events.begin(), song.value().events.end(), [](const Event& e) {
           return e.status == kStatusSystem && e.channel == kSystemTempo;
         });
}

struct Tally {
  int songs = 0;       // converted without -q
  int withTempo = 0;   // of those, with tempo events and notes
  int lengthened = 0;  // songs in which -q moved a note-off to keep a note
  int channelsCompared = 0;
  std::vector<std::string> problems;
};

void checkSong(const NamedSong& song, Tally& tally) {
  const Hearing plain = hear(song.bytes, {});
  if (!plain.converted) return;  // a damaged fixture: the reader's message is tested elsewhere
  ++tally.songs;
  const bool tempo = hasTempoEvents(song.bytes) && !plain.startsPerChannel.empty();
  if (tempo) ++tally.withTempo;
  bool lengthened = false;
  for (const char* grid : {"", "-q 8", "-q 16"}) {
    const RunOptions options = test::commandLineOptions(grid);
    const Hearing heard = *grid == '\0' ? plain : hear(song.bytes, options);
    const std::string where = song.name + (*grid == '\0' ? "" : std::string(" with ") + grid);
    if (!heard.error.empty()) {
      tally.problems.push_back(where + ": unreadable MML: " + heard.error);
      continue;
    }
    if (tempo && !heard.tempoWritten) tally.problems.push_back(where + ": tempo events but no \"t\"");
    if (*grid == '\0') continue;
    lengthened = lengthened || heard.lengthened != 0;
    const auto step = static_cast<std::uint32_t>(options.quantizeStep);
    for (const auto& [channel, starts] : plain.startsPerChannel) {
      if (plain.sharingChannels.count(channel) != 0 || heard.sharingChannels.count(channel) != 0) continue;
      ++tally.channelsCompared;
      const auto found = heard.startsPerChannel.find(channel);
      for (const std::uint32_t start : starts) {
        if (found == heard.startsPerChannel.end() || found->second.count(quantizeTime(start, step)) == 0) {
          tally.problems.push_back(where + ": channel " + std::to_string(channel) + " lost the note start at " +
                                   std::to_string(start));
          break;
        }
      }
    }
  }
  if (lengthened) ++tally.lengthened;
}

std::string listed(const std::vector<std::string>& problems) {
  std::string text;
  for (std::size_t i = 0; i < problems.size() && i < 20; ++i) text += "\n  " + problems[i];
  return text;
}

TEST(SongFidelity, ReaderHearsTempoCommands) {
  const Hearing heard = hear(test::twoVoiceExample(), {});
  EXPECT_TRUE(heard.tempoWritten);
  const auto read = test::readMmlDocument(test::documentOf(test::twoVoiceExample(), {}).value());
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.document.blocks.at(0).macros.at(1).tempos, std::vector<std::uint32_t>{120});
  EXPECT_FALSE(hear(test::smfFile({test::TrackBuilder().noteOn(0, 0, 60, 100).noteOff(480, 0, 60)}), {}).tempoWritten);
}

TEST(SongFidelity, ProjectSongsKeepTheirNotesAndTempo) {
  Tally tally;
  for (const NamedSong& song : test::projectSongs(60)) checkSong(song, tally);
  EXPECT_TRUE(tally.problems.empty()) << tally.problems.size() << " problems:" << listed(tally.problems);
  // Enough songs were heard for the checks to mean something.
  EXPECT_GE(tally.songs, 70);
  EXPECT_GE(tally.withTempo, 30);
  EXPECT_GE(tally.lengthened, 40);
  EXPECT_GE(tally.channelsCompared, 200);
}

TEST(SongFidelity, MmaExampleSongsKeepTheirNotesAndTempo) {
  if (!fs::is_directory(test::kMmaExamples)) {
    GTEST_SKIP() << "no mma example songs in " << test::kMmaExamples << " (Debian's mma package)";
  }
  const std::vector<NamedSong> songs = test::songsUnder(test::kMmaExamples, {".mid", ".kar"});
  if (songs.empty()) GTEST_SKIP() << "no MIDI files under " << test::kMmaExamples;
  Tally tally;
  for (const NamedSong& song : songs) checkSong(song, tally);
  std::printf("%d mma example songs, %d with tempo events, %d with notes kept by lengthening, %d channels compared\n",
              tally.songs, tally.withTempo, tally.lengthened, tally.channelsCompared);
  EXPECT_TRUE(tally.problems.empty()) << tally.problems.size() << " problems:" << listed(tally.problems);
  EXPECT_EQ(tally.songs, static_cast<int>(songs.size()));
}

}  // namespace
}  // namespace midimacro
