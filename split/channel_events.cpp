// Program changes, pitch bends and tempo: commands for a whole channel.

#include "split/bend_scale.h"
#include "split/split_state.h"

namespace midimacro {

void handleProgramChange(Splitter& splitter, const Event& event) {
  splitter.forChannel(event.channel, event.time, CommandKind::kProgram, event.data1);
}

void handlePitchBend(Splitter& splitter, const Event& event) {
  if (!splitter.options.enablePitchBend) return;
  // Uses the range in force when the bend arrives; a later range change leaves logged bends alone.
  const std::int16_t scaled = scaleBend(splitter.states[event.channel].bendRange, event.signedValue());
  // The sign survives as a bit pattern: -1 is stored as 65535, and signedValue() restores it.
  splitter.forChannel(event.channel, event.time, CommandKind::kBend, static_cast<std::uint16_t>(scaled));
}

void handleTempo(Splitter& splitter, const Event& event) {
  // The event's own channel is ignored; the song's tempo channel carries it.
  splitter.forChannel(splitter.song.tempoChannel, event.time, CommandKind::kTempo, event.value());
  ++splitter.song.tempoCommands;
}

}  // namespace midimacro
