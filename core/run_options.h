#pragma once

#include <cstdint>

#include "midi/event.h"
#include "mml/bar_writer.h"
#include "render/fidelity.h"
#include "split/split_song.h"
#include "split/splitter.h"

namespace midimacro {

// What the command line switched on.  Parsed once, then handed to each stage
// as the part of it that stage reads.
struct RunOptions {
  bool enableVelocity = false;                                       // -v
  bool enableExpression = false;                                     // -e
  bool enableLevelChange = false;                                    // -l
  bool enablePitchBend = false;                                      // -b
  bool enablePanpot = false;                                         // -p
  bool reverseOctaveShift = false;                                   // -o
  bool enableHold = true;                                            // cleared by -h
  bool enableQuantize = false;                                       // -q n
  std::int32_t quantizeStep = static_cast<std::int32_t>(kBarTicks);  // 1920 / n
  std::int32_t initialVoiceCount = kMaxVoices;                       // --voices n: every channel's voices at the start
  bool enableRetrigger = false;                                      // --retrigger: a re-struck note ends the held one

  friend bool operator==(const RunOptions&, const RunOptions&) = default;
};

// The -q n grid in ticks: a 1/n note, the quotient rounded down (7 gives 274).
[[nodiscard]] constexpr std::int32_t quantizeStepFor(std::int64_t n) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(kBarTicks) / n);
}

[[nodiscard]] inline SplitOptions splitOptionsOf(const RunOptions& options) {
  return SplitOptions{.enableExpression = options.enableExpression,
                      .enableLevelChange = options.enableLevelChange,
                      .enablePitchBend = options.enablePitchBend,
                      .enablePanpot = options.enablePanpot,
                      .enableHold = options.enableHold,
                      .voices = options.initialVoiceCount,
                      .retrigger = options.enableRetrigger};
}

[[nodiscard]] inline WriterOptions writerOptionsOf(const RunOptions& options) {
  return WriterOptions{.enableVelocity = options.enableVelocity, .reverseOctaveShift = options.reverseOctaveShift};
}

[[nodiscard]] inline HearingOptions hearingOptionsOf(const RunOptions& options) {
  return HearingOptions{.hold = options.enableHold,
                        .retrigger = options.enableRetrigger,
                        .quantizeStep = options.enableQuantize ? static_cast<std::uint32_t>(options.quantizeStep) : 0};
}

}  // namespace midimacro
