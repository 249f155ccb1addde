#pragma once

// The conversion, the one way every caller takes: the bytes of a Standard
// MIDI File and the options in; the document, the figures of what the
// conversion did to the song and whatever else the caller asks for out, or
// the reader's one-line refusal.  Read, (quantize,) split, write: one plain
// sequence on the caller's thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "base/expected.h"
#include "core/report.h"
#include "core/run_options.h"
#include "midi/byte_reader.h"
#include "mml/text_out.h"
#include "split/note_spans.h"

namespace midimacro {

// What a caller wants of a conversion besides the figures of the split,
// which every conversion gives.
struct Wanted {
  // Where the document goes, ending with one line end more than its last
  // line's, as the program prints it; none: it goes nowhere.  A sink that
  // refuses bytes stops the writing, and keeps why.
  TextSink* document = nullptr;
  // Only this many of the document's first bytes go to the sink; the rest is
  // counted (Conversion::documentBytes).
  std::optional<std::uint64_t> documentCap;
  // The document heard back as it is written: what it plays of the song's
  // notes, per channel, in the report (16 bytes a note of the song).
  bool hear = false;
  // The MIDI file that the document plays, rendered as it is written.
  bool render = false;
  // The notes as the document plays them, for a song of at most this many.
  std::optional<std::uint64_t> noteSpansUpTo;
};

struct Conversion {
  ConversionReport report;
  std::uint64_t documentBytes = 0;  // the whole document, kept or not; 0 when it was not written
  // When asked for: the rendered file, or why the document could not be rendered.
  std::optional<Expected<std::vector<std::uint8_t>>> rendered;
  // When asked for, and the song had no more notes than that.
  std::optional<NoteSpans> noteSpans;
};

// Nothing goes to the document's sink before the whole song has been read
// and split, so a refused file leaves it untouched.
[[nodiscard]] Expected<Conversion> convert(Bytes midi, const RunOptions& options, const Wanted& wanted = {});

// The same for a file whose bytes the caller gives up: they go as soon as the
// song is read, before the split output grows, so that the two never peak
// together.
[[nodiscard]] Expected<Conversion> convert(std::vector<std::uint8_t>&& midi, const RunOptions& options,
                                           const Wanted& wanted = {});

}  // namespace midimacro
