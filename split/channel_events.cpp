#include "split/channel_events.h"

#include "split/bend_scale.h"

namespace midimacro {

void handleProgramChange(Converter& converter, const Event& event) {
  broadcastToVoices(converter, event.channel, event);
}

void handlePitchBend(Converter& converter, const Event& event) {
  if (!converter.options.enablePitchBend) return;
  Event scaled = event;
  scaled.setValue(static_cast<std::uint16_t>(
      scaleBend(converter.channels[event.channel].bendRange, event.signedValue())));
  broadcastToVoices(converter, event.channel, scaled);
}

void handleTempo(Converter& converter, const Event& event) {
  Event tempo = event;
  tempo.channel = 0;
  tempo.status = kStatusTempo;
  ++converter.tempoEvents;
  broadcastToVoices(converter, converter.tempoSlot, tempo);
}

void handleEndMarker(Converter& converter, const Event& event) {
  for (int slot = 0; slot < 16; ++slot) {
    Event end = event;
    end.channel = static_cast<std::uint8_t>(slot);
    end.status = kStatusEndMarker;
    for (SubTrack& subTrack : converter.channelTracks[static_cast<std::size_t>(slot)].subTracks) {
      subTrack.events.push_back(end);
    }
  }
}

}  // namespace midimacro
