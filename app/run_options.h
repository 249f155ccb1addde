#pragma once

#include <cstdint>

#include "midi/event.h"

namespace midimacro {

// What the command line switched on.  Parsed once, then passed by value to
// every stage that reads it.
struct RunOptions {
  bool enableVelocity = false;      // -v
  bool enableExpression = false;    // -e
  bool enableLevelChange = false;   // -l
  bool enablePitchBend = false;     // -b
  bool enablePanpot = false;        // -p
  bool reverseOctaveShift = false;  // -o
  bool enableHold = true;           // cleared by -h
  bool enableQuantize = false;      // -q n
  std::int32_t quantizeStep = static_cast<std::int32_t>(kBarTicks);  // 1920 / n
  std::int32_t initialVoiceCount = kMaxVoices;  // --voices n: every channel's voices at the start
  bool enableRetrigger = false;                 // --retrigger: a re-struck note ends the held one
};

}  // namespace midimacro
