#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "midi/event.h"
#include "mml/text_out.h"

namespace midimacro {

struct LengthRow {
  std::int32_t ticks;
  std::string_view text;
};

// MML lengths at 480 ticks per quarter, longest first.  Row 0 is the whole
// note, which the bar writer spells itself.
inline constexpr std::array<LengthRow, 23> kLengthTable = {{
    {1920, "1"}, {1680, "2.."}, {1440, "2."},  {960, "2"},   {840, "4.."}, {720, "4."}, {480, "4"},  {420, "8.."},
    {360, "8."}, {240, "8"},    {210, "16.."}, {180, "16."}, {120, "16"},  {90, "32."}, {60, "32"},  {30, "64"},
    {15, "128"}, {10, "192"},   {8, "240"},    {5, "384"},   {4, "480"},   {2, "960"},  {1, "1920"},
}};

// Writes ticks as a greedy chain of lengths joined by "^", trying rows from
// firstRow on; joined means text of the same note came before, so even the
// first length gets a "^".  Nothing is written for 0 or fewer ticks.
void writeLengthChain(TextOut& out, std::int32_t ticks, std::size_t firstRow, bool joined);

// The chains the bar writer asks for with nearly every note and rest (from
// row 1, not joined, fewer ticks than a bar), spelled once by
// writeLengthChain's walk before the program runs, each in a slot of its own
// so that it goes out in one fixed-size copy.
inline constexpr std::size_t kLengthChainSlot = 32;  // the longest has 26 characters
struct StoredLengthChains {
  std::array<std::array<char, kLengthChainSlot>, kBarTicks> text{};
  std::array<std::uint8_t, kBarTicks> size{};
};
extern const StoredLengthChains kStoredLengthChains;

// writeLengthChain, from the stored chains where they serve.
inline void writeLength(TextOut& out, std::int32_t ticks, std::size_t firstRow, bool joined) {
  if (firstRow == 1 && !joined && ticks > 0 && ticks < static_cast<std::int32_t>(kBarTicks)) {
    const auto n = static_cast<std::size_t>(ticks);
    out.putLeading(kStoredLengthChains.text[n], kStoredLengthChains.size[n]);
    return;
  }
  writeLengthChain(out, ticks, firstRow, joined);
}

}  // namespace midimacro
