#include "mml/length_table.h"

namespace midimacro {

void writeLength(TextOut& out, std::int32_t ticks, std::size_t firstRow, bool joined) {
  for (std::size_t row = firstRow; ticks > 0 && row < kLengthTable.size(); ++row) {
    while (ticks >= kLengthTable[row].ticks) {
      if (joined) out.put('^');
      out.put(kLengthTable[row].text);
      ticks -= kLengthTable[row].ticks;
      joined = true;
    }
  }
}

}  // namespace midimacro
