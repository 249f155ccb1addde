#pragma once

#include <cstdint>
#include <vector>

#include "split/converter.h"

namespace midimacro {

// The nearest multiple of step, counted from time 0; a remainder of exactly
// step / 2 (rounded down) goes up.  A time whose next grid point would lie past
// the 32-bit range goes down instead, so the order of times is never reversed.
[[nodiscard]] std::uint32_t quantizeTime(std::uint32_t time, std::uint32_t step);

// The slot that carries the tempo: the lowest channel with a note-on, 0 when
// there is none.
[[nodiscard]] int tempoSlotFor(const std::vector<Event>& events);

// Picks the tempo slot, quantizes the attached song in place when -q is on,
// then routes every event once, in list order.
void runConversionPass(Converter& converter);

}  // namespace midimacro
