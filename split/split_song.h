#pragma once

// What the splitter makes of a song: per MIDI channel, the typed commands of
// its monophonic sub-tracks (A to Z), each command stored once.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "split/command.h"

namespace midimacro {

inline constexpr int kMidiChannels = 16;
inline constexpr int kMaxVoices = 26;  // sub-tracks of a channel, A to Z

// What a channel's notes went through on their way into sub-tracks.
struct ChannelFigures {
  std::uint32_t notes = 0;     // note-ons that took a sub-track
  std::uint32_t stolen = 0;    // notes cut short by a later note taking their sub-track
  std::uint32_t shared = 0;    // notes put on a sub-track that already carried a held note
  std::uint32_t restruck = 0;  // note-ons of a number already held on the channel

  friend bool operator==(const ChannelFigures&, const ChannelFigures&) = default;
};

struct Channel {
  CommandLog commands;                   // in the order their events were routed
  std::uint32_t subTracksWithNotes = 0;  // bit j: sub-track j holds a note-on
  ChannelFigures figures;

  [[nodiscard]] bool hasNotes(int subTrack) const { return ((subTracksWithNotes >> subTrack) & 1U) != 0; }
};

struct SplitSong {
  std::array<Channel, kMidiChannels> channels;
  // Every loop point of the song, in order; a channel's list refers to them
  // by runs, so that a loop point costs the same whatever the channel count.
  std::vector<std::uint32_t> loopTimes;
  std::uint32_t endTime = 0;
  int tempoChannel = 0;            // whose block carries the tempo commands
  std::uint32_t tempoCommands = 0;
};

// One sub-track's commands in order: its notes, the commands for the whole
// channel that reached it (it was among the active sub-tracks then), its
// loop points, and the end of the song last of all.
class SubTrackReader {
 public:
  SubTrackReader(const SplitSong& song, int channel, int subTrack);

  [[nodiscard]] std::optional<Command> next();

 private:
  CommandLog::Cursor commands_;
  const std::vector<std::uint32_t>* loopTimes_;
  std::uint32_t endTime_;
  std::uint8_t subTrack_;
  std::size_t loopIndex_ = 0;    // the next loop point this channel's runs reach
  std::uint32_t loopsLeft_ = 0;  // of the run being handed out
  bool ended_ = false;
};

}  // namespace midimacro
