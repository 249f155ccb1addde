#pragma once

// Small MIDI files that several writer tests share.

#include "tests/support/midi_builder.h"

namespace midimacro::test {

// Channel 1 at 480 ticks per quarter: program 5 and tempo 120 at 0, then the
// melody 60, 72 (bent by 531, which scales to 50, at 720), 55, 62, 65 ending
// at 4320.  With the second voice, note 64 sounds with the 55 from 960 to
// 1440.  The bend needs -b.
[[nodiscard]] TrackBuilder workedExampleTrack(bool withSecondVoice);

// The two-voice track as a format 0 file.
[[nodiscard]] ByteVector twoVoiceExample();

}  // namespace midimacro::test
