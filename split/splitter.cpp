#include "split/splitter.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <utility>

#include "split/split_state.h"

namespace midimacro {
namespace {

// Events routed at a time before the router is given their room: 256 KiB of
// them, so that only the first stretch's commands need pages of their own.
constexpr std::size_t kStretch = std::size_t{1} << 15;
static_assert(SpareRoom::kKept >= kStretch * sizeof(Event), "a stretch's commands can fill the last stretch's room");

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

// Routes events[routed, count) of an array given up to the router, a stretch
// at a time, handing the router each stretch's room once routed, and calls
// afterStretch after each.
void routeConsuming(SongRouter& router, Event* events, std::size_t count, std::size_t& routed,
                    const std::function<void()>& afterStretch) {
  while (routed < count) {
    const std::size_t upTo = std::min(count, routed + kStretch);
    router.route(std::span(events + routed, upTo - routed));
    routed = upTo;
    router.giveUp(events, routed);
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
    : splitter_(std::make_unique<Splitter>(Splitter{.options = options, .states = {}, .song = {}, .room = {}})),
      lengthenedNoteOffs_(lengthenedNoteOffs) {
  // A library caller may ask for any count; a channel always has 1 to 26.
  const std::int32_t voices = std::clamp<std::int32_t>(options.voices, 1, kMaxVoices);
  for (ChannelState& state : splitter_->states) state.voiceCount = voices;
  splitter_->song.tempoChannel = tempoChannel;
  splitter_->song.endTime = endTime;
  // Empty until an array is given up, so that a borrowed song's commands go
  // to blocks of their own.
  for (Channel& channel : splitter_->song.channels) channel.commands.takeBlocksFrom(&splitter_->room);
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

void SongRouter::giveUp(Event* events, std::size_t routed) {
  auto* const begin = reinterpret_cast<std::byte*>(events);
  splitter_->room.routedUpTo(begin, begin + routed * sizeof(Event));
}

SplitSong SongRouter::finish(std::vector<Event> consumedEvents) && {
  SplitSong& song = splitter_->song;
  splitter_->room.releaseRest();
  for (Channel& channel : song.channels) channel.commands.takeBlocksFrom(nullptr);
  song.consumedEvents = std::move(consumedEvents);
  return std::move(song);
}

void FollowingSplit::take(Event* events, std::size_t count, bool complete, const std::function<void()>& afterStretch) {
  if (!router_) {
    const std::optional<int> tempoChannel = finder_.look(std::span(events, count), complete);
    if (!tempoChannel) return;
    // The song's end marker, routed last, sets the end time.
    router_.emplace(options_, *tempoChannel, 0);
  }
  routeConsuming(*router_, events, count, routed_, afterStretch);
}

SplitSong FollowingSplit::finish(std::vector<Event> followed) && {
  assert(router_);
  return std::move(*router_).finish(std::move(followed));
}

SplitSong split(const Song& song, const SplitOptions& options, std::span<const std::uint32_t> lengthenedNoteOffs) {
  SongRouter router = routerFor(song, options, lengthenedNoteOffs);
  router.route(song.events);
  return std::move(router).finish();
}

SplitSong split(Song&& song, const SplitOptions& options, std::span<const std::uint32_t> lengthenedNoteOffs) {
  Song consumed = std::move(song);
  SongRouter router = routerFor(consumed, options, lengthenedNoteOffs);
  std::size_t routed = 0;
  routeConsuming(router, consumed.events.data(), consumed.events.size(), routed, {});
  return std::move(router).finish(std::move(consumed.events));
}

}  // namespace midimacro
