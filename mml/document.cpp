#include "mml/document.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace midimacro {
namespace {

struct SubTrackWriter {
  SubTrackReader commands;
  TrackWriterState state;
  bool finished = false;
};

// The sweeps from here in which every sub-track of the channel writes a
// silent bar (none while one has finished or has more to do), and the text
// of one such sweep: between two songs of a medley, say, a channel rests
// for thousands of bars, and they go out as copies of that text.
std::uint32_t silentSweepsAhead(const std::vector<SubTrackWriter>& writers) {
  std::uint32_t sweeps = std::numeric_limits<std::uint32_t>::max();
  for (const SubTrackWriter& writer : writers) {
    const std::uint32_t bars = writer.finished ? 0 : silentBarsAhead(writer.state);
    if (bars == 0) return 0;
    sweeps = std::min(sweeps, bars);
  }
  return sweeps;
}

std::string silentSweepText(const std::vector<SubTrackWriter>& writers) {
  std::string text;
  for (const SubTrackWriter& writer : writers) {
    text += dialect::kMacroHeads[static_cast<std::size_t>(writer.state.letterIndex)];
    text += kSilentBarLine;
  }
  return text;
}

// The sub-tracks of a channel that have notes.
std::vector<SubTrackWriter> writersFor(const ChannelIndex& index, const Channel& tracks) {
  std::vector<SubTrackWriter> writers;
  for (int j = 0; j < kMaxVoices; ++j) {
    if (!tracks.hasNotes(j)) continue;
    TrackWriterState state;
    state.letterIndex = j;
    writers.push_back({SubTrackReader(index, j), state, false});
  }
  return writers;
}

// One bar line of every sub-track not yet finished; how many finish with it.
std::size_t writeSweep(TextOut& out, std::vector<SubTrackWriter>& writers, const WriterOptions& options) {
  std::size_t finished = 0;
  for (SubTrackWriter& writer : writers) {
    if (writer.finished) continue;
    if (writeBarLine(out, writer.commands, writer.state, options)) {
      writer.finished = true;
      ++finished;
    }
  }
  return finished;
}

void passSilentSweeps(std::vector<SubTrackWriter>& writers, std::uint32_t sweeps) {
  for (SubTrackWriter& writer : writers) passSilentBars(writer.state, sweeps);
}

void writeChannelHead(TextOut& out, int channel) {
  out.put(dialect::kHeaderStart);
  out.putUnsigned(static_cast<std::uint32_t>(channel + 1));
  out.put(dialect::kHeaderEnd);
  out.put('\n');
}

void writePlayLine(TextOut& out, const Channel& tracks) {
  for (int j = 0; j < kMaxVoices; ++j) {
    if (!tracks.hasNotes(j)) continue;
    out.put(dialect::kMacroLetters[static_cast<std::size_t>(j)]);
    out.put(dialect::kLineEnd);
  }
  out.put('\n');
}

// The bar lines of sub-tracks, sweep by sweep; a run of sweeps in which every
// one rests goes out as copies of one sweep's text.
void writeSweeps(TextOut& out, std::vector<SubTrackWriter>& writers, const WriterOptions& options) {
  const std::string silentSweep = silentSweepText(writers);
  for (std::size_t finished = 0; finished < writers.size() && !out.failed();) {
    if (const std::uint32_t sweeps = silentSweepsAhead(writers); sweeps > 0) {
      out.putRepeated(silentSweep, sweeps);
      passSilentSweeps(writers, sweeps);
      continue;
    }
    finished += writeSweep(out, writers, options);
  }
}

void writeChannelBlock(TextOut& out, const SplitSong& song, int channel, const WriterOptions& options) {
  const Channel& tracks = song.channels[static_cast<std::size_t>(channel)];
  if (tracks.subTracksWithNotes == 0) return;
  const ChannelIndex index(song, channel);
  std::vector<SubTrackWriter> writers = writersFor(index, tracks);
  writeChannelHead(out, channel);
  writeSweeps(out, writers, options);
  writePlayLine(out, tracks);
}

}  // namespace

void writeDocument(const SplitSong& song, const WriterOptions& options, TextOut& out) {
  out.put(dialect::kDirective);
  if (!options.reverseOctaveShift) {
    out.put(dialect::kReverse);
    out.put('\n');
  }
  for (int channel = 0; channel < kMidiChannels; ++channel) writeChannelBlock(out, song, channel, options);
}

}  // namespace midimacro
