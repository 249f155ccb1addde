#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "midi/event.h"
#include "split/split_song.h"

namespace midimacro {

// The nearest multiple of step, counted from time 0; a remainder of exactly
// step / 2 (rounded down) goes up.  A time whose next grid point would lie past
// the 32-bit range goes down instead, so the order of times is never reversed.
[[nodiscard]] std::uint32_t quantizeTime(std::uint32_t time, std::uint32_t step);

struct QuantizedSong {
  Song song;
  // Per channel, the notes whose note-off fell onto their note-on's grid
  // point and was moved one step later, so that the note is not lost.
  std::array<std::uint32_t, kMidiChannels> lengthened{};
  // Where the moved note-offs stand in song.events, in increasing order.
  std::vector<std::uint32_t> movedNoteOffs;
};

// Every event time rounded to the grid of step, then every note that rounding
// shrank to nothing given one step of length.  The list stays ordered as a
// stable sort by time would order it.
[[nodiscard]] QuantizedSong quantize(const Song& song, std::uint32_t step);

}  // namespace midimacro
