#pragma once

// Large, musically plausible Standard MIDI Files for benchmarks, the same
// bytes for the same settings on every machine.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace midimacro::bench {

enum class Style {
  kBand,       // the parts below, bar after bar
  kBendHeavy,  // the same with vibrato on every held note: most events are pitch bends
  kDense,      // random polyphony on every channel: notes of any length, pedal, bends, levels
};

struct SongSettings {
  std::uint64_t eventCount = 100'000;  // channel messages and tempo changes, roughly
  std::uint64_t seed = 1;
  int channelTracks = 8;  // one MIDI channel each, plus a conductor track
  std::uint16_t division = 480;
  Style style = Style::kBand;
};

struct GeneratedSong {
  std::vector<std::uint8_t> bytes;
  std::uint64_t eventCount = 0;  // events the reader keeps, exactly
};

// Format 1: a conductor track with tempo changes, then one track per channel
// playing a part (pad chords wider than its voices under the sustain pedal,
// bass, a lead with bends and expression, arpeggios, drums), bar after bar
// until eventCount is reached.  Messages use running status, note-offs are
// mostly note-ons of velocity 0, and performed parts are a few ticks off the
// grid, as in files recorded from a keyboard.
[[nodiscard]] GeneratedSong generateSong(const SongSettings& settings);

// Events that concern a whole channel (or, for loop markers, every channel).
enum class Flood { kLoopMarkers, kPrograms, kBends };

// A file of `bytes` bytes or a few more for sizing memory against input: one
// channel track on which a chord sounds while one kind of event repeats with
// running status, one a tick, until the file is full.
[[nodiscard]] GeneratedSong generateFlood(Flood kind, std::size_t bytes);

}  // namespace midimacro::bench
