#include "midi/event.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace midimacro {
namespace {

TEST(EventValue, LowByteIsData1HighByteIsData2) {
  Event event;
  event.setValue(0xABCD);
  EXPECT_EQ(event.data1, 0xCD);
  EXPECT_EQ(event.data2, 0xAB);

  const Event fromBytes{.data1 = 0x34, .data2 = 0x12};
  EXPECT_EQ(fromBytes.value(), 0x1234);
}

// The pitch-bend values at the ends and the centre of the range, as the
// writer reads them back (signed) and as the bytes hold them.
TEST(EventValue, SignedBendValuesRoundTrip) {
  struct Case {
    std::int16_t bend;
    std::uint8_t data1;
    std::uint8_t data2;
  };
  const Case cases[] = {
      {0, 0x00, 0x00},
      {8191, 0xFF, 0x1F},
      {-8192, 0x00, 0xE0},
      {-1, 0xFF, 0xFF},
  };
  for (const Case& c : cases) {
    Event event;
    event.setValue(static_cast<std::uint16_t>(c.bend));
    EXPECT_EQ(event.data1, c.data1) << c.bend;
    EXPECT_EQ(event.data2, c.data2) << c.bend;
    EXPECT_EQ(event.signedValue(), c.bend);
  }
}

TEST(EventTimeLess, ComparesTimesAsUnsigned32Bit) {
  constexpr std::uint32_t kLast = std::numeric_limits<std::uint32_t>::max();
  const Event early{.time = 0, .status = kStatusNoteOn};
  const Event late{.time = kLast, .status = kStatusNoteOff};
  const Event sameAsEarly{.time = 0, .channel = 15, .status = kStatusSystem};
  EXPECT_TRUE(eventTimeLess(early, late));
  EXPECT_FALSE(eventTimeLess(late, early));
  EXPECT_FALSE(eventTimeLess(early, sameAsEarly));  // only the time counts
  EXPECT_FALSE(eventTimeLess(sameAsEarly, early));
}

}  // namespace
}  // namespace midimacro
