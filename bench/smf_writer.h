#pragma once

// Writing Standard MIDI Files the way recording programs do, for the
// benchmark songs: format 1, running status, end-of-track on every track.

#include <array>
#include <cstdint>
#include <vector>

namespace midimacro::bench {

inline constexpr std::uint32_t kQuarter = 480;  // the ticks every message's time is given in
inline constexpr std::uint32_t kBar = 4 * kQuarter;

// One message of a track as it goes into the file: a channel message (two or
// three bytes, status first) or a meta event (0xFF, type, length, data).
struct Message {
  std::uint32_t tick = 0;  // absolute, kQuarter ticks to the quarter note
  std::uint8_t size = 0;
  std::array<std::uint8_t, 6> bytes{};
};

using Track = std::vector<Message>;

[[nodiscard]] inline std::uint8_t byte(std::uint32_t value) { return static_cast<std::uint8_t>(value); }

// A tempo meta event of the given microseconds per quarter note.
[[nodiscard]] Message tempoMessage(std::uint32_t tick, std::uint32_t microseconds);

// The image of a format-1 file with one chunk per track at `division` ticks
// per quarter note.  Each track's messages are put in time order (ties keep
// their order) and written with running status.
[[nodiscard]] std::vector<std::uint8_t> writeSmf(const std::vector<Track>& tracks, std::uint16_t division);

// Writes the bytes to the file at path; on failure says why on standard error.
[[nodiscard]] bool saveFile(const char* path, const std::vector<std::uint8_t>& bytes);

}  // namespace midimacro::bench
