#include "mml/document.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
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
    text += kMacroHeads[static_cast<std::size_t>(writer.state.letterIndex)];
    text += kSilentBarLine;
  }
  return text;
}

// The sub-tracks of a channel that have notes, from letter `from` on.
std::vector<SubTrackWriter> writersFor(const ChannelIndex& index, const Channel& tracks, int from, int to) {
  std::vector<SubTrackWriter> writers;
  for (int j = from; j < to; ++j) {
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

// Where a channel's later sub-tracks begin, for a second thread to write,
// each bar line counting as half a note command; none (kMaxVoices) for a
// channel of one sub-track.  That thread also indexes every channel (about
// an eighth of the writing) while this one copies its text: this one takes
// 55 % of the sub-tracks' work.
int laterSubTracksFrom(const SplitSong& song, const Channel& tracks) {
  if (std::popcount(tracks.subTracksWithNotes) < 2) return kMaxVoices;
  const std::array<std::uint32_t, kCommandGroups>& notes = tracks.commands.groupSizes();
  const std::uint64_t lineWeight = song.endTime / kBarTicks / 2 + 1;
  std::uint64_t total = 0;
  for (int j = 0; j < kMaxVoices; ++j) {
    if (tracks.hasNotes(j)) total += notes[static_cast<std::size_t>(j)] + lineWeight;
  }
  const std::uint64_t ownShare = total * 11 / 20;
  std::uint64_t sum = 0;
  int last = 0;
  for (int j = 0; j < kMaxVoices; ++j) {
    if (!tracks.hasNotes(j)) continue;
    if (sum > 0 && sum + notes[static_cast<std::size_t>(j)] + lineWeight / 2 > ownShare) return j;
    sum += notes[static_cast<std::size_t>(j)] + lineWeight;
    last = j;
  }
  return last;  // the last sub-track at least goes to the other side
}

void writeChannelHead(TextOut& out, int channel) {
  out.put("//=== Channel ");
  out.putUnsigned(static_cast<std::uint32_t>(channel + 1));
  out.put(" =====================\n");
}

void writePlayLine(TextOut& out, const Channel& tracks) {
  for (int j = 0; j < kMaxVoices; ++j) {
    if (!tracks.hasNotes(j)) continue;
    out.put(kMacroLetters[static_cast<std::size_t>(j)]);
    out.put(';');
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

// The earlier sub-tracks' part of each sweep is written here, and the later
// ones' part, written on the other side of the pipe, follows it.
void writeSweepsWithLater(TextOut& out, std::vector<SubTrackWriter>& writers, const std::string& laterSilentSweep,
                          SweepPipe& later, const WriterOptions& options) {
  const std::string silentSweep = silentSweepText(writers);
  const std::string bothSilent = silentSweep + laterSilentSweep;
  std::size_t finished = 0;
  // The later part's step at hand; one with no sweeps left (a kLines step
  // counts one) makes way for the next.
  Sweep step{SweepKind::kSilent, 0, 0};
  for (;;) {
    if (out.failed()) return;
    if (step.kind != SweepKind::kChannelDone && step.sweeps == 0) {
      step = later.next();
      if (step.kind == SweepKind::kGone) return;
      if (step.kind == SweepKind::kLines) step.sweeps = 1;
    }
    const bool ownDone = finished == writers.size();
    const bool laterDone = step.kind == SweepKind::kChannelDone;
    if (ownDone && laterDone) return;
    const std::uint32_t ownSilent = ownDone ? 0 : silentSweepsAhead(writers);
    if (ownSilent > 0 && (laterDone || step.kind == SweepKind::kSilent)) {
      const std::uint32_t sweeps = laterDone ? ownSilent : std::min(ownSilent, step.sweeps);
      out.putRepeated(laterDone ? silentSweep : bothSilent, sweeps);
      passSilentSweeps(writers, sweeps);
      if (!laterDone) step.sweeps -= sweeps;
      continue;
    }
    if (!ownDone) finished += writeSweep(out, writers, options);
    if (laterDone) continue;
    if (step.kind == SweepKind::kLines) {
      later.putLines(out);
      step.sweeps = 0;
    } else if (ownDone) {
      out.putRepeated(laterSilentSweep, step.sweeps);
      step.sweeps = 0;
    } else {
      out.put(laterSilentSweep);
      --step.sweeps;
    }
  }
}

void writeChannelBlock(TextOut& out, const SplitSong& song, int channel, const WriterOptions& options,
                       SweepPipe* later) {
  const Channel& tracks = song.channels[static_cast<std::size_t>(channel)];
  if (tracks.subTracksWithNotes == 0) return;

  // On two threads, the other side indexes the channel, ahead of this one.
  std::shared_ptr<const ChannelIndex> index;
  if (later == nullptr) {
    index = std::make_shared<const ChannelIndex>(song, channel);
  } else {
    if (later->next().kind != SweepKind::kChannelStart) return;  // the other side has stopped
    index = later->takeOver(channel);
  }
  const int laterFrom = later == nullptr ? kMaxVoices : laterSubTracksFrom(song, tracks);
  std::vector<SubTrackWriter> writers = writersFor(*index, tracks, 0, laterFrom);
  writeChannelHead(out, channel);
  if (laterFrom == kMaxVoices) {
    writeSweeps(out, writers, options);
  } else {
    const std::vector<SubTrackWriter> laterWriters = writersFor(*index, tracks, laterFrom, kMaxVoices);
    writeSweepsWithLater(out, writers, silentSweepText(laterWriters), *later, options);
  }
  writePlayLine(out, tracks);
}

}  // namespace

void writeDocument(const SplitSong& song, const WriterOptions& options, TextOut& out, SweepPipe* later) {
  out.put("#MACRO{dynamic};");
  if (!options.reverseOctaveShift) out.put("#REV;\n");
  for (int channel = 0; channel < kMidiChannels; ++channel) writeChannelBlock(out, song, channel, options, later);
}

void writeLaterSubTracks(const SplitSong& song, const WriterOptions& options, SweepPipe& pipe) {
  TextOut& out = pipe.text();
  std::optional<std::uint64_t> started;  // the last channel's kChannelStart step
  for (int channel = 0; channel < kMidiChannels && !out.failed(); ++channel) {
    const Channel& tracks = song.channels[static_cast<std::size_t>(channel)];
    if (tracks.subTracksWithNotes == 0) continue;
    if (started && !pipe.waitUntilTaken(*started)) break;  // the document's side has stopped
    auto index = std::make_shared<const ChannelIndex>(song, channel);
    pipe.handOver(channel, index);
    started = pipe.mark(SweepKind::kChannelStart);
    const int from = laterSubTracksFrom(song, tracks);
    if (from == kMaxVoices) continue;
    std::vector<SubTrackWriter> writers = writersFor(*index, tracks, from, kMaxVoices);
    for (std::size_t finished = 0; finished < writers.size() && !out.failed();) {
      if (const std::uint32_t sweeps = silentSweepsAhead(writers); sweeps > 0) {
        pipe.mark(SweepKind::kSilent, sweeps);
        passSilentSweeps(writers, sweeps);
        continue;
      }
      pipe.mark(SweepKind::kLines);
      finished += writeSweep(out, writers, options);
    }
    pipe.mark(SweepKind::kChannelDone);
  }
  pipe.close();
}

}  // namespace midimacro
