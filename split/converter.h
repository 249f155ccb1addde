#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/run_options.h"
#include "midi/event.h"
#include "split/held_notes.h"

namespace midimacro {

// What became of one channel's notes, for the conversion report.
struct NoteTally {
  std::uint64_t notes = 0;       // note-ons that took a voice
  std::uint64_t stolen = 0;      // notes cut short by a later note taking their voice
  std::uint64_t shared = 0;      // note-ons put on a sub-track that already carried a held note
  std::uint64_t restruck = 0;    // note-ons of a number already held on the channel
  std::uint64_t lengthened = 0;  // note-offs moved one grid step so that -q keeps their note
  std::uint32_t subTracksWithNotes = 0;  // one bit per sub-track, A the lowest
};

struct ChannelState {
  std::uint8_t volume = 127;
  std::uint8_t expression = 127;
  std::uint8_t bendRange = 12;  // semitones
  std::int32_t rpnMsb = 0;
  std::int32_t rpnLsb = 0;
  std::int32_t voiceCount = kMaxVoices;
  std::int32_t hold = 0;
  HeldNoteList heldNotes;  // in note-on order
};

// One monophonic voice of a channel; becomes one MML macro.
struct SubTrack {
  std::vector<Event> events;  // only ever appended to
};

struct ChannelTracks {
  std::vector<SubTrack> subTracks;  // grows, never shrinks
  std::int32_t voiceCount = 1;      // active sub-tracks; mirrors ChannelState::voiceCount
};

// The whole state of the channel splitter for one run.
struct Converter {
  explicit Converter(RunOptions runOptions = {});

  RunOptions options;
  std::vector<ChannelTracks> channelTracks;  // always kMaxChannels slots
  Song* song = nullptr;                      // not owned
  std::array<ChannelState, kMaxChannels> channels{};
  std::array<NoteTally, kMaxChannels> tallies{};
  // Tempo copies go to the lowest channel that plays notes, so that a song
  // whose first channel is silent keeps its tempo; set by the pass.
  int tempoSlot = 0;
  std::uint64_t tempoEvents = 0;  // routed so far
};

void attachSong(Converter& converter, Song& song);

// Sets both copies of a slot's voice count and grows its sub-tracks to match.
void setVoiceCount(Converter& converter, int slot, std::int32_t count);

// Appends a copy of event to the slot's active sub-tracks (0 .. voiceCount-1).
void broadcastToVoices(Converter& converter, int slot, const Event& event);

}  // namespace midimacro
