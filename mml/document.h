#pragma once

#include "mml/bar_writer.h"
#include "mml/text_out.h"
#include "split/split_song.h"

namespace midimacro {

// The whole MML document: the directive line, and per channel with notes a
// header, its sub-tracks' bar lines interleaved bar by bar, and the line that
// plays them.  Stops early once the stream has failed, since nothing more
// can arrive.
void writeDocument(const SplitSong& song, const WriterOptions& options, TextOut& out);

}  // namespace midimacro
