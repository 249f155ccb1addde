#include "split/controllers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace midimacro {
namespace {

constexpr std::uint8_t kMaxBendRange = 32;

// Volume and expression reach the output as one volume command.
void broadcastCombinedVolume(Converter& converter, const Event& event) {
  const ChannelState& state = converter.channels[event.channel];
  Event volume = event;
  volume.data1 = kControllerVolume;
  volume.data2 = static_cast<std::uint8_t>(state.expression * state.volume / 127);
  broadcastToVoices(converter, event.channel, volume);
}

void broadcastLoopMarker(Converter& converter, const Event& event) {
  for (int slot = 0; slot < 16; ++slot) {
    Event marker = event;
    marker.channel = static_cast<std::uint8_t>(slot);
    marker.data1 = kControllerLoopMarker;
    marker.data2 = 0;
    broadcastToVoices(converter, slot, marker);
  }
}

// Ends, in note-on order, every note whose key was let go while the pedal was down.
void releasePedal(Converter& converter, const Event& pedal) {
  auto& subTracks = converter.channelTracks[pedal.channel].subTracks;
  converter.channels[pedal.channel].heldNotes.removeReleased([&](const HeldNote& note) {
    Event noteOff = pedal;
    noteOff.status = kStatusNoteOff;
    noteOff.data1 = static_cast<std::uint8_t>(note.note);
    noteOff.data2 = 0;
    subTracks[static_cast<std::size_t>(note.subTrackIndex)].events.push_back(noteOff);
  });
}

}  // namespace

void handleController(Converter& converter, const Event& event) {
  ChannelState& state = converter.channels[event.channel];
  const RunOptions& options = converter.options;
  const std::uint8_t value = event.data2;
  switch (event.data1) {
    case kControllerDataEntry:
      if (state.rpnMsb == 0 && state.rpnLsb == 0) {  // RPN 0/0: pitch-bend range
        state.bendRange = value <= kMaxBendRange ? value : 0;
      }
      break;
    case kControllerVolume:
      if (options.enableLevelChange) {
        state.volume = value;
        broadcastCombinedVolume(converter, event);
      }
      break;
    case kControllerPan:
      if (options.enablePanpot) broadcastToVoices(converter, event.channel, event);
      break;
    case kControllerExpression:
      if (options.enableExpression) {
        state.expression = value;
        broadcastCombinedVolume(converter, event);
      }
      break;
    case kControllerVoiceCount:
      setVoiceCount(converter, event.channel, std::clamp<std::int32_t>(value, 1, kMaxVoices));
      break;
    case kControllerLoopMarker:
      broadcastLoopMarker(converter, event);
      break;
    case kControllerHold:
      if (options.enableHold) {
        state.hold = value;
        if (value == 0) releasePedal(converter, event);
      }
      break;
    case kControllerRpnLsb: state.rpnLsb = value; break;
    case kControllerRpnMsb: state.rpnMsb = value; break;
    default: break;
  }
}

}  // namespace midimacro
