#pragma once

#include <array>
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

// After rounding, a note whose note-off fell onto its own note-on's grid
// point would leave no text: such a note-off moves one step later (unless
// that passes the last tick), the end marker with it if it was earlier, and
// the moved note-offs go ahead of the events already at their new time.
// Notes are paired per channel and note number as they come, each note-off
// with the last note-on before it that no note-off has closed; a further
// note-off of the pair at the point it left moves along.  Returns, per
// channel, the note-offs moved for a note of their own.
std::array<std::uint64_t, kMaxChannels> keepShortNotes(std::vector<Event>& events, std::uint32_t step);

// Picks the tempo slot, quantizes the attached song in place when -q is on
// (keeping every note), then routes every event once, in list order.
void runConversionPass(Converter& converter);

}  // namespace midimacro
