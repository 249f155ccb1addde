#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/expected.h"
#include "midi/byte_reader.h"
#include "midi/event.h"

namespace midimacro {

// The factor from the file's ticks to the song's, in lowest terms: for the
// usual divisions (96, 120, 240, 480, ...) the divisor is 1 and a time costs
// one multiplication instead of a 64-bit division per event.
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

// Ticks of the file converted with scale, rounded down, for any position and
// any scale whose divisor fits in 32 bits; positions past the 32-bit range
// stay at its last tick.
[[nodiscard]] std::uint32_t convertTicks(std::uint64_t ticks, TickScale scale);

inline constexpr std::uint32_t kMicrosecondsPerMinute = 60'000'000;

// Beats per minute for a tempo meta event's microseconds per quarter note
// (which must not be 0); faster tempos than the 16-bit value holds are clamped.
[[nodiscard]] std::uint16_t tempoFromMicroseconds(std::uint32_t microseconds);

// What the 14-byte header chunk says.
struct SmfHeader {
  std::uint16_t format = 0;  // read alike whatever it is
  std::uint16_t trackCount = 0;
  std::uint16_t division = 0;          // as stored, bit 15 included
  std::optional<SmpteDivision> smpte;  // when the division counts frames
  TickScale timeBase;                  // the file's ticks to 480 per quarter note
};

// Reads the header chunk at the cursor, refusing it with the reader's message.
[[nodiscard]] Expected<SmfHeader> parseHeader(ByteCursor& file);

// Turns the image of a Standard MIDI File into a Song: the channel messages and
// tempo changes of all tracks, at 480 ticks per quarter note, merged in time
// order (ties in track order, then file order) and closed by an end marker.
// A RIFF MIDI file (RMID) is read as the Standard MIDI File in its "data"
// chunk.
[[nodiscard]] Expected<Song> readSong(Bytes image);

}  // namespace midimacro
