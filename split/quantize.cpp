#include "split/quantize.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

namespace midimacro {
namespace {

constexpr std::uint32_t kLastTick = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kNoteNumbers = 256;  // data bytes are taken as they come

bool isEndMarker(const Event& event) { return event.status == kStatusSystem && event.channel == kSystemEnd; }

}  // namespace

std::uint32_t quantizeTime(std::uint32_t time, std::uint32_t step) {
  const std::uint32_t remainder = time % step;
  const std::uint32_t up = step - remainder;
  if (remainder < step / 2 || time > kLastTick - up) return time - remainder;
  return time + up;
}

QuantizedSong quantize(const Song& song, std::uint32_t step) {
  QuantizedSong result;
  std::vector<Event>& events = result.song.events;
  events.reserve(song.events.size());
  for (Event event : song.events) {
    event.time = quantizeTime(event.time, step);
    events.push_back(event);
  }

  // A note whose note-off lands on its note-on's grid point would leave no
  // text at all: its note-off goes one step later.  A second note-off of the
  // pair at the point the first one left goes along, or it would end the
  // moved note there (a note-off ends every held note of its number).  The
  // moved note-offs are in time order among themselves, so merging them back,
  // ahead of the events already at their new time, is what a stable sort
  // would give.
  struct Pair {
    std::optional<std::uint32_t> openStart;  // the last note-on's time, until a note-off closes it
    std::optional<std::uint32_t> movedFrom;  // where the last moved note-off of the pair stood
  };
  std::vector<std::array<Pair, kNoteNumbers>> pairs(kMidiChannels);
  std::vector<Event> moved;
  std::vector<Event> stayed;
  std::uint32_t latestMoved = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Event& event = events[i];
    const bool note = event.status == kStatusNoteOn || event.status == kStatusNoteOff;
    if (note && event.channel < kMidiChannels) {
      Pair& pair = pairs[event.channel][event.data1];
      if (event.status == kStatusNoteOn) {
        pair.openStart = event.time;
      } else {
        const bool fits = event.time <= kLastTick - step;
        const bool shrunk = pair.openStart == event.time && fits;
        const bool follows = !pair.openStart && pair.movedFrom == event.time && fits;
        pair.openStart.reset();
        if (shrunk || follows) {
          if (moved.empty()) stayed.assign(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(i));
          pair.movedFrom = event.time;
          Event later = event;
          later.time += step;
          latestMoved = later.time;
          moved.push_back(later);
          if (shrunk) ++result.lengthened[event.channel];
          continue;
        }
      }
    }
    if (!moved.empty()) stayed.push_back(event);
  }
  if (moved.empty()) return result;

  if (!stayed.empty() && isEndMarker(stayed.back()) && stayed.back().time < latestMoved) {
    stayed.back().time = latestMoved;
  }
  events.clear();
  auto later = stayed.begin();
  for (const Event& event : moved) {
    while (later != stayed.end() && later->time < event.time) events.push_back(*later++);
    result.movedNoteOffs.push_back(static_cast<std::uint32_t>(events.size()));
    events.push_back(event);
  }
  events.insert(events.end(), later, stayed.end());
  return result;
}

}  // namespace midimacro
