#pragma once

// The converter as a library: the bytes of a Standard MIDI File and the
// options in, the MML document and what the conversion did to the song, or
// the reader's one-line error out.

#include <cstddef>
#include <functional>
#include <string>

#include "base/expected.h"
#include "core/report.h"
#include "core/run_options.h"
#include "midi/byte_reader.h"
#include "midi/event.h"
#include "mml/text_out.h"
#include "render/fidelity.h"
#include "split/split_song.h"

namespace midimacro {

// A song split as the options ask, with the figures of what that did to it.
struct Conversion {
  SplitSong split;
  ConversionReport report;
};

// Quantizes the song when asked, then splits it.  Takes the song by value so
// that a caller who moves it in has it freed before the split output grows.
[[nodiscard]] Conversion splitSong(Song song, const RunOptions& options);

// Files from this size on are read on a second thread while this one splits
// them (where threads can be had): below it, a thread costs more than it
// saves.
inline constexpr std::size_t kOverlapFrom = std::size_t{256} << 10;

// Reads the file and splits it as the options ask, or gives the reader's
// failure.  A file of at least overlapFrom bytes is split as it is read,
// unless it is to be quantized (which needs the whole song first) or the
// process may use one CPU only; the result is the same either way.  readDone, when given, is called as soon as
// midi's bytes are read no more, so that the caller can let them go before
// the split output has grown.
[[nodiscard]] Expected<Conversion> readAndSplit(Bytes midi, const RunOptions& options,
                                                const std::function<void()>& readDone = {},
                                                std::size_t overlapFrom = kOverlapFrom);

// Streams the document of a song into out.  A listener (out's sink, or one on
// the way to it) is told the song's notes before the document is written, so
// that it can hear what the document keeps of them.
[[nodiscard]] ConversionReport convertSong(Song song, const RunOptions& options, TextOut& out,
                                           ListeningSink* listener = nullptr);

// Reads the file and streams its document into out.  Nothing is written
// before the whole song has been read and routed, so a failed read leaves
// out untouched.  The document ends with its last line end; the command line
// adds one more.  A listener hears the document as convertSong says.
[[nodiscard]] Expected<ConversionReport> convertMidi(Bytes midi, const RunOptions& options, TextOut& out,
                                                     ListeningSink* listener = nullptr);

// The same, collected into a string.
[[nodiscard]] Expected<std::string> convertMidiToText(Bytes midi, const RunOptions& options);

}  // namespace midimacro
