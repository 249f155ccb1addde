/*
 * Sets up the splitter's per-channel state and keeps both copies of a slot's voice count equal; an
 * event for a whole channel is copied into the sub-tracks below that count.
 */
#include "split/converter.h"

#include <algorithm>

namespace midimacro {

Converter::Converter(RunOptions runOptions)
    : options(runOptions), channelTracks(kMaxChannels, ChannelTracks{std::vector<SubTrack>(1), 1}) {
  // Every slot gets all its sub-tracks; --voices then lowers the count as
  // controller 55 would, leaving the sub-tracks in place.
  const std::int32_t initialCount = std::clamp<std::int32_t>(options.initialVoiceCount, 1, kMaxVoices);
  for (int slot = 0; slot < kMaxChannels; ++slot) {
    // The slot starts with one sub-track while its channel state already says kMaxVoices; this
    // call grows the vector and brings the two counts together.
    setVoiceCount(*this, slot, channels[static_cast<std::size_t>(slot)].voiceCount);
    if (initialCount != kMaxVoices) setVoiceCount(*this, slot, initialCount);
  }
}

void attachSong(Converter& converter, Song& song) { converter.song = &song; }

void setVoiceCount(Converter& converter, int slot, std::int32_t count) {
  auto& tracks = converter.channelTracks[static_cast<std::size_t>(slot)];
  converter.channels[static_cast<std::size_t>(slot)].voiceCount = count;
  // Lowering the count from 8 to 4 leaves sub-tracks 4 to 7 stored, so a note held there can still
  // get its note-off.
  tracks.voiceCount = count;
  while (tracks.subTracks.size() < static_cast<std::size_t>(count)) tracks.subTracks.emplace_back();
}

void broadcastToVoices(Converter& converter, int slot, const Event& event) {
  auto& tracks = converter.channelTracks[static_cast<std::size_t>(slot)];
  for (std::int32_t i = 0; i < tracks.voiceCount; ++i) {
    tracks.subTracks[static_cast<std::size_t>(i)].events.push_back(event);
  }
}

}  // namespace midimacro
