#pragma once

// Reading and splitting a large file at once: the reader on a second thread,
// the splitter on this one following it an array stretch behind.

#include <cstddef>
#include <functional>
#include <optional>

#include "base/expected.h"
#include "midi/byte_reader.h"
#include "midi/event.h"
#include "split/split_song.h"
#include "split/splitter.h"

namespace midimacro {

struct OverlappedSplit {
  SplitSong split;
  std::optional<SmpteDivision> smpte;
};

// The CPUs this process may run on (its affinity where the system tells it,
// else the machine's count); 0 when unknown.
[[nodiscard]] unsigned cpusAvailable();

// What readSong and then split would give, or readSong's failure.  Where no
// thread can be had (the web build, or a process at its limit), the song is
// read and then split.  readDone, when given, is called on this thread once
// midi is read no more.
[[nodiscard]] Expected<OverlappedSplit> readWhileSplitting(Bytes midi, const SplitOptions& options,
                                                           const std::function<void()>& readDone);

}  // namespace midimacro
