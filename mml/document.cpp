#include "mml/document.h"

#include <algorithm>
#include <cassert>

#include "split/conversion_pass.h"

namespace midimacro {
namespace {

bool hasNoteOn(const SubTrack& subTrack) {
  return std::any_of(subTrack.events.begin(), subTrack.events.end(),
                     [](const Event& e) { return (e.status & 0xF0) == kStatusNoteOn; });
}

void writeChannelBlock(TextOut& out, std::size_t slot, const ChannelTracks& tracks,
                       const RunOptions& options) {
  const std::size_t count = tracks.subTracks.size();
  assert(count <= kMaxVoices);
  std::array<TrackWriterState, kWriterStateSlots> states{};
  for (std::size_t j = 0; j < count; ++j) {
    states[j].letterIndex = static_cast<std::int32_t>(j);
    states[j].hasNotes = hasNoteOn(tracks.subTracks[j]) ? 1 : 0;
  }

  std::size_t finishedCount = 0;
  bool headerWritten = false;
  while (finishedCount < count && !out.failed()) {
    for (std::size_t j = 0; j < count; ++j) {
      TrackWriterState& state = states[j];
      if (state.finished != 0) continue;
      if (state.hasNotes == 0) {
        state.finished = 1;
        ++finishedCount;
        continue;
      }
      if (!headerWritten) {
        out.put("//=== Channel ");
        out.putUnsigned(static_cast<std::uint32_t>(slot + 1));
        out.put(" =====================\n");
        headerWritten = true;
      }
      if (writeBarLine(out, tracks.subTracks[j], state, options)) {
        state.finished = 1;
        ++finishedCount;
      }
    }
  }

  for (std::size_t j = 0; j < count; ++j) {
    if (states[j].hasNotes != 0) {
      out.put(kMacroLetters[j]);
      out.put(';');
    }
  }
  if (headerWritten) out.put('\n');
}

}  // namespace

void writeMml(Converter& converter, TextOut& out) {
  runConversionPass(converter);
  writeDocument(converter, out);
}

void writeDocument(const Converter& converter, TextOut& out) {
  out.put("#MACRO{dynamic};");
  if (!converter.options.reverseOctaveShift) out.put("#REV;\n");
  for (std::size_t slot = 0; slot < converter.channelTracks.size(); ++slot) {
    writeChannelBlock(out, slot, converter.channelTracks[slot], converter.options);
  }
}

}  // namespace midimacro
