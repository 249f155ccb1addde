#pragma once

#include <array>
#include <string_view>

#include "mml/bar_writer.h"
#include "mml/sweep_pipe.h"
#include "mml/text_out.h"
#include "split/split_song.h"

namespace midimacro {

inline constexpr std::array<std::string_view, kMaxVoices> kMacroLetters = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                                                           "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                                                           "S", "T", "U", "V", "W", "X", "Y", "Z"};

// The whole MML document: the directive line, and per channel with notes a
// header, its sub-tracks' bar lines interleaved bar by bar, and the line that
// plays them.  Stops early once the stream has failed, since nothing more
// can arrive.  Given a pipe, the later sub-tracks of a channel are taken
// from it, written there by writeLaterSubTracks on another thread; the text
// is the same.  Should that side stop early, so does this one.
void writeDocument(const SplitSong& song, const WriterOptions& options, TextOut& out, SweepPipe* later = nullptr);

// The other side of writeDocument's pipe: writes the later sub-tracks of
// every channel into it, and closes it.
void writeLaterSubTracks(const SplitSong& song, const WriterOptions& options, SweepPipe& pipe);

}  // namespace midimacro
