#pragma once

#include <array>
#include <cstdint>

#include "midi/byte_reader.h"
#include "midi/event.h"
#include "base/expected.h"

namespace midimacro {

// Data bytes of a channel message, by the high nibble of its status byte.
inline constexpr std::array<std::uint8_t, 16> kChannelDataLength = {
    0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 1, 1, 2, 0};

// Reading state of one track chunk.  The position is kept in 64 bits (and
// saturated) so that a long track can never wrap around to an early time.
struct TrackState {
  std::uint64_t ticks = 0;
  std::uint8_t runningStatus = 0;
};

// The factor from the file's division to the target resolution, in lowest
// terms: for the usual divisions (96, 120, 240, 480, ...) the divisor is 1 and
// a time costs one multiplication instead of a 64-bit division per event.
struct TickScale {
  std::uint64_t multiplier = 1;
  std::uint64_t divisor = 1;
};

[[nodiscard]] TickScale tickScaleFor(std::uint32_t division, std::uint32_t target);

// Frames are read at a steady 120 beats per minute, so a second is two quarter
// notes of the target resolution (960 ticks at 480).
[[nodiscard]] TickScale smpteTickScale(SmpteDivision smpte, std::uint32_t target);

// The tempo that a file with an SMPTE division is given at its start; its own
// tempo events change nothing in frame time and are skipped.
inline constexpr std::uint16_t kSmpteTempo = 120;

// Turns the image of a Standard MIDI File into a Song: the channel messages and
// tempo changes of all tracks, on the time base targetResolution, merged in
// time order (ties in track order, then file order) and closed by an end marker.
struct SmfReader {
  std::uint32_t targetResolution = kResolution;
  TickScale tickScale;  // song.resolution to targetResolution
  Song song;

  [[nodiscard]] Expected<Song> readSong(Bytes image, std::uint32_t resolution);

  // Reads the message at pos (just after its delta-time) with the time taken
  // from track.ticks; returns the position after it.
  [[nodiscard]] Expected<std::size_t> readEvent(Bytes image, std::size_t pos, TrackState& track);
};

// Ticks of the file's division converted to the target resolution, rounded
// down, for any position and any scale whose divisor fits in 32 bits;
// positions past the 32-bit range stay at its last tick.
[[nodiscard]] std::uint32_t convertTicks(std::uint64_t ticks, TickScale scale);

// Beats per minute for a tempo meta event's microseconds per quarter note
// (which must not be 0); faster tempos than the 16-bit value holds are clamped.
[[nodiscard]] std::uint16_t tempoFromMicroseconds(std::uint32_t microseconds);

}  // namespace midimacro
