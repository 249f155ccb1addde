#include "split/splitter.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "split/split_state.h"

namespace midimacro {
namespace {

// Tempo belongs to no channel, and a channel's block is written only when it
// has notes: the tempo goes to the lowest channel that has any, so that it is
// heard whichever channels play.
int tempoChannelOf(const Song& song) {
  std::uint32_t withNotes = 0;
  for (const Event& event : song.events) {
    if (event.status == kStatusNoteOn && event.channel < kMidiChannels) withNotes |= 1U << event.channel;
  }
  for (int channel = 0; channel < kMidiChannels; ++channel) {
    if (((withNotes >> channel) & 1U) != 0) return channel;
  }
  return 0;
}

void routeEvent(Splitter& splitter, const Event& event) {
  assert(event.channel < kMidiChannels);
  switch (event.status & 0xF0) {
    case kStatusNoteOff: handleNoteOff(splitter, event); break;
    case kStatusNoteOn: handleNoteOn(splitter, event); break;
    case kStatusControl: handleController(splitter, event); break;
    case kStatusProgram: handleProgramChange(splitter, event); break;
    case kStatusPitchBend: handlePitchBend(splitter, event); break;
    case kStatusSystem:
      if (event.channel == kSystemTempo) handleTempo(splitter, event);
      if (event.channel == kSystemEnd) splitter.song.endTime = event.time;
      break;
    default: break;  // key and channel pressure never reach a sub-track
  }
}

}  // namespace

SplitSong split(const Song& song, const SplitOptions& options, std::span<const std::uint32_t> lengthenedNoteOffs) {
  Splitter splitter{.options = options, .states = {}, .song = {}};
  // A library caller may ask for any count; a channel always has 1 to 26.
  const std::int32_t voices = std::clamp<std::int32_t>(options.voices, 1, kMaxVoices);
  for (ChannelState& state : splitter.states) state.voiceCount = voices;
  splitter.song.tempoChannel = tempoChannelOf(song);
  if (!song.events.empty()) splitter.song.endTime = song.events.back().time;
  auto nextLengthened = lengthenedNoteOffs.begin();
  for (std::size_t i = 0; i < song.events.size(); ++i) {
    splitter.routingLengthenedNoteOff = nextLengthened != lengthenedNoteOffs.end() && *nextLengthened == i;
    if (splitter.routingLengthenedNoteOff) ++nextLengthened;
    routeEvent(splitter, song.events[i]);
  }
  return std::move(splitter.song);
}

}  // namespace midimacro
