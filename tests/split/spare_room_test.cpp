#include "split/spare_room.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace midimacro {
namespace {

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

// The room hands out routed bytes in order, never more than there are, and
// never those lying further behind the routed end than it keeps: a song of
// few commands must not hold its whole array through the split.
TEST(SpareRoom, HandsOutOnlyRoutedBytesWithinWhatItKeeps) {
  std::vector<std::byte> array(8 * kMiB);
  std::byte* const begin = array.data();
  SpareRoom room;
  EXPECT_EQ(room.take(1), nullptr) << "nothing routed yet";

  room.routedUpTo(begin, begin + 100 * kKiB);
  EXPECT_EQ(room.take(64 * kKiB), begin);
  EXPECT_EQ(room.take(64 * kKiB), nullptr) << "36 KiB left";
  EXPECT_EQ(room.take(36 * kKiB), begin + 64 * kKiB);

  // Routed far on with nothing taken: only the last kKept bytes are spare.
  room.routedUpTo(begin, begin + 6 * kMiB);
  EXPECT_EQ(room.take(64 * kKiB), begin + 6 * kMiB - SpareRoom::kKept);

  room.releaseRest();
  room.routedUpTo(begin, begin + 6 * kMiB);
  EXPECT_EQ(room.take(1), nullptr) << "nothing is spare after the rest was given back";
}

}  // namespace
}  // namespace midimacro
