#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "midi/event.h"
#include "mml/dialect.h"
#include "mml/text_out.h"
#include "split/split_song.h"

namespace midimacro {

struct WriterOptions {
  bool enableVelocity = false;      // "v" before notes
  bool reverseOctaveShift = false;  // ">" goes down and "<" up; no "#REV;"

  friend bool operator==(const WriterOptions&, const WriterOptions&) = default;
};

inline constexpr std::uint32_t kUnset = 255;

// What the text of one sub-track depends on between two of its bar lines.
struct TrackWriterState {
  std::int32_t letterIndex = 0;
  std::uint32_t writtenUntil = 0;  // ticks covered by notes and rests so far
  std::uint32_t currentNote = kUnset;
  std::uint32_t currentVelocity = kUnset;
  std::uint32_t writtenVelocity = kUnset;
  std::int32_t writtenOctave = static_cast<std::int32_t>(kUnset);
  std::uint8_t noteSounding = 0;
  std::uint8_t noteWritten = 0;  // text of the sounding note is out since its note-on
  std::uint8_t tieWritten = 0;   // "&" is out since time last advanced
  std::uint8_t programPrefixWritten = 0;
  bool firstLineWritten = false;
  bool resuming = false;  // the next line starts with resumeAt, already taken from the reader
  Command resumeAt;
};

// writeBarLine for a line that is more than a silent bar.
bool writeBusyBarLine(TextOut& out, SubTrackReader& commands, TrackWriterState& state, const WriterOptions& options);

// What a line silent for its whole bar says after the macro's head.
inline constexpr std::string_view kSilentBarLine = "+= r1;\n";
static_assert(kSilentBarLine.substr(0, 3) == dialect::kLaterLine && kSilentBarLine[3] == dialect::kRest &&
                  kSilentBarLine.substr(4, 1) == dialect::kWholeNote &&
                  kSilentBarLine.substr(5) == dialect::kMacroLineEnd,
              "a silent bar line is a whole rest");

// How many whole bars from here the sub-track rests through, each its own
// silent line: it is on a line after its first (it is resuming) with no note
// sounding, at a bar line, and its next command lies in a later bar.  The
// next command's bar is compared by division: writtenUntil + kBarTicks would
// wrap in the last bar of the tick range.
[[nodiscard]] inline std::uint32_t silentBarsAhead(const TrackWriterState& state) {
  if (!state.resuming || state.noteSounding != 0 || state.writtenUntil % kBarTicks != 0) return 0;
  const std::uint32_t resumeBar = state.resumeAt.time / kBarTicks;
  const std::uint32_t bar = state.writtenUntil / kBarTicks;
  return resumeBar > bar ? resumeBar - bar : 0;
}

// Takes the state past silent lines written for it; bars is at most
// silentBarsAhead, so the time cannot wrap.
inline void passSilentBars(TrackWriterState& state, std::uint32_t bars) {
  state.tieWritten = 0;
  state.writtenUntil += bars * kBarTicks;
}

// Writes the next line of a sub-track's macro: one 4/4 bar, or up to the end
// of the song.  Returns true when the sub-track is complete.
inline bool writeBarLine(TextOut& out, SubTrackReader& commands, TrackWriterState& state,
                         const WriterOptions& options) {
  if (silentBarsAhead(state) > 0) {
    // Most lines of a long song are silent bars: written here, in the
    // caller's loop, without the busy line's call.
    char* p = out.reserve(2 + kSilentBarLine.size());
    std::memcpy(p, dialect::kMacroHeads[static_cast<std::size_t>(state.letterIndex)].data(), 2);
    std::memcpy(p + 2, kSilentBarLine.data(), kSilentBarLine.size());
    out.commit(p + 2 + kSilentBarLine.size());
    passSilentBars(state, 1);
    return false;
  }
  return writeBusyBarLine(out, commands, state, options);
}

}  // namespace midimacro
