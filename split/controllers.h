#pragma once

#include "midi/event.h"
#include "split/converter.h"

namespace midimacro {

// Controller numbers the converter acts on; every other one is dropped.
inline constexpr std::uint8_t kControllerDataEntry = 6;
inline constexpr std::uint8_t kControllerVolume = 7;
inline constexpr std::uint8_t kControllerPan = 10;
inline constexpr std::uint8_t kControllerExpression = 11;
inline constexpr std::uint8_t kControllerVoiceCount = 55;  // directive: sub-tracks a channel may use
inline constexpr std::uint8_t kControllerLoopMarker = 56;  // directive: loop point in all channels
inline constexpr std::uint8_t kControllerHold = 64;
inline constexpr std::uint8_t kControllerRpnLsb = 100;
inline constexpr std::uint8_t kControllerRpnMsb = 101;

void handleController(Converter& converter, const Event& event);

}  // namespace midimacro
