#pragma once

// What must hold when a document is rendered to a MIDI file and the file is
// converted again, for any document the reader takes: shared by the round
// trips over every song and by the MML fuzz target.

#include <string>

#include "tests/mml/mml_reader.h"
#include "tests/support/midi_builder.h"

namespace midimacro::test {

// Whether two macros of the block hold the same pitch at once, or one starts
// it where the other ends it.  In MIDI a note-off ends every note of its
// pitch on its channel, so the file can cut such a note off, lose one struck
// where the other ends, or, once both land in one macro, join them.
[[nodiscard]] bool samePitchContact(const ReadBlock& block);

// Empty when every track of the rendered file, read back by the converter's
// reader, holds exactly its macro's notes (tracks block by block, macros in
// letter order; a note-on without a note-off sounds to the song's end);
// otherwise what differs.
[[nodiscard]] std::string renderedPlaysDocument(const ByteVector& midi, const ReadDocument& document);

struct ChannelCount {
  int channels = 0;
  int channelsWithContact = 0;
};

// Empty when the second document plays the first's notes on every channel:
// the same notes (pitch, start, length), or on a channel with same-pitch
// contact no note start that the first lacks; otherwise what differs.
[[nodiscard]] std::string sameNotes(const ReadDocument& first, const ReadDocument& second, ChannelCount& count);

}  // namespace midimacro::test
