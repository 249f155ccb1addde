#include "split/splitter.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <utility>

#include "base/pages.h"
#include "split/split_state.h"

namespace midimacro {
namespace {

// Events routed between two releases of a consumed song's pages: 2 MiB.
constexpr std::size_t kReleaseStride = std::size_t{1} << 18;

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

// Routes events[routed, count) a stretch at a time, giving back the pages of
// the events routed every whole stretch (and at the end as well when
// releaseAll), and calls afterStretch after each stretch.
void routeReleasing(SongRouter& router, const Event* events, std::size_t count, bool releaseAll, std::size_t& routed,
                    std::size_t& released, const std::function<void()>& afterStretch) {
  while (routed < count) {
    const std::size_t upTo = std::min(count, routed + kReleaseStride);
    router.route(std::span(events + routed, upTo - routed));
    routed = upTo;
    if (routed - released >= kReleaseStride || (releaseAll && routed == count)) {
      releasePages(events + released, (routed - released) * sizeof(Event));
      released = routed;
    }
    if (afterStretch) afterStretch();
  }
}

SongRouter routerFor(const Song& song, const SplitOptions& options, std::span<const std::uint32_t> lengthenedNoteOffs) {
  TempoChannelFinder finder;
  return SongRouter(options, finder.look(song.events, true).value_or(0),
                    song.events.empty() ? 0 : song.events.back().time, lengthenedNoteOffs);
}

}  // namespace

// Tempo belongs to no channel, and a channel's block is written only when it
// has notes: the tempo goes to the lowest channel that has any, so that it is
// heard whichever channels play.
std::optional<int> TempoChannelFinder::look(std::span<const Event> eventsSoFar, bool complete) {
  for (; seen_ < eventsSoFar.size(); ++seen_) {
    const Event& event = eventsSoFar[seen_];
    if (event.status == kStatusNoteOn && event.channel < kMidiChannels) {
      if (event.channel == 0) return 0;  // nothing later can be lower: most songs end the walk here
      withNotes_ |= 1U << event.channel;
    }
  }
  if (!complete) return std::nullopt;
  for (int channel = 0; channel < kMidiChannels; ++channel) {
    if (((withNotes_ >> channel) & 1U) != 0) return channel;
  }
  return 0;
}

SongRouter::SongRouter(const SplitOptions& options, int tempoChannel, std::uint32_t endTime,
                       std::span<const std::uint32_t> lengthenedNoteOffs)
    : splitter_(std::make_unique<Splitter>(Splitter{.options = options, .states = {}, .song = {}})),
      lengthenedNoteOffs_(lengthenedNoteOffs) {
  // A library caller may ask for any count; a channel always has 1 to 26.
  const std::int32_t voices = std::clamp<std::int32_t>(options.voices, 1, kMaxVoices);
  for (ChannelState& state : splitter_->states) state.voiceCount = voices;
  splitter_->song.tempoChannel = tempoChannel;
  splitter_->song.endTime = endTime;
}

SongRouter::SongRouter(SongRouter&&) noexcept = default;
SongRouter& SongRouter::operator=(SongRouter&&) noexcept = default;
SongRouter::~SongRouter() = default;

void SongRouter::route(std::span<const Event> events) {
  Splitter& splitter = *splitter_;
  // The next lengthened note-off's place in events, or one that no event has.
  const auto lengthenedAt = [&] {
    return nextLengthened_ < lengthenedNoteOffs_.size() ? lengthenedNoteOffs_[nextLengthened_] - routed_
                                                        : events.size();
  };
  std::size_t lengthened = lengthenedAt();
  for (std::size_t i = 0; i < events.size(); ++i) {
    splitter.routingLengthenedNoteOff = i == lengthened;
    if (splitter.routingLengthenedNoteOff) {
      ++nextLengthened_;
      lengthened = lengthenedAt();
    }
    routeEvent(splitter, events[i]);
  }
  routed_ += events.size();
}

SplitSong SongRouter::finish() && { return std::move(splitter_->song); }

void FollowingSplit::take(const Event* events, std::size_t count, bool complete,
                          const std::function<void()>& afterStretch) {
  if (!router_) {
    const std::optional<int> tempoChannel = finder_.look(std::span(events, count), complete);
    if (!tempoChannel) return;
    // The song's end marker, routed last, sets the end time.
    router_.emplace(options_, *tempoChannel, 0);
  }
  routeReleasing(*router_, events, count, complete, routed_, released_, afterStretch);
}

SplitSong FollowingSplit::finish() && {
  assert(router_);
  return std::move(*router_).finish();
}

SplitSong split(const Song& song, const SplitOptions& options, std::span<const std::uint32_t> lengthenedNoteOffs) {
  SongRouter router = routerFor(song, options, lengthenedNoteOffs);
  router.route(song.events);
  return std::move(router).finish();
}

SplitSong split(Song&& song, const SplitOptions& options, std::span<const std::uint32_t> lengthenedNoteOffs) {
  const Song consumed = std::move(song);
  SongRouter router = routerFor(consumed, options, lengthenedNoteOffs);
  std::size_t routed = 0;
  std::size_t released = 0;
  routeReleasing(router, consumed.events.data(), consumed.events.size(), false, routed, released, {});
  return std::move(router).finish();
}

}  // namespace midimacro
