#pragma once

// The splitter's working state, shared by the files that route each kind of
// event.  Nothing outside split/ sees it.

#include <array>
#include <cstdint>

#include "midi/event.h"
#include "split/held_notes.h"
#include "split/split_song.h"
#include "split/splitter.h"

namespace midimacro {

struct ChannelState {
  std::uint8_t volume = 127;
  std::uint8_t expression = 127;
  std::uint8_t bendRange = 12;  // semitones
  std::int32_t rpnMsb = 0;
  std::int32_t rpnLsb = 0;
  std::int32_t voiceCount = kMaxVoices;  // sub-tracks the notes may use, and that channel commands reach
  std::int32_t hold = 0;
  HeldNoteList heldNotes;  // in note-on order
};

struct Splitter {
  SplitOptions options;
  std::array<ChannelState, kMidiChannels> states;
  SplitSong song;
  bool routingLengthenedNoteOff = false;  // the event being routed is a note-off that -q moved

  // A command for the sub-tracks of the channel that are active now.
  void forChannel(int channel, std::uint32_t time, CommandKind kind, std::uint16_t value) {
    song.channels[static_cast<std::size_t>(channel)].commands.push_back(
        Command::forChannel(time, kind, states[static_cast<std::size_t>(channel)].voiceCount, value));
  }
  void noteOff(int channel, std::uint32_t time, std::int32_t subTrack, NoteEnd why) {
    song.channels[static_cast<std::size_t>(channel)].commands.push_back(Command::noteOff(time, subTrack, why));
  }
};

void handleNoteOn(Splitter& splitter, const Event& event);
void handleNoteOff(Splitter& splitter, const Event& event);
void handleController(Splitter& splitter, const Event& event);
void handleProgramChange(Splitter& splitter, const Event& event);
void handlePitchBend(Splitter& splitter, const Event& event);
void handleTempo(Splitter& splitter, const Event& event);

}  // namespace midimacro
