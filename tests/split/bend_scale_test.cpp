/*
 * Checks scaleBend twice: against a short table of fixed results, and against range * bend / 12 /
 * 10.6 worked out in long double and cut toward zero, for ranges 0 to 32 with every 16-bit bend.
 */
#include "split/bend_scale.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <limits>

namespace midimacro {
namespace {

TEST(ScaleBend, ListedValues) {
  struct Case {
    int range;
    int bend;
    int scaled;
  };
  // Fractions are dropped, not rounded: 2 * 8191 / 12 / 10.6 is about 128.8 and gives 128.
  const Case cases[] = {
      {12, 8191, 772}, {12, -8192, -772}, {12, 53, 5},        {12, 5300, 499},  // not 500
      {12, 0, 0},      {2, 8191, 128},    {2, -8192, -128},   {0, 8191, 0},
      {0, -8192, 0},   {32, 8191, 2060},  {32, -8192, -2060},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scaleBend(static_cast<std::uint8_t>(c.range), static_cast<std::int16_t>(c.bend)), c.scaled)
        << "range " << c.range << " bend " << c.bend;
  }
}

// The reference is the computation in the x87 extended format itself, which
// only exists where long double has a 64-bit significand.
TEST(ScaleBend, MatchesExtendedPrecisionForEveryRangeAndBend) {
  if (LDBL_MANT_DIG != 64) GTEST_SKIP() << "long double is not the 80-bit extended format here";
  int mismatches = 0;
  for (int range = 0; range <= 32; ++range) {
    // The counter is an int because a 16-bit one could never pass the maximum and end the loop.
    for (int bend = std::numeric_limits<std::int16_t>::min(); bend <= std::numeric_limits<std::int16_t>::max();
         ++bend) {
      const long double x = static_cast<long double>(range * bend) / 12.0L;
      const auto expected = static_cast<std::int32_t>(x / 10.6L);
      const std::int16_t actual = scaleBend(static_cast<std::uint8_t>(range), static_cast<std::int16_t>(bend));
      // Only the first ten mismatches are printed, but all are counted for the final check.
      if (actual != expected && ++mismatches <= 10) {
        ADD_FAILURE() << "range " << range << " bend " << bend << ": " << actual << " != " << expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace midimacro
