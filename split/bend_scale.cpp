#include "split/bend_scale.h"

#include <bit>
#include <cstdlib>

namespace midimacro {
namespace {

__extension__ using U128 = unsigned __int128;  // GCC and Clang, wasm32 included

constexpr U128 kTwo64 = U128{1} << 64;
constexpr U128 kTwo63 = U128{1} << 63;

// 10.6 = divisor × 2^-60 with divisor in [2^63, 2^64): 53 × 2^60 / 5 rounded to
// nearest (the remainder is 3/5, so it rounds up, just above 10.6).
constexpr U128 kDivisor = ((U128{53} << 60) + 2) / 5;

// numerator / denominator rounded to nearest, ties to even.  The callers choose
// the scale so that the quotient has exactly 64 significant bits.
U128 divideRounded(U128 numerator, U128 denominator) {
  U128 quotient = numerator / denominator;
  const U128 twiceRemainder = 2 * (numerator % denominator);
  if (twiceRemainder > denominator || (twiceRemainder == denominator && (quotient & 1) != 0)) {
    ++quotient;
  }
  return quotient;
}

}  // namespace

std::int16_t scaleBend(std::uint8_t bendRange, std::int16_t bend) {
  const std::int32_t product = static_cast<std::int32_t>(bendRange) * bend;
  const std::uint64_t magnitude = static_cast<std::uint64_t>(std::abs(product));
  if (magnitude == 0) return 0;

  // x = magnitude / 12 as significand × 2^-exponent.  Scaling the magnitude up
  // to 68 bits puts the quotient in [2^63, 2^65); one halving fixes the top.
  int exponent = 68 - std::bit_width(magnitude);
  U128 scaled = U128{magnitude} << exponent;
  if (scaled / 12 >= kTwo64) {
    scaled >>= 1;
    --exponent;
  }
  U128 x = divideRounded(scaled, 12);
  if (x == kTwo64) {
    x = kTwo63;
    --exponent;
  }

  // y = x / 10.6 = (x × 2^shift / divisor) × 2^(60 - exponent - shift).
  const int shift = x < kDivisor ? 64 : 63;
  U128 y = divideRounded(x << shift, kDivisor);
  int fraction = exponent + shift - 60;  // y's binary point, counted from the right
  if (y == kTwo64) {
    y = kTwo63;
    --fraction;
  }

  const U128 whole = fraction >= 128 ? 0 : (fraction >= 0 ? y >> fraction : y << -fraction);
  const auto result = static_cast<std::int32_t>(whole);
  return static_cast<std::int16_t>(product < 0 ? -result : result);
}

}  // namespace midimacro
