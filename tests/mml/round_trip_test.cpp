// Reads the written MML back as a compiler hears it and compares it with the
// sub-tracks that the splitter made, for many generated MIDI files.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/convert.h"
#include "midi/smf_reader.h"
#include "split/quantize.h"
#include "split/split_song.h"
#include "split/splitter.h"
#include "tests/mml/example_songs.h"
#include "tests/mml/mml_reader.h"
#include "tests/mml/random_song.h"
#include "tests/mml/writer_fixtures.h"
#include "tests/support/conversion.h"

namespace midimacro {
namespace {

using test::HeardNote;
using test::ReadBlock;
using test::ReadDocument;
using test::ReadMacro;

// The sub-tracks that the splitter makes of a file, reading and splitting it
// the way the converter does.
std::optional<SplitSong> splitFile(const test::ByteVector& bytes, const RunOptions& options) {
  const auto song = readSong(bytes);
  if (!song) return std::nullopt;
  if (!options.enableQuantize) return split(song.value(), splitOptionsOf(options));
  const QuantizedSong quantized = quantize(song.value(), static_cast<std::uint32_t>(options.quantizeStep));
  return split(quantized.song, splitOptionsOf(options), quantized.movedNoteOffs);
}

using SubTrack = std::vector<Command>;  // everything one sub-track receives, the end last

SubTrack subTrackOf(const SplitSong& song, int channel, int subTrack) {
  SubTrackReader reader(song, channel, subTrack);
  SubTrack commands;
  while (const auto command = reader.next()) commands.push_back(*command);
  return commands;
}

// The notes of a sub-track: each runs from its note-on to the next note-on or
// note-off of the sub-track, or to the end marker; notes of no length are not
// heard.
//
// One join mirrors how MML ties: a command at the very time a note ends, but
// ahead of its note-off, is written inside the note ("c4&k5"), so when the next
// note that is heard starts right there on the same pitch, the "&" ties the two
// -- unless -v writes a velocity for the new note, which strikes it anew.
std::vector<HeardNote> subTrackNotes(const SubTrack& subTrack, bool velocityWritten) {
  struct Sounded {
    HeardNote note;
    std::uint8_t velocity = 0;
    bool commandAtEnd = false;  // a command split the note at the time it ended
  };
  std::vector<Sounded> sounded;
  std::optional<HeardNote> current;
  std::uint8_t velocity = 0;
  bool commandInside = false;  // a command lay inside the current note, last at commandAt
  std::uint32_t commandAt = 0;
  for (const Command& event : subTrack) {
    const bool ends = event.isNote() || event.kind == CommandKind::kEnd;
    if (!ends) {
      if (current && event.time > current->start) {
        commandInside = true;
        commandAt = event.time;
      }
      continue;
    }
    if (current) {
      current->length = event.time - current->start;
      if (current->length > 0) sounded.push_back({*current, velocity, commandInside && commandAt == event.time});
      current.reset();
    }
    if (event.kind == CommandKind::kNoteOn) {
      current = HeardNote{event.note(), event.time, 0};
      velocity = event.velocity();
      commandInside = false;
    }
  }
  std::vector<HeardNote> notes;
  std::uint8_t written = 0;  // the velocity of the note that the last joined run began with
  for (std::size_t i = 0; i < sounded.size(); ++i) {
    const bool tied = i > 0 && sounded[i - 1].commandAtEnd && notes.back().pitch == sounded[i].note.pitch &&
                      notes.back().start + notes.back().length == sounded[i].note.start &&
                      (!velocityWritten || sounded[i].velocity == written);
    if (!tied) written = sounded[i].velocity;
    if (tied) {
      notes.back().length += sounded[i].note.length;
    } else {
      notes.push_back(sounded[i].note);
    }
  }
  return notes;
}

std::string describe(const std::vector<HeardNote>& notes) {
  std::ostringstream text;
  for (const HeardNote& note : notes) text << " " << note.pitch << "@" << note.start << "+" << note.length;
  return text.str();
}

std::string describe(const ReadMacro& macro) {
  std::string text;
  for (const auto& line : macro.lines) text += "    " + line.text + "   (" + std::to_string(line.ticks) + " ticks)\n";
  return text;
}

// Empty when the macro plays exactly its sub-track; otherwise what differs.
std::string compareMacro(const ReadMacro& macro, const SubTrack& subTrack, bool velocityWritten) {
  if (subTrack.empty() || subTrack.back().kind != CommandKind::kEnd) {
    return "its sub-track does not end with the end of the song";
  }
  const std::uint32_t end = subTrack.back().time;
  std::ostringstream problem;
  if (macro.lines.size() != end / kBarTicks + 1) {
    problem << macro.lines.size() << " lines for the end at " << end << "; ";
  }
  for (std::size_t i = 0; i + 1 < macro.lines.size(); ++i) {
    if (macro.lines[i].ticks != kBarTicks) problem << "line " << i + 1 << " spans " << macro.lines[i].ticks << "; ";
  }
  if (macro.endTime != end) problem << "ends at " << macro.endTime << ", the end marker at " << end << "; ";
  const std::vector<HeardNote> expected = subTrackNotes(subTrack, velocityWritten);
  if (macro.notes != expected) {
    problem << "\n  sub-track notes:" << describe(expected) << "\n  macro notes:    " << describe(macro.notes);
  }
  return problem.str();
}

std::string playLineOf(const std::vector<char>& letters) {
  std::string text;
  for (const char letter : letters) text += std::string(1, letter) + ";";
  return text;
}

// Empty when the block writes the slot's sub-tracks with notes, interleaved bar
// by bar, and plays them; otherwise what differs.
std::string compareBlock(const ReadBlock& block, const SplitSong& song, int channel, bool velocityWritten) {
  const std::string where = "channel " + std::to_string(block.channel);
  std::vector<char> letters;
  for (int j = 0; j < kMaxVoices; ++j) {
    if (song.channels[static_cast<std::size_t>(channel)].hasNotes(j)) letters.push_back(static_cast<char>('A' + j));
  }
  std::vector<char> read;
  for (const ReadMacro& macro : block.macros) read.push_back(macro.letter);
  if (read != letters) return where + ": macros " + playLineOf(read) + " for sub-tracks " + playLineOf(letters);
  if (block.playLine != playLineOf(letters)) return where + ": play line " + block.playLine;
  for (std::size_t i = 0; i < block.lineLetters.size(); ++i) {
    if (block.lineLetters[i] != letters[i % letters.size()]) {
      return where + ": line " + std::to_string(i + 1) + " of the block breaks the bar-by-bar order";
    }
  }
  for (const ReadMacro& macro : block.macros) {
    const std::string problem = compareMacro(macro, subTrackOf(song, channel, macro.letter - 'A'), velocityWritten);
    if (!problem.empty()) return where + ", macro " + macro.letter + ": " + problem + "\n" + describe(macro);
    if (macro.endTime != block.macros.front().endTime) {
      return where + ", macro " + macro.letter + " ends at " + std::to_string(macro.endTime) + ", macro " +
             block.macros.front().letter + " at " + std::to_string(block.macros.front().endTime);
    }
  }
  return {};
}

std::string compareDocument(const ReadDocument& document, const SplitSong& song, const RunOptions& options) {
  if (document.reversedOctaves != options.reverseOctaveShift) return "\"#REV;\" does not match -o";
  std::vector<int> slots;
  for (int c = 0; c < kMidiChannels; ++c) {
    if (song.channels[static_cast<std::size_t>(c)].subTracksWithNotes != 0) slots.push_back(c + 1);
  }
  std::vector<int> read;
  for (const ReadBlock& block : document.blocks) read.push_back(block.channel);
  if (read != slots) return "the channel blocks are not those of the channels with notes, in order";
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const std::string problem = compareBlock(document.blocks[i], song, slots[i] - 1, options.enableVelocity);
    if (!problem.empty()) return problem;
  }
  return {};
}

// What the generated songs reached, so that the generator cannot quietly stop
// making the hard cases.
struct Reach {
  int documentsWithSeveralChannels = 0;
  int channelsUsingAll26Voices = 0;
  int notesAcrossBarLines = 0;
  int linesWithTies = 0;
  int longestNoteTicks = 0;
};

void noteReach(const ReadDocument& document, Reach& reach) {
  if (document.blocks.size() > 1) ++reach.documentsWithSeveralChannels;
  for (const ReadBlock& block : document.blocks) {
    if (block.macros.back().letter == 'Z') ++reach.channelsUsingAll26Voices;
    for (const ReadMacro& macro : block.macros) {
      for (const HeardNote& note : macro.notes) {
        if (note.start / kBarTicks != (note.start + note.length - 1) / kBarTicks) ++reach.notesAcrossBarLines;
        reach.longestNoteTicks = std::max(reach.longestNoteTicks, static_cast<int>(note.length));
      }
      for (const auto& line : macro.lines) {
        if (line.text.find('&') != std::string::npos) ++reach.linesWithTies;
      }
    }
  }
}

// Empty when the document that the converter writes for bytes reads back as
// the splitter's sub-tracks; otherwise what differs.  What a readable
// document reached is added to reach.
std::string roundTripProblem(const test::ByteVector& bytes, const RunOptions& options, std::string_view mml,
                             Reach* reach = nullptr) {
  const auto tracks = splitFile(bytes, options);
  if (!tracks) return "the file cannot be read";
  const test::ReadResult read = test::readMmlDocument(mml);
  if (!read.ok()) return "unreadable MML: " + read.error;
  if (reach != nullptr) noteReach(read.document, *reach);
  return compareDocument(read.document, *tracks, options);
}

TEST(RoundTrip, GeneratedSongsReadBackAsTheirSubTracks) {
  constexpr std::uint64_t kFirstSeed = 1;
  constexpr std::uint64_t kSongs = 300;
  int failures = 0;
  Reach reach;
  for (std::uint64_t seed = kFirstSeed; seed < kFirstSeed + kSongs; ++seed) {
    const test::RandomSong song = test::randomSong(seed);
    const auto mml = test::documentOf(song.bytes, song.options);
    ASSERT_TRUE(mml.ok()) << "seed " << seed << ": " << mml.error();
    const std::string problem = roundTripProblem(song.bytes, song.options, mml.value(), &reach);
    if (!problem.empty() && ++failures <= 3) {
      ADD_FAILURE() << "seed " << seed << " (test::randomSong(" << seed << "), options \"" << song.optionText
                    << "\"): " << problem;
    }
  }
  EXPECT_EQ(failures, 0) << "songs whose MML does not play their sub-tracks";
  EXPECT_GT(reach.documentsWithSeveralChannels, 10);
  EXPECT_GT(reach.channelsUsingAll26Voices, 0);
  EXPECT_GT(reach.notesAcrossBarLines, 100);
  EXPECT_GT(reach.linesWithTies, 100);
  EXPECT_GT(reach.longestNoteTicks, 2 * static_cast<int>(kBarTicks));
}

TEST(RoundTrip, ReaderHearsTheTwoVoiceExample) {
  const auto mml = test::documentOf(test::twoVoiceExample(), test::optionsFrom("b"));
  ASSERT_TRUE(mml.ok()) << mml.error();
  const test::ReadResult read = test::readMmlDocument(mml.value());
  ASSERT_TRUE(read.ok()) << read.error;
  ASSERT_EQ(read.document.blocks.size(), 1U);
  const ReadBlock& block = read.document.blocks[0];
  EXPECT_EQ(block.channel, 1);
  ASSERT_EQ(block.macros.size(), 2U);
  EXPECT_EQ(block.macros[0].notes,
            (std::vector<HeardNote>{{60, 0, 480}, {72, 480, 480}, {55, 960, 480}, {62, 2400, 600}, {65, 3360, 960}}));
  EXPECT_EQ(block.macros[1].notes, (std::vector<HeardNote>{{64, 960, 480}}));
  EXPECT_EQ(block.macros[0].endTime, 4320U);
  EXPECT_EQ(block.macros[1].endTime, 4320U);
}

// The comparison has to notice a faulty writer, or the round trip proves
// nothing: each change below is a fault that a writer could make.
struct Fault {
  std::string name;
  std::string from;
  std::string to;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const Fault& c, std::ostream* os) { *os << c.name; }

class RoundTripNotices : public ::testing::TestWithParam<Fault> {};

TEST_P(RoundTripNotices, AFaultInTheText) {
  const RunOptions options = test::optionsFrom("b");
  const auto mml = test::documentOf(test::twoVoiceExample(), options);
  ASSERT_TRUE(mml.ok()) << mml.error();
  ASSERT_EQ(roundTripProblem(test::twoVoiceExample(), options, mml.value()), "");
  std::string faulty = mml.value();
  const std::size_t at = faulty.find(GetParam().from);
  ASSERT_NE(at, std::string::npos) << GetParam().from;
  faulty.replace(at, GetParam().from.size(), GetParam().to);
  EXPECT_NE(roundTripProblem(test::twoVoiceExample(), options, faulty), "") << faulty;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RoundTripNotices,
    ::testing::Values(Fault{"TieLeftOut", "c8&k50c8", "c8k50c8"}, Fault{"TieAcrossTheBarLineLeftOut", "f4&;", "f4;"},
                      Fault{"ShortLength", ">d4^16", ">d4^32"}, Fault{"OctaveStepWrongWay", ">d4", "<d4"},
                      Fault{"WrongOctave", "o4g4", "o3g4"}, Fault{"WrongPitch", "o5e4", "o5f4"},
                      Fault{"BarLineLeftOut", "#B+= r1;\n", ""},
                      Fault{"LinesOutOfOrder", "#A+= f4;\n#B+= r4;\n", "#B+= r4;\n#A+= f4;\n"},
                      Fault{"PlayLineShort", "A;B;", "A;"}, Fault{"HeaderOfAnotherChannel", "Channel 1 ", "Channel 2 "},
                      Fault{"RevLeftOut", "#REV;\n", ""}, Fault{"MacroLetterWrong", "#B= ", "#C= "}),
    [](const ::testing::TestParamInfo<Fault>& param) { return param.param.name; });

}  // namespace
}  // namespace midimacro
