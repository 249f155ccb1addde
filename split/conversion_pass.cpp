#include "split/conversion_pass.h"

#include <limits>

#include "split/router.h"

namespace midimacro {

std::uint32_t quantizeTime(std::uint32_t time, std::uint32_t step) {
  const std::uint32_t remainder = time % step;
  const std::uint32_t up = step - remainder;
  if (remainder < step / 2 || time > std::numeric_limits<std::uint32_t>::max() - up) {
    return time - remainder;
  }
  return time + up;
}

void runConversionPass(Converter& converter) {
  Song& song = *converter.song;
  if (converter.options.enableQuantize) {
    const auto step = static_cast<std::uint32_t>(converter.options.quantizeStep);
    for (Event& event : song.events) event.time = quantizeTime(event.time, step);
  }
  for (const Event& event : song.events) routeEvent(converter, event);
}

}  // namespace midimacro
