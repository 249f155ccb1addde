/*
 * Turns the commands of each sub-track into spans with a start, an end and the reason for ending,
 * then lays them out as parallel columns sorted by start time. One index per channel serves all of
 * its sub-track readers, and each reader drives at most one open note at a time.
 */
#include "split/note_spans.h"

#include <algorithm>
#include <optional>

namespace midimacro {
namespace {

// While a note is open, its end and ending are placeholders that close overwrites.
struct Span {
  std::uint32_t start;
  std::uint32_t end;
  std::uint8_t pitch;
  std::uint8_t channel;
  std::uint8_t macro;
  NoteEnd ending;
};

// A note sounds in its sub-track until the next note-off, the next note-on
// (the writer ends the earlier note there), or the end of the song; notes of
// no length are not heard.
void collect(const ChannelIndex& index, int channel, int subTrack, std::vector<Span>& spans) {
  SubTrackReader reader(index, subTrack);
  std::optional<Span> sounding;
  const auto close = [&](std::uint32_t time, NoteEnd why) {
    // A note-on and note-off both at 100 leave no span; a note-off at 101 gives 100 to 101. With
    // no note open, nothing is stored.
    if (sounding && time > sounding->start) {
      sounding->end = time;
      sounding->ending = why;
      spans.push_back(*sounding);
    }
    // Cleared even when the note was too short to store, so a later note-off cannot end it again.
    sounding.reset();
  };
  while (const auto command = reader.next()) {
    switch (command->kind) {
      case CommandKind::kNoteOn:
        // Must run before the assignment below, which would overwrite the open note.
        close(command->time, NoteEnd::kNextNote);
        sounding = Span{command->time,
                        0,
                        command->note(),
                        static_cast<std::uint8_t>(channel),
                        static_cast<std::uint8_t>(subTrack),
                        NoteEnd::kNoteOff};
        break;
      case CommandKind::kNoteOff: close(command->time, command->noteEnd()); break;
      // The reader hands out the end last, so a note still open gets its span here.
      case CommandKind::kEnd: close(command->time, NoteEnd::kSongEnd); break;
      default: break;
    }
  }
}

}  // namespace

NoteSpans noteSpansOf(const SplitSong& song) {
  std::vector<Span> spans;
  for (int channel = 0; channel < kMidiChannels; ++channel) {
    const Channel& tracks = song.channels[static_cast<std::size_t>(channel)];
    if (tracks.subTracksWithNotes == 0) continue;
    const ChannelIndex index(song, channel);
    for (int subTrack = 0; subTrack < kMaxVoices; ++subTrack) {
      if (tracks.hasNotes(subTrack)) collect(index, channel, subTrack, spans);
    }
  }
  // Spans were gathered by channel, then sub-track; a stable sort keeps that order among equal
  // starts.
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  NoteSpans result;
  for (auto* column : {&result.start, &result.end}) column->reserve(spans.size());
  for (const Span& span : spans) {
    result.start.push_back(span.start);
    result.end.push_back(span.end);
    result.pitch.push_back(span.pitch);
    result.channel.push_back(span.channel);
    result.macro.push_back(span.macro);
    result.ending.push_back(span.ending);
  }
  return result;
}

}  // namespace midimacro
