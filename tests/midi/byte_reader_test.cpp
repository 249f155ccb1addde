/*
 * Checks that a ByteCursor advances only by what it hands out: a read that runs short yields
 * nothing and leaves the position alone.
 */
#include "midi/byte_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace midimacro {
namespace {

TEST(ByteCursor, VariableLengthQuantities) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<std::uint32_t> value;  // none: the bytes run out first
    std::size_t position;                // after reading
  };
  // Each byte appends its low seven bits, and bit 7 means another follows: 0x81 0x00 is 1 x 128 +
  // 0. In five bytes, a leading 0x90 is worth 16 x 2^28 = 2^32, which wraps to 0.
  const Case cases[] = {
      {"0", {0x00, 0x7F}, 0, 1},
      {"largest in one byte", {0x7F, 0x00}, 127, 1},
      {"smallest in two bytes", {0x81, 0x00, 0x05}, 128, 2},
      {"leading zero groups", {0x80, 0x80, 0x80, 0x80, 0x01}, 1, 5},
      {"largest in four bytes", {0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, 4},
      {"kept modulo 2^32", {0x9F, 0xFF, 0xFF, 0xFF, 0x7F}, 0xFFFFFFFF, 5},
      {"2^32 is 0", {0x90, 0x80, 0x80, 0x80, 0x00}, 0, 5},
      {"continuation without an end", {0x81, 0x80}, std::nullopt, 0},
      {"nothing left", {}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    ByteCursor cursor(c.bytes);
    EXPECT_EQ(cursor.vlq(), c.value) << c.name;
    EXPECT_EQ(cursor.position(), c.position) << c.name;
    EXPECT_EQ(cursor.remaining(), c.bytes.size() - c.position) << c.name;
  }
}

TEST(ByteCursor, TakesOnlyWhatIsThere) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
  ByteCursor cursor(bytes);
  EXPECT_EQ(cursor.byte(), 1);
  const auto three = cursor.take(3);
  // Ends the test on failure, since the next line dereferences the result.
  ASSERT_TRUE(three);
  EXPECT_EQ(std::vector<std::uint8_t>(three->begin(), three->end()), (std::vector<std::uint8_t>{2, 3, 4}));
  EXPECT_FALSE(cursor.take(2));  // one byte left: nothing taken, nothing moved
  EXPECT_EQ(cursor.position(), 4U);
  EXPECT_TRUE(cursor.take(0));
  EXPECT_EQ(cursor.byte(), 5);
  EXPECT_FALSE(cursor.byte());
  EXPECT_EQ(cursor.remaining(), 0U);
  // Position 5 plus this count wraps to 4 in 32 bits, so a bounds check on such a sum would
  // wrongly pass.
  EXPECT_FALSE(cursor.take(0xFFFFFFFF));
}

}  // namespace
}  // namespace midimacro
