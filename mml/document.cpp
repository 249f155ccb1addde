#include "mml/document.h"

#include <vector>

namespace midimacro {
namespace {

struct SubTrackWriter {
  SubTrackReader commands;
  TrackWriterState state;
  bool finished = false;
};

void writeChannelBlock(TextOut& out, const SplitSong& song, int channel, const WriterOptions& options) {
  const Channel& tracks = song.channels[static_cast<std::size_t>(channel)];
  if (tracks.subTracksWithNotes == 0) return;

  const ChannelIndex index(song, channel);
  std::vector<SubTrackWriter> writers;
  for (int j = 0; j < kMaxVoices; ++j) {
    if (!tracks.hasNotes(j)) continue;
    TrackWriterState state;
    state.letterIndex = j;
    writers.push_back({SubTrackReader(index, j), state, false});
  }

  out.put("//=== Channel ");
  out.putUnsigned(static_cast<std::uint32_t>(channel + 1));
  out.put(" =====================\n");
  // Each sweep writes one bar line of every sub-track, in letter order.
  for (std::size_t finished = 0; finished < writers.size() && !out.failed();) {
    for (SubTrackWriter& writer : writers) {
      if (writer.finished) continue;
      if (writeBarLine(out, writer.commands, writer.state, options)) {
        writer.finished = true;
        ++finished;
      }
    }
  }
  for (const SubTrackWriter& writer : writers) {
    out.put(kMacroLetters[static_cast<std::size_t>(writer.state.letterIndex)]);
    out.put(';');
  }
  out.put('\n');
}

}  // namespace

void writeDocument(const SplitSong& song, const WriterOptions& options, TextOut& out) {
  out.put("#MACRO{dynamic};");
  if (!options.reverseOctaveShift) out.put("#REV;\n");
  for (int channel = 0; channel < kMidiChannels; ++channel) writeChannelBlock(out, song, channel, options);
}

}  // namespace midimacro
