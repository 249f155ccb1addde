// Control changes: volume, expression and pan (on request), the bend range,
// the hold pedal, and the two directives for this converter, controller 55
// (voice count) and 56 (loop point).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "split/split_state.h"

namespace midimacro {
namespace {

constexpr std::uint8_t kControllerDataEntry = 6;
constexpr std::uint8_t kControllerVolume = 7;
constexpr std::uint8_t kControllerPan = 10;
constexpr std::uint8_t kControllerExpression = 11;
constexpr std::uint8_t kControllerVoiceCount = 55;
constexpr std::uint8_t kControllerLoopPoint = 56;
constexpr std::uint8_t kControllerHold = 64;
constexpr std::uint8_t kControllerRpnLsb = 100;
constexpr std::uint8_t kControllerRpnMsb = 101;
constexpr std::uint8_t kMaxBendRange = 32;

// Volume and expression reach the output as one volume command.
void combinedVolume(Splitter& splitter, const Event& event) {
  const ChannelState& state = splitter.states[event.channel];
  // Data bytes are taken as they come, so a level can pass 255; it is kept in
  // a byte, as the volume controller it stands for always was.
  const auto level = static_cast<std::uint8_t>(state.expression * state.volume / 127);
  splitter.forChannel(event.channel, event.time, CommandKind::kVolume, level);
}

// A loop point reaches every channel.  Its time is kept once for the song; a
// channel only counts the loop points that come one after another in its
// list, so a file of nothing but loop points costs a few bytes each.
void loopPoint(Splitter& splitter, const Event& event) {
  splitter.song.loopTimes.push_back(event.time);
  for (int channel = 0; channel < kMidiChannels; ++channel) {
    CommandLog& commands = splitter.song.channels[static_cast<std::size_t>(channel)].commands;
    const auto active = static_cast<std::uint8_t>(splitter.states[static_cast<std::size_t>(channel)].voiceCount);
    if (!commands.empty()) {
      const Command& last = commands.back();
      if (last.kind == CommandKind::kLoopRun && last.target == active &&
          last.value < std::numeric_limits<std::uint16_t>::max()) {
        commands.setLastValue(static_cast<std::uint16_t>(last.value + 1U));
        continue;
      }
    }
    commands.push_back(Command::forChannel(event.time, CommandKind::kLoopRun, active, 1));
  }
}

// Ends, in note-on order, every note whose key was let go while the pedal was down.
void releasePedal(Splitter& splitter, const Event& pedal) {
  splitter.states[pedal.channel].heldNotes.removeReleased(
      [&](const HeldNote& note) { splitter.noteOff(pedal.channel, pedal.time, note.subTrackIndex, NoteEnd::kPedal); });
}

}  // namespace

void handleController(Splitter& splitter, const Event& event) {
  ChannelState& state = splitter.states[event.channel];
  const SplitOptions& options = splitter.options;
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
        combinedVolume(splitter, event);
      }
      break;
    case kControllerPan:
      if (options.enablePanpot) splitter.forChannel(event.channel, event.time, CommandKind::kPan, value);
      break;
    case kControllerExpression:
      if (options.enableExpression) {
        state.expression = value;
        combinedVolume(splitter, event);
      }
      break;
    case kControllerVoiceCount: state.voiceCount = std::clamp<std::int32_t>(value, 1, kMaxVoices); break;
    case kControllerLoopPoint: loopPoint(splitter, event); break;
    case kControllerHold:
      if (options.enableHold) {
        state.hold = value;
        if (value == 0) releasePedal(splitter, event);
      }
      break;
    case kControllerRpnLsb: state.rpnLsb = value; break;
    case kControllerRpnMsb: state.rpnMsb = value; break;
    default: break;
  }
}

}  // namespace midimacro
