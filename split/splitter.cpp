#include "split/splitter.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "base/pages.h"
#include "split/split_state.h"

namespace midimacro {
namespace {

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

// Tempo belongs to no channel, and a channel's block is written only when it
// has notes: the tempo goes to the lowest channel that has any, so that it is
// heard whichever channels play.
int tempoChannelOf(std::span<const Event> events) {
  std::uint32_t withNotes = 0;
  for (const Event& event : events) {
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

// Routes a song's events in list order, a stretch at a time or all at once.
class SongRouter {
 public:
  SongRouter(const Song& song, const SplitOptions& options, std::span<const std::uint32_t> lengthenedNoteOffs)
      : splitter_{.options = options, .states = {}, .song = {}}, lengthenedNoteOffs_(lengthenedNoteOffs) {
    // A library caller may ask for any count; a channel always has 1 to 26.
    const std::int32_t voices = std::clamp<std::int32_t>(options.voices, 1, kMaxVoices);
    for (ChannelState& state : splitter_.states) state.voiceCount = voices;
    // Every command comes from an event, most events make one.
    const auto store = std::make_shared<CommandStore>(song.events.size());
    for (Channel& channel : splitter_.song.channels) channel.commands = CommandLog(store);
    splitter_.song.tempoChannel = tempoChannelOf(song.events);
    splitter_.song.endTime = song.events.empty() ? 0 : song.events.back().time;
  }

  void route(std::span<const Event> events) {
    // The next lengthened note-off's place in events, or one that no event has.
    const auto lengthenedAt = [&] {
      return nextLengthened_ < lengthenedNoteOffs_.size() ? lengthenedNoteOffs_[nextLengthened_] - routed_
                                                          : events.size();
    };
    std::size_t lengthened = lengthenedAt();
    for (std::size_t i = 0; i < events.size(); ++i) {
      splitter_.routingLengthenedNoteOff = i == lengthened;
      if (splitter_.routingLengthenedNoteOff) {
        ++nextLengthened_;
        lengthened = lengthenedAt();
      }
      routeEvent(splitter_, events[i]);
    }
    routed_ += events.size();
  }

  [[nodiscard]] SplitSong finish() && { return std::move(splitter_.song); }

 private:
  Splitter splitter_;
  std::span<const std::uint32_t> lengthenedNoteOffs_;
  std::size_t nextLengthened_ = 0;  // into lengthenedNoteOffs_
  std::size_t routed_ = 0;          // events routed so far
};

// Events routed before their pages go back: 2 MiB of them, a huge page.
constexpr std::size_t kStretch = std::size_t{1} << 18;

}  // namespace

SplitSong split(const Song& song, const SplitOptions& options, std::span<const std::uint32_t> lengthenedNoteOffs) {
  SongRouter router(song, options, lengthenedNoteOffs);
  router.route(song.events);
  return std::move(router).finish();
}

SplitSong splitConsuming(Song&& song, const SplitOptions& options, std::span<const std::uint32_t> lengthenedNoteOffs) {
  const Song consumed = std::move(song);
  SongRouter router(consumed, options, lengthenedNoteOffs);
  const std::span<const Event> events = consumed.events;
  for (std::size_t routed = 0; routed < events.size();) {
    const std::size_t upTo = std::min(events.size(), routed + kStretch);
    router.route(events.subspan(routed, upTo - routed));
    routed = upTo;
    // Every page before the routed end is read no more.  From the start each
    // time: a page across the last stretch's end is whole only now.
    releasePages(events.data(), routed * sizeof(Event));
  }
  return std::move(router).finish();
}

}  // namespace midimacro
