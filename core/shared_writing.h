#pragma once

// Writing a large song's document on two threads: this one writes each
// channel's earlier sub-tracks and puts the document together, the other
// writes the later ones into a pipe.

#include <cstddef>

#include "mml/bar_writer.h"
#include "mml/sweep_pipe.h"
#include "mml/text_out.h"
#include "split/split_song.h"

namespace midimacro {

// Songs of this many commands on are written on two threads: below it, the
// thread and the pipe cost about what they save (a few milliseconds of
// writing; measured with the stage benchmarks).
inline constexpr std::size_t kShareWritingFrom = std::size_t{1} << 19;

// What writeDocument writes, the same bytes: on two threads when the song
// has kShareWritingFrom commands or more and the process may use two CPUs.
void writeDocumentSharing(const SplitSong& song, const WriterOptions& options, TextOut& out);

// The same on two threads whatever the song, through the given (empty)
// pipe; on this one alone where no thread can be had.  Whatever the other
// thread throws is thrown here, once this side has stopped.
void writeDocumentOnTwoThreads(const SplitSong& song, const WriterOptions& options, TextOut& out, SweepPipe& pipe);

}  // namespace midimacro
