#pragma once

#include <cstdint>

namespace midimacro {

// The bend as the "k" command prints it: range × bend ÷ 12 ÷ 10.6, where both
// quotients are rounded to a 64-bit significand (round to nearest, ties to
// even), 10.6 is itself the nearest such number, and the result is truncated
// toward zero.  Computed with exact integers, so every machine gives the same
// answer whatever its long double is.
[[nodiscard]] std::int16_t scaleBend(std::uint8_t bendRange, std::int16_t bend);

}  // namespace midimacro
