#include "split/conversion_pass.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <limits>
#include <vector>

#include "split/router.h"

namespace midimacro {
namespace {

constexpr std::uint32_t kLastTick = std::numeric_limits<std::uint32_t>::max();

bool isNoteOn(const Event& event) { return (event.status & 0xF0) == kStatusNoteOn; }
bool isNoteOff(const Event& event) { return (event.status & 0xF0) == kStatusNoteOff; }

// The pass runs after the list has been rounded: moving a few note-offs one
// step later leaves two runs in time order, the moved ones and the rest.
// Merged from the back, a moved note-off goes ahead of the events already at
// its new time, just where a stable sort of the whole list would put it,
// since it came from an earlier time.
void mergeMoved(std::vector<Event>& events, const std::vector<Event>& moved, std::size_t keptCount) {
  std::size_t to = events.size();
  std::size_t kept = keptCount;
  std::size_t next = moved.size();
  while (next > 0) {
    if (kept > 0 && events[kept - 1].time >= moved[next - 1].time) {
      events[--to] = events[--kept];
    } else {
      events[--to] = moved[--next];
    }
  }
}

}  // namespace

std::uint32_t quantizeTime(std::uint32_t time, std::uint32_t step) {
  const std::uint32_t remainder = time % step;
  const std::uint32_t up = step - remainder;
  if (remainder < step / 2 || time > std::numeric_limits<std::uint32_t>::max() - up) {
    return time - remainder;
  }
  return time + up;
}

int tempoSlotFor(const std::vector<Event>& events) {
  int lowest = 0;
  bool found = false;
  for (const Event& event : events) {
    if (!isNoteOn(event) || (found && event.channel >= lowest)) continue;
    lowest = event.channel;
    found = true;
    if (lowest == 0) break;
  }
  return lowest;
}

std::array<std::uint64_t, kMaxChannels> keepShortNotes(std::vector<Event>& events, std::uint32_t step) {
  constexpr std::size_t kNoteNumbers = 256;  // data bytes are taken as they come
  constexpr std::uint64_t kNoStart = std::numeric_limits<std::uint64_t>::max();
  std::array<std::uint64_t, kMaxChannels> moved{};
  std::vector<std::uint64_t> openStart(kMaxChannels * kNoteNumbers, kNoStart);
  std::vector<std::uint64_t> movedFrom(kMaxChannels * kNoteNumbers, kNoStart);
  std::vector<Event> movedEvents;
  std::size_t keptCount = 0;
  for (const Event& event : events) {
    Event current = event;
    if (isNoteOn(event) || isNoteOff(event)) {
      assert(event.channel < kMaxChannels);
      const std::size_t pair = event.channel * kNoteNumbers + event.data1;
      std::uint64_t& start = openStart[pair];
      if (isNoteOn(event)) {
        start = event.time;
      } else {
        const bool vanished = start == event.time && step <= kLastTick - event.time;
        // A later note-off of the pair at the same time goes along: left
        // behind, it would end the moved note before its own note-off.
        const bool follows = start == kNoStart && movedFrom[pair] == event.time;
        start = kNoStart;
        if (vanished || follows) {
          movedFrom[pair] = event.time;
          current.time += step;
          if (vanished) ++moved[event.channel];
          movedEvents.push_back(current);
          continue;
        }
      }
    }
    events[keptCount++] = current;
  }
  if (movedEvents.empty()) return moved;

  Event& end = events[keptCount - 1];
  if (end.status == kStatusSystem && end.channel == kSystemEnd) {
    end.time = std::max(end.time, movedEvents.back().time);
  }
  mergeMoved(events, movedEvents, keptCount);
  return moved;
}

void runConversionPass(Converter& converter) {
  Song& song = *converter.song;
  converter.tempoSlot = tempoSlotFor(song.events);
  if (converter.options.enableQuantize) {
    const auto step = static_cast<std::uint32_t>(converter.options.quantizeStep);
    for (Event& event : song.events) event.time = quantizeTime(event.time, step);
    const auto lengthened = keepShortNotes(song.events, step);
    for (std::size_t slot = 0; slot < lengthened.size(); ++slot) {
      converter.tallies[slot].lengthened = lengthened[slot];
    }
  }
  for (const Event& event : song.events) routeEvent(converter, event);
}

}  // namespace midimacro
