#pragma once

#include "midi/event.h"
#include "split/converter.h"

namespace midimacro {

// Routes one event of the merged list into the converter's sub-tracks.
void routeEvent(Converter& converter, const Event& event);

// Voice allocation: a note-on takes the lowest free sub-track of its channel
// and steals the oldest note when every voice is busy.  With --retrigger it
// first ends the held notes of its own number.
void handleNoteOn(Converter& converter, const Event& event);
// Ends every held note of the event's number, or marks it released while the
// hold pedal is down.
void handleNoteOff(Converter& converter, const Event& event);
// Ends every held note of the event's number at its time, pedal or not: a
// note-off (a copy of the event) into each one's sub-track.
void endHeldNotes(Converter& converter, const Event& event);

}  // namespace midimacro
