#pragma once

// A rendered file's tracks, each read by the converter's own reader on its
// own, as lines a test can pin: "480 ch1 on 76 v100", "480 ch1 off 76",
// "0 tempo 132", "0 ch2 control 7 100", "720 ch1 bend 531", "0 ch1 program 80".

#include <string>
#include <vector>

#include "tests/support/midi_builder.h"

namespace midimacro::test {

struct RenderedFile {
  int format = -1;
  int division = 0;
  std::vector<std::vector<std::string>> tracks;
  std::string error;  // the file or one of its tracks could not be read
};

[[nodiscard]] RenderedFile readRenderedFile(const ByteVector& midi);

// The events of every track as the reader gives them, with their tracks.
struct TrackEvents {
  std::vector<std::vector<Event>> tracks;
  std::string error;
};
[[nodiscard]] TrackEvents renderedTrackEvents(const ByteVector& midi);

}  // namespace midimacro::test
