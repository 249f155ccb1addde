#pragma once

// The converter as a library: the bytes of a Standard MIDI File and the
// options in, the MML document and what the conversion did to the song, or
// the reader's one-line error out.

#include <string>

#include "app/report.h"
#include "app/run_options.h"
#include "midi/byte_reader.h"
#include "midi/expected.h"
#include "mml/text_out.h"

namespace midimacro {

// Streams the document into out.  Nothing is written before the whole song has
// been read and routed, so a failed read leaves out untouched.  The document
// ends with its last line end; the command line adds one more.
[[nodiscard]] Expected<ConversionReport> convertMidi(Bytes midi, const RunOptions& options, TextOut& out);

// The same, collected into a string.
[[nodiscard]] Expected<std::string> convertMidiToText(Bytes midi, const RunOptions& options);

}  // namespace midimacro
