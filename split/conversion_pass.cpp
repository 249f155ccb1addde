#include "split/conversion_pass.h"

#include <limits>
#include <vector>

#include "split/router.h"

namespace midimacro {
namespace {

bool isNoteOn(const Event& event) { return (event.status & 0xF0) == kStatusNoteOn; }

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

void runConversionPass(Converter& converter) {
  Song& song = *converter.song;
  converter.tempoSlot = tempoSlotFor(song.events);
  if (converter.options.enableQuantize) {
    const auto step = static_cast<std::uint32_t>(converter.options.quantizeStep);
    for (Event& event : song.events) event.time = quantizeTime(event.time, step);
  }
  for (const Event& event : song.events) routeEvent(converter, event);
}

}  // namespace midimacro
