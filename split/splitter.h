#pragma once

// The channel splitter: a song's events in, each MIDI channel's monophonic
// sub-tracks out.

#include <cstddef>
#include <cstdint>
#include <span>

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

// Routes every event of the song, in list order, into the sub-tracks of its
// channel: voice allocation, the hold pedal, controllers, and the commands
// that concern a whole channel or the whole song.
// lengthenedNoteOffs, in increasing order, are the positions in the song of
// the note-offs that quantizing moved one grid step on (QuantizedSong), so
// that the notes they end can be told apart.
[[nodiscard]] SplitSong split(const Song& song, const SplitOptions& options,
                              std::span<const std::uint32_t> lengthenedNoteOffs = {});

// The same for a song the caller gives up: the pages of the events already
// routed go back to the system as the split goes on, so that a large song
// and its split output never peak together.
[[nodiscard]] SplitSong splitConsuming(Song&& song, const SplitOptions& options,
                                       std::span<const std::uint32_t> lengthenedNoteOffs = {});

}  // namespace midimacro
