// Voice allocation: a note-on takes the lowest free sub-track of its channel
// and cuts the oldest note short when every voice is busy; a note-off ends every
// held note of its number, or leaves it to the pedal.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "split/split_state.h"

namespace midimacro {
namespace {

// Ends the oldest held note at the time of the note-on that cuts it short and
// hands its sub-track over.
std::int32_t cutShortOldest(Splitter& splitter, const Event& noteOn) {
  const HeldNote oldest = splitter.states[noteOn.channel].heldNotes.removeOldest();
  splitter.noteOff(noteOn.channel, noteOn.time, oldest.subTrackIndex, NoteEnd::kCutShort);
  ++splitter.song.channels[noteOn.channel].figures.cutShort;
  return oldest.subTrackIndex;
}

void endHeldNotes(Splitter& splitter, const Event& event, NoteEnd why) {
  splitter.states[event.channel].heldNotes.removeNote(
      event.data1, [&](const HeldNote& note) { splitter.noteOff(event.channel, event.time, note.subTrackIndex, why); });
}

}  // namespace

void handleNoteOn(Splitter& splitter, const Event& event) {
  if (event.data2 == 0) return;
  ChannelState& state = splitter.states[event.channel];
  Channel& channel = splitter.song.channels[event.channel];
  HeldNoteList& held = state.heldNotes;
  if (held.holds(event.data1)) {
    ++channel.figures.reStruck;
    if (splitter.options.retrigger) endHeldNotes(splitter, event, NoteEnd::kRetriggered);
  }
  std::int32_t index = 0;
  if (static_cast<std::int32_t>(held.size()) == state.voiceCount) {
    index = cutShortOldest(splitter, event);
  } else {
    // With more notes held than the voice count allows, every sub-track
    // below it may be busy: the note then shares the first one past the
    // count, and when that is past the last sub-track, the last one.
    index = std::min(held.lowestFreeSubTrack(state.voiceCount), kMaxVoices - 1);
    if (held.notesOn(index) != 0) ++channel.figures.shared;
  }
  held.append(HeldNote{.startTime = event.time, .subTrackIndex = index, .note = event.data1});
  channel.commands.push_back(Command::noteOn(event.time, index, event.data1, event.data2));
  channel.subTracksWithNotes |= 1U << index;
  ++channel.figures.notes;
}

void handleNoteOff(Splitter& splitter, const Event& event) {
  ChannelState& state = splitter.states[event.channel];
  if (state.hold != 0) {
    state.heldNotes.releaseNote(event.data1);
    return;
  }
  endHeldNotes(splitter, event, splitter.routingLengthenedNoteOff ? NoteEnd::kLengthened : NoteEnd::kNoteOff);
}

}  // namespace midimacro
