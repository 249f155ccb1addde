#pragma once

#include <array>
#include <string_view>

#include "mml/bar_writer.h"
#include "mml/text_out.h"
#include "split/split_song.h"

namespace midimacro {

inline constexpr std::array<std::string_view, kMaxVoices> kMacroLetters = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                                                           "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                                                           "S", "T", "U", "V", "W", "X", "Y", "Z"};

// The whole MML document: the directive line, and per channel with notes a
// header, its sub-tracks' bar lines interleaved bar by bar, and the line that
// plays them.  Stops early once the stream has failed, since nothing more
// can arrive.
void writeDocument(const SplitSong& song, const WriterOptions& options, TextOut& out);

}  // namespace midimacro
