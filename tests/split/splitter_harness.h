#pragma once

// Splits small event lists and compares what each sub-track receives, so each
// splitter test reads as "these events in, these sub-tracks out".

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <vector>

#include "midi/event.h"
#include "split/split_song.h"
#include "split/splitter.h"
#include "tests/support/midi_builder.h"

namespace midimacro {

// Readable failure messages (static: each test file keeps its own copy).
[[maybe_unused]] static void PrintTo(const Command& command, std::ostream* out) {
  static constexpr const char* kNames[] = {"on",   "off",   "program", "volume", "pan",
                                           "bend", "tempo", "loops",   "loop",   "end"};
  *out << "{t" << command.time << " " << kNames[static_cast<int>(command.kind)];
  if (command.kind == CommandKind::kNoteOn) {
    *out << " " << int{command.note()} << " v" << int{command.velocity()};
  } else if (command.kind == CommandKind::kBend) {
    *out << " " << command.signedValue();
  } else if (command.kind != CommandKind::kNoteOff && command.kind != CommandKind::kLoop &&
             command.kind != CommandKind::kEnd) {
    *out << " " << command.value;
  }
  *out << "}";
}

namespace test {

using Events = std::vector<Event>;
using Commands = std::vector<Command>;
// Sub-track index -> everything it receives; a sub-track not named receives nothing.
using SubTrackContents = std::map<int, Commands>;
// MIDI channel -> its sub-tracks; a channel not named has nothing in any sub-track.
using ChannelContents = std::map<int, SubTrackContents>;

// Every option that lets more events through (hold stays on).
inline SplitOptions allEnabled() {
  return SplitOptions{
      .enableExpression = true, .enableLevelChange = true, .enablePitchBend = true, .enablePanpot = true};
}

// What a sub-track receives, as SubTrackReader hands it out.
inline Command on(std::uint32_t time, int note, int velocity = 100) {
  return Command::noteOn(time, 0, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity));
}
inline Command off(std::uint32_t time) { return Command::noteOff(time, 0); }
inline Command seen(std::uint32_t time, CommandKind kind, int value = 0) {
  return Command{time, kind, 0, static_cast<std::uint16_t>(value)};
}
inline Command program(std::uint32_t time, int number) { return seen(time, CommandKind::kProgram, number); }
inline Command volume(std::uint32_t time, int level) { return seen(time, CommandKind::kVolume, level); }
inline Command pan(std::uint32_t time, int value) { return seen(time, CommandKind::kPan, value); }
inline Command bend(std::uint32_t time, int scaled) { return seen(time, CommandKind::kBend, scaled); }
inline Command tempo(std::uint32_t time, int bpm) { return seen(time, CommandKind::kTempo, bpm); }
inline Command loop(std::uint32_t time) { return seen(time, CommandKind::kLoop); }
inline Command end(std::uint32_t time) { return seen(time, CommandKind::kEnd); }

// Splits the events, the end marker appended at the time of the last one as
// the reader does.
inline SplitSong splitEvents(const Events& events, const SplitOptions& options = {}) {
  return split(songOf(events), options);
}

// Everything the sub-track receives, the end of the song included when asked.
inline Commands receivedBy(const SplitSong& song, int channel, int subTrack, bool withEnd = false) {
  SubTrackReader reader(song, channel, subTrack);
  Commands commands;
  while (const auto command = reader.next()) {
    if (command->kind == CommandKind::kEnd && !withEnd) break;
    Command plain = *command;
    plain.target = 0;                                          // which sub-track it was for is the question being asked
    if (plain.kind == CommandKind::kNoteOff) plain.value = 0;  // why a note ended is asked apart
    commands.push_back(plain);
  }
  return commands;
}

// The channel's 26 sub-tracks receive exactly what `expected` names, and a
// sub-track holds notes exactly when a note-on reaches it.
inline ::testing::AssertionResult channelHolds(const SplitSong& song, int channel, const SubTrackContents& expected) {
  for (int subTrack = 0; subTrack < kMaxVoices; ++subTrack) {
    const auto found = expected.find(subTrack);
    const Commands wanted = found == expected.end() ? Commands{} : found->second;
    const Commands actual = receivedBy(song, channel, subTrack);
    if (actual != wanted) {
      return ::testing::AssertionFailure()
             << "channel " << channel << " sub-track " << subTrack << "\n  receives "
             << ::testing::PrintToString(actual) << "\n  expected " << ::testing::PrintToString(wanted);
    }
    bool noteOn = false;
    for (const Command& command : actual) noteOn = noteOn || command.kind == CommandKind::kNoteOn;
    if (song.channels[static_cast<std::size_t>(channel)].hasNotes(subTrack) != noteOn) {
      return ::testing::AssertionFailure()
             << "channel " << channel << " sub-track " << subTrack << " is marked wrongly as holding notes or not";
    }
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult channelsHold(const SplitSong& song, const ChannelContents& expected) {
  for (int channel = 0; channel < kMidiChannels; ++channel) {
    const auto found = expected.find(channel);
    auto result = channelHolds(song, channel, found == expected.end() ? SubTrackContents{} : found->second);
    if (!result) return result;
  }
  return ::testing::AssertionSuccess();
}

// The same list of commands in each of the sub-tracks first .. last.
inline SubTrackContents sameIn(int first, int last, const Commands& commands) {
  SubTrackContents contents;
  for (int index = first; index <= last; ++index) contents[index] = commands;
  return contents;
}

}  // namespace test
}  // namespace midimacro
