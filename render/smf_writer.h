#pragma once

// Writes a format-1 Standard MIDI File: a header and track chunks whose
// events are added in time order.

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

// "MThd" of format 1 with the tracks' count and the division, then each
// track's chunk.
[[nodiscard]] std::vector<std::uint8_t> smfFileOf(const std::vector<SmfTrack>& tracks, std::uint16_t division);

}  // namespace midimacro
