#pragma once

// The channel splitter: a song's events in, each MIDI channel's monophonic
// sub-tracks out.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "midi/event.h"
#include "split/split_song.h"

namespace midimacro {

struct SplitOptions {
  bool enableExpression = false;     // controller 11 is honoured
  bool enableLevelChange = false;    // controller 7 is honoured
  bool enablePitchBend = false;      // pitch bends are passed on
  bool enablePanpot = false;         // controller 10 is passed on
  bool enableHold = true;            // the hold pedal postpones note-offs
  std::int32_t voices = kMaxVoices;  // every channel's voice count at the start, taken into 1 to 26
  bool retrigger = false;            // a re-struck note first ends the held notes of its number

  friend bool operator==(const SplitOptions&, const SplitOptions&) = default;
};

struct Splitter;

// The channel whose block carries the tempo commands, looked for in a song
// that may still be coming: the lowest channel with a note-on.  Known as soon
// as channel 1 plays, as it does early in most songs, or else once the song
// is complete.
class TempoChannelFinder {
 public:
  // eventsSoFar grows from one look to the next and starts with the same
  // events each time.
  [[nodiscard]] std::optional<int> look(std::span<const Event> eventsSoFar, bool complete);

 private:
  std::size_t seen_ = 0;
  std::uint32_t withNotes_ = 0;
};

// Routes a song's events a stretch at a time, in list order, for a caller
// who has them only as they come.  split() below is this over a whole song.
class SongRouter {
 public:
  // endTime stands until an end marker is routed.  lengthenedNoteOffs are
  // positions counted over all the events routed.
  SongRouter(const SplitOptions& options, int tempoChannel, std::uint32_t endTime,
             std::span<const std::uint32_t> lengthenedNoteOffs = {});
  SongRouter(SongRouter&&) noexcept;
  SongRouter& operator=(SongRouter&&) noexcept;
  ~SongRouter();

  void route(std::span<const Event> events);
  // events[0, routed) are routed, and their caller gives them up: nothing
  // reads them again, and the commands routed from now on may be kept in
  // their bytes.  events is the same array each time.
  void giveUp(Event* events, std::size_t routed);
  // consumedEvents: the array given up, which the split song then keeps.
  [[nodiscard]] SplitSong finish(std::vector<Event> consumedEvents = {}) &&;

 private:
  std::unique_ptr<Splitter> splitter_;
  std::span<const std::uint32_t> lengthenedNoteOffs_;
  std::size_t nextLengthened_ = 0;  // into lengthenedNoteOffs_
  std::size_t routed_ = 0;          // events routed so far
};

// Splits a song that another thread is still reading into its array: each
// take routes the events that have come since the last, once the tempo's
// channel is known, and keeps their commands in the room of those routed, or
// gives their pages back.
class FollowingSplit {
 public:
  explicit FollowingSplit(const SplitOptions& options) : options_(options) {}

  // events[0, count) are in place, and the reader never reads or writes
  // them again; complete when nothing more will come.  Routes them a stretch
  // (2 MiB) at a time, calling afterStretch after each.
  void take(Event* events, std::size_t count, bool complete, const std::function<void()>& afterStretch = {});
  // The reader starts over: all that was taken is forgotten.
  void restart() { *this = FollowingSplit(options_); }
  // After the take that was complete; followed is the array taken from,
  // which the split song keeps.
  [[nodiscard]] SplitSong finish(std::vector<Event> followed) &&;
  // Events routed so far: none while the tempo's channel is not known.
  [[nodiscard]] std::size_t routed() const { return routed_; }

 private:
  SplitOptions options_;
  TempoChannelFinder finder_;
  std::optional<SongRouter> router_;
  std::size_t routed_ = 0;
};

// Routes every event of the song, in list order, into the sub-tracks of its
// channel: voice allocation, the hold pedal, controllers, and the commands
// that concern a whole channel or the whole song.
// lengthenedNoteOffs, in increasing order, are the positions in the song of
// the note-offs that quantizing moved one grid step on (QuantizedSong), so
// that the notes they end can be told apart.
[[nodiscard]] SplitSong split(const Song& song, const SplitOptions& options,
                              std::span<const std::uint32_t> lengthenedNoteOffs = {});

// The same for a song the caller gives up: the commands are kept in the room
// of the events already routed, so that a large song and its split output
// never peak together, and its pages are not faulted in twice.
[[nodiscard]] SplitSong split(Song&& song, const SplitOptions& options,
                              std::span<const std::uint32_t> lengthenedNoteOffs = {});

}  // namespace midimacro
