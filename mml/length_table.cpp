#include "mml/length_table.h"

#include <string_view>

#include "mml/dialect.h"

namespace midimacro {
namespace {

template <typename Emit>
constexpr void walkChain(std::int32_t ticks, std::size_t firstRow, bool joined, Emit emit) {
  for (std::size_t row = firstRow; ticks > 0 && row < kLengthTable.size(); ++row) {
    while (ticks >= kLengthTable[row].ticks) {
      if (joined) emit(std::string_view(&dialect::kJoin, 1));
      emit(kLengthTable[row].text);
      ticks -= kLengthTable[row].ticks;
      joined = true;
    }
  }
}

constexpr StoredLengthChains storeChains() {
  StoredLengthChains chains;
  for (std::size_t ticks = 0; ticks < chains.text.size(); ++ticks) {
    std::size_t used = 0;
    walkChain(static_cast<std::int32_t>(ticks), 1, false, [&](std::string_view piece) {
      for (const char c : piece) chains.text[ticks].at(used++) = c;  // .at: a chain too long throws
    });
    chains.size[ticks] = static_cast<std::uint8_t>(used);
  }
  return chains;
}

}  // namespace

// Filled at compile time by GCC and clang alike.  Not constexpr, because that
// would also demand it of a compiler whose evaluation budget is too small for
// 1919 walks (clang's default only just suffices); such a one fills it before
// main instead.
const StoredLengthChains kStoredLengthChains = storeChains();

void writeLengthChain(TextOut& out, std::int32_t ticks, std::size_t firstRow, bool joined) {
  walkChain(ticks, firstRow, joined, [&](std::string_view piece) { out.put(piece); });
}

}  // namespace midimacro
