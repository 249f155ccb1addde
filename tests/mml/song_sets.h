#pragma once

// The songs that the whole-song tests run: the example, the songs the tests
// and the fuzzer's seeds are built from, the web page's fixtures, and
// Debian's mma example songs when they are installed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/midi_builder.h"

namespace midimacro::test {

struct NamedSong {
  std::string name;
  ByteVector bytes;
};

inline const std::filesystem::path kMmaExamples = "/usr/share/doc/mma/examples";

[[nodiscard]] ByteVector readFile(const std::filesystem::path& path);

// The MIDI files under a folder, by file name extension, in name order.
[[nodiscard]] std::vector<NamedSong> songsUnder(const std::filesystem::path& folder,
                                                const std::vector<std::string>& extensions);

// The example, the two worked examples, randomSong(1) to randomSong(randomSongs),
// the fuzzer's seed songs, and the web fixtures but the page's stress files
// and the one whose document cannot be rendered.
[[nodiscard]] std::vector<NamedSong> projectSongs(std::uint64_t randomSongs);

}  // namespace midimacro::test
