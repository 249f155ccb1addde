#pragma once

// What the splitter makes of a song: per MIDI channel, the typed commands of
// its monophonic sub-tracks (A to Z), each command stored once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "midi/event.h"
#include "split/command.h"

namespace midimacro {

inline constexpr int kMidiChannels = 16;

// What a channel's notes went through on their way into sub-tracks.
struct ChannelFigures {
  std::uint32_t notes = 0;     // note-ons that took a sub-track
  std::uint32_t cutShort = 0;  // notes cut short by a later note taking their sub-track
  std::uint32_t shared = 0;    // notes put on a sub-track that already carried a held note
  std::uint32_t reStruck = 0;  // note-ons of a number already held on the channel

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
  int tempoChannel = 0;  // whose block carries the tempo commands
  std::uint32_t tempoCommands = 0;
};

// Where each sub-track's commands stand in one channel's log, found in one
// walk of it: the note commands of every sub-track, and the commands for the
// whole channel, which every sub-track reads.  Reading all the sub-tracks of
// a channel then walks the log once, not once per sub-track.  Positions take
// 32 bits: a channel's commands never outnumber the bytes of the file.
class ChannelIndex {
 public:
  ChannelIndex(const SplitSong& song, int channel);

 private:
  friend class SubTrackReader;
  static constexpr std::uint32_t kEndOfGroup = 0xFFFFFFFF;

  // Where group g begins in positions_: sub-track g's notes, or for
  // kChannelGroup (after the sub-tracks' own) the channel's commands; each
  // group is in log order and ends with kEndOfGroup, which is greater than
  // every position.
  [[nodiscard]] const std::uint32_t* group(std::size_t g) const { return positions_.get() + starts_[g]; }

  const SplitSong* song_;
  const CommandLog* log_;
  std::unique_ptr<std::uint32_t[]> positions_;
  std::array<std::size_t, kCommandGroups> starts_{};
};

// One sub-track's commands in order: its notes, the commands for the whole
// channel that reached it (it was among the active sub-tracks then), its
// loop points, and the end of the song last of all.
class SubTrackReader {
 public:
  // Reads from an index of the channel, which must outlive the reader.
  SubTrackReader(const ChannelIndex& index, int subTrack);
  // Indexes the channel for itself: for reading one sub-track alone.
  SubTrackReader(const SplitSong& song, int channel, int subTrack);

  // The next command, or nullptr after the end; what it points to stays
  // until the next call.  A pointer, not an optional: the log's commands are
  // handed out where they lie, and a command put together in a return value
  // would be read back before its pieces had reached memory.
  [[nodiscard]] const Command* next() {
    if (loopsLeft_ > 0) {
      --loopsLeft_;
      return loop();
    }
    for (;;) {
      // Whichever of the two comes first in the log; a group's end is
      // greater than any position, so both ends at once leave the loop.
      const std::uint32_t note = *notes_;
      const std::uint32_t shared = *shared_;
      if (note < shared) {
        ++notes_;
        return &(*log_)[note];
      }
      if (shared == ChannelIndex::kEndOfGroup) break;
      ++shared_;
      const Command& command = (*log_)[shared];
      const bool active = subTrack_ < command.target;
      if (command.kind == CommandKind::kLoopRun) {
        if (!active) {
          loopIndex_ += command.value;
          continue;
        }
        loopsLeft_ = command.value - 1U;
        return loop();
      }
      if (active) return &command;
    }
    if (ended_) return nullptr;
    ended_ = true;
    made_ = Command{endTime_, CommandKind::kEnd, 0, 0};
    return &made_;
  }

 private:
  SubTrackReader(std::unique_ptr<const ChannelIndex> index, int subTrack);
  [[nodiscard]] const Command* loop() {
    made_ = Command{(*loopTimes_)[loopIndex_++], CommandKind::kLoop, 0, 0};
    return &made_;
  }

  std::unique_ptr<const ChannelIndex> ownIndex_;  // when it indexed the channel itself
  const CommandLog* log_;
  const std::uint32_t* notes_;   // the next of the sub-track's notes
  const std::uint32_t* shared_;  // the next of the channel's commands
  const std::vector<std::uint32_t>* loopTimes_;
  std::uint32_t endTime_;
  std::uint8_t subTrack_;
  std::size_t loopIndex_ = 0;    // the next loop point this channel's runs reach
  std::uint32_t loopsLeft_ = 0;  // of the run being handed out
  bool ended_ = false;
  Command made_;  // a loop point or the end, as handed out last
};

}  // namespace midimacro
