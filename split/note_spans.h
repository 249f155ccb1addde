#pragma once

// The notes as the document plays them, for a picture of the split: which
// macro of which channel carries each note, and why it ended.

#include <cstdint>
#include <vector>

#include "split/split_song.h"

namespace midimacro {

// One entry per note of some length, in compact arrays of equal size, in
// order of start time (then channel, then macro).
struct NoteSpans {
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> end;
  std::vector<std::uint8_t> pitch;
  std::vector<std::uint8_t> channel;  // 0 to 15
  std::vector<std::uint8_t> macro;    // the sub-track, 0 (A) to 25 (Z)
  std::vector<NoteEnd> ending;

  [[nodiscard]] std::size_t size() const { return start.size(); }
};

[[nodiscard]] NoteSpans noteSpansOf(const SplitSong& song);

}  // namespace midimacro
