#include "split/router.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "split/channel_events.h"
#include "split/controllers.h"

namespace midimacro {
namespace {

// The held note that has sounded longest; among notes started together the
// one listed last, i.e. the most recently started.
std::size_t oldestHeldNote(const std::vector<HeldNote>& held) {
  std::size_t victim = 0;
  for (std::size_t i = 1; i < held.size(); ++i) {
    if (held[i].startTime <= held[victim].startTime) victim = i;
  }
  return victim;
}

// Ends the oldest held note at the time of the stealing note-on and hands its
// sub-track over.
std::int32_t stealVoice(Converter& converter, const Event& noteOn) {
  auto& held = converter.channels[noteOn.channel].heldNotes;
  const std::size_t victim = oldestHeldNote(held);
  const HeldNote stolen = held[victim];
  Event noteOff = noteOn;
  noteOff.status = kStatusNoteOff;
  noteOff.data1 = static_cast<std::uint8_t>(stolen.note);
  converter.channelTracks[noteOn.channel]
      .subTracks[static_cast<std::size_t>(stolen.subTrackIndex)]
      .events.push_back(noteOff);
  held.erase(held.begin() + static_cast<std::ptrdiff_t>(victim));
  return stolen.subTrackIndex;
}

std::int32_t lowestFreeVoice(const std::vector<HeldNote>& held, std::int32_t voiceCount) {
  std::uint32_t used = 0;
  for (const HeldNote& note : held) used |= std::uint32_t{1} << note.subTrackIndex;
  std::int32_t index = 0;
  while (index < voiceCount && (used & (std::uint32_t{1} << index)) != 0) ++index;
  // When more notes are held than the voice count allows, the new note shares
  // the first sub-track past the count.
  return index;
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
  std::int32_t index = 0;
  if (static_cast<std::int32_t>(held.size()) == state.voiceCount) {
    index = stealVoice(converter, event);
  } else {
    index = lowestFreeVoice(held, state.voiceCount);
    // Past the last sub-track there is nowhere to share, so the note steals
    // as it would if every voice were busy.
    if (index >= kMaxVoices) index = stealVoice(converter, event);
  }
  held.push_back(HeldNote{.startTime = event.time, .subTrackIndex = index, .note = event.data1});
  converter.channelTracks[event.channel].subTracks[static_cast<std::size_t>(index)].events.push_back(
      event);
}

void handleNoteOff(Converter& converter, const Event& event) {
  auto& state = converter.channels[event.channel];
  auto& held = state.heldNotes;
  // Nothing before the first note of this number changes, so the list is
  // only walked and compacted from there on.
  const auto matches = [&](const HeldNote& note) { return note.note == event.data1; };
  const auto first = std::find_if(held.begin(), held.end(), matches);
  if (first == held.end()) return;
  if (state.hold != 0) {
    for (auto note = first; note != held.end(); ++note) {
      if (matches(*note)) note->released = 1;
    }
    return;
  }
  auto& subTracks = converter.channelTracks[event.channel].subTracks;
  Event noteOff = event;
  noteOff.status = kStatusNoteOff;
  auto kept = first;
  for (auto note = first; note != held.end(); ++note) {
    if (matches(*note)) {
      subTracks[static_cast<std::size_t>(note->subTrackIndex)].events.push_back(noteOff);
    } else {
      *kept++ = *note;
    }
  }
  held.erase(kept, held.end());
}

}  // namespace midimacro
