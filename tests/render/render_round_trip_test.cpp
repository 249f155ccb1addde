// MIDI -> MML -> MIDI -> MML on every song at hand, under several option sets.
//
// What holds on every document:
//  1. The rendered file plays the document: each track, read back by the
//     converter's own reader, holds exactly its macro's notes.
//  2. Converting the rendered file again plays the same notes: per channel the
//     second document's notes (pitch, start, length) are the first's.  The one
//     exception is a channel where two macros hold the same pitch at once, or
//     one starts it where another ends it: in MIDI a note-off ends every note
//     of its pitch on its channel, so the other note ends there too (or,
//     struck at that very time in an earlier track, is lost), and two such
//     notes that land in one macro can be tied into one.  On such a channel
//     the second document's note starts are still a part of the first's.
//  3. Where the document allows it, converting the rendered file again gives
//     the same document, byte for byte (whyNoFixedPoint says when not).
//
// The exact fixed point fails only where a rendered file cannot carry what the
// document shows:
//  - A note that goes on to a higher macro while a lower one's note ends at
//    the same time: the song had the new note-on before the other note's
//    note-off (legato order), but in a file with a track per macro the lower
//    macro's track comes first, so the note takes the lower macro.  Likewise a
//    note whose lower macros were not all sounding: a note of no length, which
//    no text shows, held one of them.
//  - Notes of no length leave no note but a rest cut in two ("r4r4"), and a
//    macro whose notes all had no length plays nothing at all.
//  - Same-pitch notes in two macros of a channel, as in point 2.
//  - Commands at a time where notes end, shown after the end of a lower
//    macro's note but inside a higher one's: the file's tracks give every
//    event of a lower macro before any of a higher one.
//  - -e without -l: "@v" then carries the expression, but a rendered file
//    gives it as volume (controller 7), which only -l honours.
//  - --voices n below the macros of a channel (controller 55 raised the count
//    in the song), and --retrigger with same-pitch notes in two macros.
//  A MIDI -> MML -> MIDI -> ... chain need not settle after the second round
//  either: songs in legato order move notes to lower macros round after round.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/convert.h"
#include "render/renderer.h"
#include "tests/mml/mml_reader.h"
#include "tests/mml/random_song.h"
#include "tests/mml/song_sets.h"
#include "tests/mml/writer_fixtures.h"
#include "tests/render/round_trip_checks.h"
#include "tests/support/conversion.h"

