#include "mml/length_table.h"

#include <gtest/gtest.h>

#include <charconv>
#include <ostream>
#include <string>

#include "tests/mml/writer_fixtures.h"

namespace midimacro {
namespace {

std::string lengthText(std::int32_t ticks, std::size_t firstRow = 1, bool joined = false) {
  return test::capturedText([&](TextOut& out) { writeLength(out, ticks, firstRow, joined); });
}

struct LengthCase {
  std::int32_t ticks;
  std::size_t firstRow;
  bool joined;
  std::string_view expected;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const LengthCase& c, std::ostream* os) {
  *os << c.ticks << " ticks from row " << c.firstRow << (c.joined ? ", joined" : "");
}

class WriteLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(WriteLengthTest, WritesTheGreedyChain) {
  const LengthCase& c = GetParam();
  EXPECT_EQ(lengthText(c.ticks, c.firstRow, c.joined), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Chains, WriteLengthTest,
                         ::testing::Values(LengthCase{480, 1, false, "4"}, LengthCase{600, 1, false, "4^16"},
                                           LengthCase{720, 1, false, "4."}, LengthCase{920, 1, false, "4..^32^128^384"},
                                           LengthCase{1000, 1, false, "2^64^192"}, LengthCase{1, 1, false, "1920"},
                                           LengthCase{3, 1, false, "960^1920"},
                                           LengthCase{1919, 1, false, "2..^16..^128^192^480"},
                                           LengthCase{105, 1, false, "32.^128"},
                                           // The bar writer never passes a whole bar; from row 1 it is two lengths.
                                           LengthCase{1920, 1, false, "2..^8"}, LengthCase{480, 1, true, "^4"},
                                           LengthCase{600, 1, true, "^4^16"}, LengthCase{3840, 0, false, "1^1"},
                                           LengthCase{0, 1, false, ""}, LengthCase{0, 1, true, ""},
                                           LengthCase{-1, 1, false, ""}, LengthCase{-480, 1, true, ""},
                                           LengthCase{-1920, 0, false, ""}));

TEST(WriteLength, ADurationEqualToARowIsThatRowAlone) {
  for (std::size_t row = 0; row < kLengthTable.size(); ++row) {
    EXPECT_EQ(lengthText(kLengthTable[row].ticks, row), kLengthTable[row].text) << "row " << row;
    if (row >= 1) {
      EXPECT_EQ(lengthText(kLengthTable[row].ticks), kLengthTable[row].text) << "row " << row;
    }
  }
}

// The chains below a bar come from a table made at compile time; each must be
// what the greedy walk itself writes, down to the last "^".
TEST(WriteLength, StoredChainsBelowABarAreTheWalkedChains) {
  for (std::int32_t ticks = 1; ticks < static_cast<std::int32_t>(kBarTicks); ++ticks) {
    const std::string walked = test::capturedText([&](TextOut& out) { writeLengthChain(out, ticks, 1, false); });
    ASSERT_EQ(lengthText(ticks), walked) << ticks << " ticks";
    ASSERT_EQ(lengthText(ticks, 1, true), "^" + walked) << ticks << " ticks, joined";
  }
}

// Ticks that an MML length means: 1920 / n, plus half of that for a dot and a
// quarter for a second dot.
std::int32_t ticksMeant(std::string_view text) {
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  EXPECT_EQ(error, std::errc{}) << text;
  const auto dots = static_cast<std::size_t>(text.data() + text.size() - end);
  const std::int32_t plain = 1920 / number;
  EXPECT_EQ(plain * number, 1920) << text << " is no whole number of ticks";
  return plain + (dots >= 1 ? plain / 2 : 0) + (dots >= 2 ? plain / 4 : 0);
}

TEST(LengthTable, EveryRowMeansItsTicksLongestFirst) {
  ASSERT_EQ(kLengthTable.size(), 23U);
  EXPECT_EQ(kLengthTable.front().text, "1");
  EXPECT_EQ(kLengthTable.back().ticks, 1);
  for (std::size_t row = 0; row < kLengthTable.size(); ++row) {
    EXPECT_EQ(ticksMeant(kLengthTable[row].text), kLengthTable[row].ticks) << "row " << row;
    if (row > 0) {
      EXPECT_LT(kLengthTable[row].ticks, kLengthTable[row - 1].ticks) << "row " << row;
    }
  }
}

}  // namespace
}  // namespace midimacro
