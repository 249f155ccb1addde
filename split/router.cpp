#include "split/router.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "split/channel_events.h"
#include "split/controllers.h"

namespace midimacro {
namespace {

// Ends the oldest held note at the time of the stealing note-on and hands its
// sub-track over.
std::int32_t stealVoice(Converter& converter, const Event& noteOn) {
  const HeldNote stolen = converter.channels[noteOn.channel].heldNotes.removeOldest();
  Event noteOff = noteOn;
  noteOff.status = kStatusNoteOff;
  noteOff.data1 = static_cast<std::uint8_t>(stolen.note);
  converter.channelTracks[noteOn.channel]
      .subTracks[static_cast<std::size_t>(stolen.subTrackIndex)]
      .events.push_back(noteOff);
  return stolen.subTrackIndex;
}

}  // namespace

void routeEvent(Converter& converter, const Event& event) {
  assert(event.channel < kMaxChannels);
  switch (event.status & 0xF0) {
    case kStatusNoteOff: handleNoteOff(converter, event); break;
    case kStatusNoteOn: handleNoteOn(converter, event); break;
    case kStatusControl: handleController(converter, event); break;
    case kStatusProgram: handleProgramChange(converter, event); break;
    case kStatusPitchBend: handlePitchBend(converter, event); break;
    case kStatusSystem:
      switch (kStatusSystem | (event.channel & 0x0F)) {
        case kStatusTempo: handleTempo(converter, event); break;
        case kStatusEndMarker: handleEndMarker(converter, event); break;
        default: break;
      }
      break;
    default: break;  // key and channel pressure never reach a sub-track
  }
}

void handleNoteOn(Converter& converter, const Event& event) {
  if (event.data2 == 0) return;
  auto& state = converter.channels[event.channel];
  auto& held = state.heldNotes;
  NoteTally& tally = converter.tallies[event.channel];
  ++tally.notes;
  if (held.holdsNote(event.data1)) {
    ++tally.restruck;
    if (converter.options.enableRetrigger) {
      Event noteOff = event;
      noteOff.data2 = 0;
      endHeldNotes(converter, noteOff);
    }
  }
  std::int32_t index = 0;
  if (static_cast<std::int32_t>(held.size()) == state.voiceCount) {
    index = stealVoice(converter, event);
    ++tally.stolen;
  } else {
    // With more notes held than the voice count allows, every sub-track
    // below it may be busy: the note then shares the first one past the
    // count, and when that is past the last sub-track, the last one.
    index = std::min(held.lowestFreeSubTrack(state.voiceCount), kMaxVoices - 1);
    if (held.carriesNote(index)) ++tally.shared;
  }
  tally.subTracksWithNotes |= std::uint32_t{1} << index;
  held.append(HeldNote{.startTime = event.time, .subTrackIndex = index, .note = event.data1});
  converter.channelTracks[event.channel].subTracks[static_cast<std::size_t>(index)].events.push_back(
      event);
}

void handleNoteOff(Converter& converter, const Event& event) {
  auto& state = converter.channels[event.channel];
  if (state.hold != 0) {
    state.heldNotes.releaseNote(event.data1);
    return;
  }
  endHeldNotes(converter, event);
}

void endHeldNotes(Converter& converter, const Event& event) {
  auto& subTracks = converter.channelTracks[event.channel].subTracks;
  Event noteOff = event;
  noteOff.status = kStatusNoteOff;
  converter.channels[event.channel].heldNotes.removeNote(event.data1, [&](const HeldNote& note) {
    subTracks[static_cast<std::size_t>(note.subTrackIndex)].events.push_back(noteOff);
  });
}

}  // namespace midimacro
