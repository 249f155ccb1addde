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

// Routes the whole song a stretch at a time, and after each stretch tells
// progress how far it has come, so that a consumed song can be let go as it
// is read.
template <typename Progress>
SplitSong routeSong(const Song& song, const SplitOptions& options, std::span<const std::uint32_t> lengthenedNoteOffs,
                    Progress progress) {
  TempoChannelFinder finder;
  SongRouter router(options, finder.look(song.events, true).value_or(0),
                    song.events.empty() ? 0 : song.events.back().time, lengthenedNoteOffs);
  const std::span<const Event> events(song.events);
  for (std::size_t begin = 0; begin < events.size(); begin += kReleaseStride) {
    const std::size_t end = std::min(events.size(), begin + kReleaseStride);
    router.route(events.subspan(begin, end - begin));
    if (end % kReleaseStride == 0) progress(end);
  }
  return std::move(router).finish();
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
  while (routed_ < count) {
    const std::size_t upTo = std::min(count, routed_ + kReleaseStride);
    router_->route(std::span(events + routed_, upTo - routed_));
    routed_ = upTo;
    if (routed_ - released_ >= kReleaseStride || (complete && routed_ == count)) {
      releasePages(events + released_, (routed_ - released_) * sizeof(Event));
      released_ = routed_;
    }
    if (afterStretch) afterStretch();
  }
}

SplitSong FollowingSplit::finish() && {
  assert(router_);
  return std::move(*router_).finish();
}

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