namespace midimacro {
namespace {

using test::ReadBlock;
using test::ReadDocument;
using test::ReadMacro;
using test::samePitchContact;

std::uint32_t endOf(const test::HeardNote& note) { return note.start + note.length; }

// Whether a note's end in one macro cuts off a same-pitch note of another:
// one that sounds on past it, or one struck right there in a lower macro,
// whose track comes first.  (A same-pitch note struck there in a higher
// macro is met by lowerMacrosSound: it goes to the lower macro.)
bool cutsSamePitch(const ReadBlock& block) {
  for (const ReadMacro& ends : block.macros) {
    for (const ReadMacro& other : block.macros) {
      if (&ends == &other) continue;
      for (const test::HeardNote& ending : ends.notes) {
        for (const test::HeardNote& note : other.notes) {
          if (note.pitch != ending.pitch) continue;
          if ((note.start < endOf(ending) && endOf(ending) < endOf(note)) ||
              (note.start == endOf(ending) && other.letter < ends.letter)) {
            return true;
          }
        }
      }
    }
  }
  return false;
}

// A rest right after a rest on a macro line: a note of no length stood between.
bool restCutInTwo(std::string_view document) {
  for (std::size_t at = document.find('r'); at != std::string_view::npos; at = document.find('r', at + 1)) {
    std::size_t after = at + 1;
    while (after < document.size() && (std::isdigit(static_cast<unsigned char>(document[after])) != 0 ||
                                       document[after] == '.' || document[after] == '^')) {
      ++after;
    }
    if (after > at + 1 && after < document.size() && document[after] == 'r') return true;
  }
  return false;
}

// Every note of a macro starts while each lower macro sounds on past its start.
bool lowerMacrosSound(const ReadBlock& block) {
  for (std::size_t x = 0; x < block.macros.size(); ++x) {
    for (const test::HeardNote& note : block.macros[x].notes) {
      for (std::size_t y = 0; y < x; ++y) {
        const auto& lower = block.macros[y].notes;
        if (std::none_of(lower.begin(), lower.end(), [&](const test::HeardNote& other) {
              return other.start <= note.start && note.start < endOf(other);
            })) {
          return false;
        }
      }
    }
  }
  return true;
}

// At a time where notes end, every macro that shows a command after its note's
// end stands before every macro that shows one inside its note; for loop
// points across blocks, in block order.
using Orders = std::map<std::uint32_t, std::pair<int, int>>;  // latest "after", earliest "inside"
void noteOrders(const ReadMacro& macro, int place, Orders& orders, bool loops) {
  for (const MmlCommand& command : macro.commands) {
    if ((command.kind == MmlCommandKind::kLoop) != loops || command.tie == TieRelation::kLaterAfterTie) continue;
    if (std::none_of(macro.notes.begin(), macro.notes.end(),
                     [&](const test::HeardNote& note) { return endOf(note) == command.time; })) {
      continue;
    }
    auto [slot, added] = orders.try_emplace(command.time, -1, 1 << 30);
    if (command.tie == TieRelation::kNone) {
      slot->second.first = std::max(slot->second.first, place);
    } else {
      slot->second.second = std::min(slot->second.second, place);
    }
  }
}
bool ordersHold(const Orders& orders) {
  return std::all_of(orders.begin(), orders.end(),
                     [](const auto& entry) { return entry.second.first < entry.second.second; });
}

// Empty when converting the rendered file again must give the document back
// byte for byte; otherwise the first reason why not.
std::string whyNoFixedPoint(std::string_view text, const ReadDocument& document, const RunOptions& options) {
  if (options.enableExpression && !options.enableLevelChange) return "-e without -l";
  if (restCutInTwo(text)) return "a rest cut in two";
  Orders loopOrders;
  for (std::size_t b = 0; b < document.blocks.size(); ++b) {
    const ReadBlock& block = document.blocks[b];
    if (block.macros.size() > static_cast<std::size_t>(options.initialVoiceCount)) return "more macros than --voices";
    Orders orders;
    for (std::size_t x = 0; x < block.macros.size(); ++x) {
      const ReadMacro& macro = block.macros[x];
      if (macro.letter != static_cast<char>('A' + x)) return "a letter left out";
      if (macro.notes.empty()) return "a macro of rests";
      noteOrders(macro, static_cast<int>(x), orders, false);
      noteOrders(macro, static_cast<int>(b * 26 + x), loopOrders, true);
    }
    if (!lowerMacrosSound(block)) return "a note above a silent macro";
    if (cutsSamePitch(block)) return "a same-pitch cut";
    if (options.enableRetrigger && samePitchContact(block)) return "--retrigger with one pitch in two macros";
    if (!ordersHold(orders)) return "command orders";
  }
  if (!ordersHold(loopOrders)) return "loop point orders";
  return {};
}

struct Tally {
  int documents = 0;
  int fixedPointExpected = 0;
  int fixedPoints = 0;  // whether expected or not
  test::ChannelCount channels;
  std::map<std::string, int> reasons;
  std::vector<std::string> problems;
};

// The document's size, 0 when the file is refused.
std::size_t roundTrip(const std::string& name, const test::ByteVector& song, const RunOptions& options, Tally& tally) {
  const auto first = test::documentOf(song, options);
  if (!first) return 0;  // a damaged fixture: the reader's message is tested elsewhere
  ++tally.documents;
  const auto problem = [&](const std::string& what) {
    tally.problems.push_back(name + ": " + what);
    return first.value().size();
  };
  const test::ReadResult read = test::readMmlDocument(first.value(), test::Lines::kLeftOut);
  if (!read.ok()) return problem("unreadable MML: " + read.error);
  const auto midi = renderMml(first.value());
  if (!midi) return problem("not rendered: " + midi.error());
  if (const std::string played = test::renderedPlaysDocument(midi.value(), read.document); !played.empty()) {
    return problem(played);
  }
  const auto second = test::documentOf(midi.value(), options);
  if (!second) return problem("the rendered file is refused: " + second.error());
  const test::ReadResult reread = test::readMmlDocument(second.value(), test::Lines::kLeftOut);
  if (!reread.ok()) return problem("unreadable second MML: " + reread.error);
  if (const std::string notes = test::sameNotes(read.document, reread.document, tally.channels); !notes.empty()) {
    return problem(notes);
  }
  const bool same = second.value() == first.value();
  tally.fixedPoints += same ? 1 : 0;
  const std::string reason = whyNoFixedPoint(first.value(), read.document, options);
  if (!reason.empty()) {
    ++tally.reasons[reason];
    return first.value().size();
  }
  ++tally.fixedPointExpected;
  if (!same) {
    std::size_t at = 0;
    while (at < first.value().size() && first.value()[at] == second.value()[at]) ++at;
    const std::size_t line = first.value().rfind('\n', at) + 1;
    return problem("not the same document from line \"" +
                   first.value().substr(line, first.value().find('\n', at) - line) + "\"");
  }
  return first.value().size();
}

// The option sets every song is tried with; the random songs bring their own.
const char* const kOptionSets[] = {"",         "-v",         "-b -v -l -p",      "-o -q 16",
                                   "-e -l -h", "--voices 3", "--retrigger -q 8", "-e"};

std::string summary(const Tally& tally) {
  std::string text = std::to_string(tally.documents) + " documents, " + std::to_string(tally.fixedPoints) +
                     " fixed points (" + std::to_string(tally.fixedPointExpected) + " expected); " +
                     std::to_string(tally.channels.channels) + " channels, " +
                     std::to_string(tally.channels.channelsWithContact) +
                     " with same-pitch contact; no fixed point expected:";
  for (const auto& [reason, count] : tally.reasons) text += " " + reason + " " + std::to_string(count) + ";";
  return text;
}

std::string listed(const std::vector<std::string>& problems) {
  std::string text;
  for (std::size_t i = 0; i < problems.size() && i < 20; ++i) text += "\n  " + problems[i];
  return text;
}

// A document of megabytes (the far event's, of millions of bars of rests)
// goes round under the first option set only: the others change a command
// or two in it, and each round costs seconds, minutes under the sanitizers.
constexpr std::size_t kLargeDocument = std::size_t{1} << 20;

TEST(RenderRoundTrip, ProjectSongsUnderEveryOptionSet) {
  Tally tally;
  for (const test::NamedSong& song : test::projectSongs(0)) {
    for (const char* options : kOptionSets) {
      const std::string name = song.name + " " + options;
      if (roundTrip(name, song.bytes, test::commandLineOptions(options), tally) > kLargeDocument) break;
    }
  }
  std::printf("%s\n", summary(tally).c_str());
  EXPECT_TRUE(tally.problems.empty()) << tally.problems.size() << " problems:" << listed(tally.problems);
  EXPECT_GE(tally.documents, 100);
  EXPECT_GE(tally.fixedPointExpected, tally.documents / 2);
}

TEST(RenderRoundTrip, GeneratedSongsWithTheirOptions) {
  Tally tally;
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    const test::RandomSong song = test::randomSong(seed);
    roundTrip("random song " + std::to_string(seed) + " \"" + song.optionText + "\"", song.bytes, song.options, tally);
  }
  std::printf("%s\n", summary(tally).c_str());
  EXPECT_TRUE(tally.problems.empty()) << tally.problems.size() << " problems:" << listed(tally.problems);
  EXPECT_EQ(tally.documents, 300);
  EXPECT_GE(tally.fixedPointExpected, 90);
  EXPECT_GE(tally.channels.channelsWithContact, 30);  // the exception of point 2 is met, not only excused
}

// The demo is the song a newcomer renders first: it comes back as it was.
TEST(RenderRoundTrip, DemoIsAFixedPoint) {
  const test::ByteVector demo = test::readFile(std::string(MIDIMACRO_SOURCE_DIR) + "/examples/demo.mid");
  for (const char* options : kOptionSets) {
    Tally tally;
    roundTrip(std::string("demo ") + options, demo, test::commandLineOptions(options), tally);
    EXPECT_TRUE(tally.problems.empty()) << listed(tally.problems);
    EXPECT_EQ(tally.fixedPoints, 1) << options;
  }
}

TEST(RenderRoundTrip, MmaExampleSongs) {
  if (!std::filesystem::is_directory(test::kMmaExamples)) {
    GTEST_SKIP() << "no mma example songs in " << test::kMmaExamples << " (Debian's mma package)";
  }
  Tally tally;
  for (const test::NamedSong& song : test::songsUnder(test::kMmaExamples, {".mid", ".kar"})) {
    for (const char* options : kOptionSets) {
      roundTrip(song.name + " " + options, song.bytes, test::commandLineOptions(options), tally);
    }
  }
  std::printf("mma example songs: %s\n", summary(tally).c_str());
  EXPECT_TRUE(tally.problems.empty()) << tally.problems.size() << " problems:" << listed(tally.problems);
  EXPECT_GE(tally.fixedPointExpected, tally.documents / 4);
}

}  // namespace
}  // namespace midimacro
