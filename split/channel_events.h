#pragma once

#include "midi/event.h"
#include "split/converter.h"

namespace midimacro {

// Copies of events that concern a whole channel, or the whole song, for every
// sub-track that has to obey them.
void handleProgramChange(Converter& converter, const Event& event);
void handlePitchBend(Converter& converter, const Event& event);  // only with -b
void handleTempo(Converter& converter, const Event& event);      // the tempo slot only
void handleEndMarker(Converter& converter, const Event& event);  // every sub-track of slots 0-15

}  // namespace midimacro
