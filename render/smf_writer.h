#pragma once

// Writes a format-1 Standard MIDI File: a header and track chunks whose
// events are added in time order.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace midimacro {

class SmfTrack {
 public:
  // One message at an absolute time, which never goes back.
  void add(std::uint32_t time, std::span<const std::uint8_t> message);
  // The end-of-track meta event at time (or at the last event, if later).
  void close(std::uint32_t time);

  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t time_ = 0;
};

// Every file the renderer writes opens its first track with this
// sequencer-specific meta event (manufacturer 0x7D, the one kept for
// non-commercial use, then the program's name), so that a later run can tell
// a MIDI file it may replace, its own render, from a song someone made.
inline constexpr std::array<std::uint8_t, 13> kRenderMark = {0xFF, 0x7F, 10,  0x7D, 'm', 'i', 'd',
                                                             'i',  'm',  'a', 'c',  'r', 'o'};
// How many bytes of a file tell whether it is one the renderer wrote.
inline constexpr std::size_t kRenderMarkReach = 23 + kRenderMark.size();

// Whether a file's first kRenderMarkReach bytes (or fewer) are those of a
// file the renderer wrote: the header, then the first track opening with the
// mark at time 0.
[[nodiscard]] bool isRenderedMidi(std::span<const std::uint8_t> head);

// "MThd" of format 1 with the tracks' count and the division, then each
// track's chunk.
[[nodiscard]] std::vector<std::uint8_t> smfFileOf(const std::vector<SmfTrack>& tracks, std::uint16_t division);

}  // namespace midimacro
