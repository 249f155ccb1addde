#include "split/splitter.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "base/pages.h"
#include "split/split_state.h"

namespace midimacro {
namespace {

// Events routed between two releases of a consumed song's pages: 2 MiB.
constexpr std::size_t kReleaseStride = std::size_t{1} << 18;

// Tempo belongs to no channel, and a channel's block is written only when it
// has notes: the tempo goes to the lowest channel that has any, so that it is
// heard whichever channels play.
int tempoChannelOf(const Song& song) {
  std::uint32_t withNotes = 0;
  for (const Event& event : song.events) {
    if (event.status == kStatusNoteOn && event.channel < kMidiChannels) {
      if (event.channel == 0) return 0;  // nothing later can be lower: most songs end the walk here
      withNotes |= 1U << event.channel;
    }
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

// Routes the events in list order; after each stretch of them, told how far
// it has come, so that a consumed song can be let go as it is read.
template <typename Progress>
SplitSong routeSong(const Song& song, const SplitOptions& options, std::span<const std::uint32_t> lengthenedNoteOffs,
                    Progress progress) {
  Splitter splitter{.options = options, .states = {}, .song = {}};
  // A library caller may ask for any count; a channel always has 1 to 26.
  const std::int32_t voices = std::clamp<std::int32_t>(options.voices, 1, kMaxVoices);
  for (ChannelState& state : splitter.states) state.voiceCount = voices;
  splitter.song.tempoChannel = tempoChannelOf(song);
  if (!song.events.empty()) splitter.song.endTime = song.events.back().time;
  // The position of the next lengthened note-off, or one that no event has.
  auto nextLengthened = lengthenedNoteOffs.begin();
  const auto lengthenedAt = [&] {
    return nextLengthened != lengthenedNoteOffs.end() ? std::size_t{*nextLengthened} : song.events.size();
  };
  std::size_t lengthened = lengthenedAt();
  // A stretch at a time, so that the test for the next release is not made
  // at every event.
  for (std::size_t begin = 0; begin < song.events.size(); begin += kReleaseStride) {
    const std::size_t end = std::min(song.events.size(), begin + kReleaseStride);
    for (std::size_t i = begin; i < end; ++i) {
      splitter.routingLengthenedNoteOff = i == lengthened;
      if (splitter.routingLengthenedNoteOff) {
        ++nextLengthened;
        lengthened = lengthenedAt();
      }
      routeEvent(splitter, song.events[i]);
    }
    if (end % kReleaseStride == 0) progress(end);
  }
  return std::move(splitter.song);
}

}  // namespace

SplitSong split(const Song& song, const SplitOptions& options, std::span<const std::uint32_t> lengthenedNoteOffs) {
  return routeSong(song, options, lengthenedNoteOffs, [](std::size_t) {});
}

SplitSong split(Song&& song, const SplitOptions& options, std::span<const std::uint32_t> lengthenedNoteOffs) {
  const Song consumed = std::move(song);
  std::size_t released = 0;
  return routeSong(consumed, options, lengthenedNoteOffs, [&consumed, &released](std::size_t routed) {
    releasePages(consumed.events.data() + released, (routed - released) * sizeof(Event));
    released = routed;
  });
}

}  // namespace midimacro
