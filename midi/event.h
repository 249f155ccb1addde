#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace midimacro {

inline constexpr std::uint32_t kResolution = 480;  // ticks per quarter note
inline constexpr std::uint32_t kBarTicks = 1920;   // one whole note, one 4/4 bar, one output line

// The one record that carries a musical event through every stage; always
// copied by value.  `value` is a 16-bit view of data1 (low) and data2 (high),
// spelled as accessors so the byte order never depends on the machine.
struct Event {
  std::uint32_t time = 0;
  std::uint8_t channel = 0;
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;

  [[nodiscard]] constexpr std::uint16_t value() const { return static_cast<std::uint16_t>(data1 | (data2 << 8)); }
  [[nodiscard]] constexpr std::int16_t signedValue() const { return static_cast<std::int16_t>(value()); }
  constexpr void setValue(std::uint16_t v) {
    data1 = static_cast<std::uint8_t>(v & 0xFF);
    data2 = static_cast<std::uint8_t>(v >> 8);
  }

  friend constexpr bool operator==(const Event&, const Event&) = default;
};
static_assert(sizeof(Event) == 8, "Event must stay an 8-byte record");

// Statuses that identify events beyond the MIDI channel messages.
inline constexpr std::uint8_t kStatusNoteOff = 0x80;
inline constexpr std::uint8_t kStatusNoteOn = 0x90;
inline constexpr std::uint8_t kStatusKeyPressure = 0xA0;
inline constexpr std::uint8_t kStatusControl = 0xB0;
inline constexpr std::uint8_t kStatusProgram = 0xC0;
inline constexpr std::uint8_t kStatusChannelPressure = 0xD0;
inline constexpr std::uint8_t kStatusPitchBend = 0xE0;
inline constexpr std::uint8_t kStatusSystem = 0xF0;  // with channel 1 (tempo) or 15 (end)
inline constexpr std::uint8_t kSystemTempo = 1;
inline constexpr std::uint8_t kSystemEnd = 15;
inline constexpr std::uint8_t kStatusTempo = 0xF1;      // tempo copy inside a sub-track
inline constexpr std::uint8_t kStatusEndMarker = 0xFF;  // end copy inside a sub-track
inline constexpr std::uint16_t kEndMarkerValue = 0xFFFF;

// A division that counts time in frames per second and ticks per frame.
struct SmpteDivision {
  std::uint32_t framesPerSecond = 0;  // as the file gives it: 29 stands for 30000/1001
  std::uint32_t ticksPerFrame = 0;

  // Drop-frame time code: 30 frames a second less two numbers skipped most
  // minutes, 29.97 frames a second as played.
  [[nodiscard]] constexpr bool dropsFrames() const { return framesPerSecond == 29; }

  friend constexpr bool operator==(const SmpteDivision&, const SmpteDivision&) = default;
};

// A tempo as the file asks for it, where the song's whole beats per minute
// are not the same speed.
struct AskedTempo {
  std::uint32_t time = 0;
  std::uint32_t microseconds = 0;  // per quarter note

  friend constexpr bool operator==(const AskedTempo&, const AskedTempo&) = default;
};

struct Song {
  std::uint32_t resolution = kResolution;
  std::vector<Event> events;              // time order, ties in reading order, end marker last
  std::optional<SmpteDivision> smpte;     // set when the file's times were frames, not beats
  std::vector<AskedTempo> inexactTempos;  // the tempo events whose beats per minute were rounded, in reading order
};

[[nodiscard]] constexpr bool eventTimeLess(const Event& a, const Event& b) { return a.time < b.time; }

}  // namespace midimacro
