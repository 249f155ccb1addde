#pragma once

// Large, musically plausible Standard MIDI Files for benchmarks, the same
// bytes for the same settings on every machine.

#include <cstdint>
#include <vector>

namespace midimacro::bench {

struct SongSettings {
  std::uint64_t eventCount = 100'000;  // channel messages and tempo changes, roughly
  std::uint64_t seed = 1;
  int channelTracks = 8;    // one MIDI channel each, plus a conductor track
  std::uint16_t division = 480;
  bool bendHeavy = false;   // vibrato on every held note: most events are pitch bends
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

}  // namespace midimacro::bench
