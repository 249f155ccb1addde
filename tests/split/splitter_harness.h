#pragma once

// Runs small event lists through a Converter and compares the sub-tracks it
// fills, so each splitter test reads as "these events in, these sub-tracks out".

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <tuple>
#include <vector>

#include "app/run_options.h"
#include "midi/event.h"
#include "split/conversion_pass.h"
#include "split/converter.h"
#include "split/router.h"

namespace midimacro {

// Readable failure messages for event lists (static: each test file keeps its own copy).
[[maybe_unused]] static void PrintTo(const Event& event, std::ostream* out) {
  *out << "{t" << event.time << " ch" << int{event.channel} << " st0x" << std::hex << int{event.status} << std::dec
       << " " << int{event.data1} << " " << int{event.data2} << "}";
}

namespace test {

using Events = std::vector<Event>;
// Sub-track index -> its whole event list; every sub-track not named is empty.
using SubTrackContents = std::map<int, Events>;

// Every option that lets more events through (hold stays on, no quantization).
inline RunOptions allEnabled() {
  RunOptions options;
  options.enableVelocity = true;
  options.enableExpression = true;
  options.enableLevelChange = true;
  options.enablePitchBend = true;
  options.enablePanpot = true;
  return options;
}

// Routes the events one by one, without an end marker, into a fresh Converter.
inline Converter routeAll(const Events& events, const RunOptions& options = {}) {
  Converter converter(options);
  for (const Event& event : events) routeEvent(converter, event);
  return converter;
}

// The way the program runs a song: attach, then the conversion pass.
inline Converter convertSong(Song& song, const RunOptions& options = {}) {
  Converter converter(options);
  attachSong(converter, song);
  runConversionPass(converter);
  return converter;
}

inline const Events& subTrackEvents(const Converter& converter, int slot, int index) {
  return converter.channelTracks[static_cast<std::size_t>(slot)].subTracks[static_cast<std::size_t>(index)].events;
}

// A note-off the router writes for a stolen note: it is built from the
// stealing note-on, so it carries that note-on's time and velocity.
inline Event stolenNoteOff(std::uint32_t time, int channel, int note, int velocity = 100) {
  return Event{time, static_cast<std::uint8_t>(channel), kStatusNoteOff, static_cast<std::uint8_t>(note),
               static_cast<std::uint8_t>(velocity)};
}

// The slot has exactly kMaxVoices sub-tracks; those in `expected` hold exactly
// the given events, all others none.
inline ::testing::AssertionResult slotHolds(const Converter& converter, int slot, const SubTrackContents& expected) {
  const auto& subTracks = converter.channelTracks[static_cast<std::size_t>(slot)].subTracks;
  if (subTracks.size() != static_cast<std::size_t>(kMaxVoices)) {
    return ::testing::AssertionFailure() << "slot " << slot << " has " << subTracks.size() << " sub-tracks";
  }
  for (int index = 0; index < kMaxVoices; ++index) {
    const auto found = expected.find(index);
    const Events wanted = found == expected.end() ? Events{} : found->second;
    const Events& actual = subTracks[static_cast<std::size_t>(index)].events;
    if (actual != wanted) {
      return ::testing::AssertionFailure()
             << "slot " << slot << " sub-track " << index << "\n  holds    " << ::testing::PrintToString(actual)
             << "\n  expected " << ::testing::PrintToString(wanted);
    }
  }
  return ::testing::AssertionSuccess();
}

// Slot -> its sub-tracks; every one of the 32 slots not named holds nothing.
using SlotContents = std::map<int, SubTrackContents>;

inline ::testing::AssertionResult channelsHold(const Converter& converter, const SlotContents& expected) {
  if (converter.channelTracks.size() != static_cast<std::size_t>(kMaxChannels)) {
    return ::testing::AssertionFailure() << converter.channelTracks.size() << " channel slots";
  }
  for (int slot = 0; slot < kMaxChannels; ++slot) {
    const auto found = expected.find(slot);
    auto result = slotHolds(converter, slot, found == expected.end() ? SubTrackContents{} : found->second);
    if (!result) return result;
  }
  return ::testing::AssertionSuccess();
}

// A held note as (startTime, subTrackIndex, note, released), comparable and printable.
using HeldTuple = std::tuple<std::uint32_t, std::int32_t, std::int32_t, std::int32_t>;

inline std::vector<HeldTuple> heldNotesOf(const Converter& converter, int slot) {
  std::vector<HeldTuple> result;
  for (const HeldNote& note : converter.channels[static_cast<std::size_t>(slot)].heldNotes) {
    result.emplace_back(note.startTime, note.subTrackIndex, note.note, note.released);
  }
  return result;
}

// Every field of a channel's state, both voice-count copies included.
inline ::testing::AssertionResult stateEquals(const Converter& converter, int slot, const ChannelState& expected) {
  const ChannelState& actual = converter.channels[static_cast<std::size_t>(slot)];
  const auto fields = [](const ChannelState& s) {
    return std::make_tuple(int{s.volume}, int{s.expression}, int{s.bendRange}, s.rpnMsb, s.rpnLsb, s.voiceCount,
                           s.hold);
  };
  std::vector<HeldTuple> expectedHeld;
  for (const HeldNote& note : expected.heldNotes) {
    expectedHeld.emplace_back(note.startTime, note.subTrackIndex, note.note, note.released);
  }
  const std::int32_t tracksVoiceCount = converter.channelTracks[static_cast<std::size_t>(slot)].voiceCount;
  if (fields(actual) != fields(expected) || heldNotesOf(converter, slot) != expectedHeld ||
      tracksVoiceCount != expected.voiceCount) {
    return ::testing::AssertionFailure() << "slot " << slot
                                         << " (volume, expression, bendRange, rpnMsb, rpnLsb, voiceCount, hold) = "
                                         << ::testing::PrintToString(fields(actual)) << ", expected "
                                         << ::testing::PrintToString(fields(expected)) << "; track voiceCount "
                                         << tracksVoiceCount << "; held "
                                         << ::testing::PrintToString(heldNotesOf(converter, slot)) << ", expected "
                                         << ::testing::PrintToString(expectedHeld);
  }
  return ::testing::AssertionSuccess();
}

// The same list of events in each of the sub-tracks first .. last.
inline SubTrackContents sameIn(int first, int last, const Events& events) {
  SubTrackContents contents;
  for (int index = first; index <= last; ++index) contents[index] = events;
  return contents;
}

}  // namespace test
}  // namespace midimacro
