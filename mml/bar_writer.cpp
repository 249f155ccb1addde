#include "mml/bar_writer.h"

#include <cstdlib>

#include "mml/length_table.h"
#include "split/controllers.h"

namespace midimacro {
namespace {

// The velocity and octave that a note's text needs before its pitch name.
void writeNoteSetup(TextOut& out, TrackWriterState& state, const RunOptions& options) {
  if (options.enableVelocity && state.currentVelocity != state.writtenVelocity) {
    out.put('v');
    out.putUnsigned(state.currentVelocity / 8);
    state.writtenVelocity = state.currentVelocity;
  }
  const auto octave = static_cast<std::int32_t>(state.currentNote / 12);
  if (octave != state.writtenOctave) {
    if (std::abs(octave - state.writtenOctave) >= 2) {
      out.put('o');
      out.putSigned(octave);
    } else {
      const bool up = octave > state.writtenOctave;
      out.put(up != options.reverseOctaveShift ? '>' : '<');
    }
    state.writtenOctave = octave;
  }
  state.noteWritten = 1;
}

void writePitchOrRest(TextOut& out, const TrackWriterState& state) {
  if (state.noteSounding != 0) {
    out.put(kNoteNames[state.currentNote % 12]);
  } else {
    out.put('r');
  }
}

void writeController(TextOut& out, const Event& event) {
  switch (event.data1) {
    case kControllerLoopMarker: out.put(" $ "); break;
    case kControllerVolume:
      out.put("@v");
      out.putUnsigned(event.data2);
      break;
    case kControllerPan:
      out.put("@p");
      out.putSigned(event.data2 - 64);
      break;
    default: break;
  }
}

void writeEvent(TextOut& out, const Event& event, TrackWriterState& state) {
  switch (event.status & 0xF0) {
    case kStatusNoteOn:
      state.noteSounding = 1;
      state.currentNote = event.data1;
      state.currentVelocity = event.data2;
      state.noteWritten = 0;
      state.tieWritten = 0;
      return;
    case kStatusNoteOff:  // ends the sounding note, whatever its number
      state.noteSounding = 0;
      state.currentNote = kUnset;
      state.noteWritten = 0;
      return;
    case kStatusControl: writeController(out, event); return;
    case kStatusProgram:
      if (state.programPrefixWritten == 0) out.put("q8%6");
      out.put('@');
      out.putUnsigned(event.data1);
      state.programPrefixWritten = 1;
      state.writtenOctave = static_cast<std::int32_t>(kUnset);
      return;
    case kStatusPitchBend:
      out.put('k');
      out.putSigned(event.signedValue());
      return;
    default: break;
  }
  if (event.status == kStatusTempo) {
    out.put('t');
    out.putUnsigned(event.value());
  } else if (event.status == kStatusEndMarker) {
    out.put(";\n");
  }
}

}  // namespace

bool writeBarLine(TextOut& out, const SubTrack& subTrack, TrackWriterState& state,
                  const RunOptions& options) {
  out.put(kMacroHeads[static_cast<std::size_t>(state.letterIndex)]);
  out.put(state.resumeAt ? "+= " : "= ");
  const auto& events = subTrack.events;
  for (std::size_t i = state.resumeAt.value_or(0); i < events.size(); ++i) {
    const Event& event = events[i];
    const std::uint32_t t = event.time;
    if (t > state.writtenUntil) {
      if (state.noteSounding != 0) writeNoteSetup(out, state, options);
      state.tieWritten = 0;
      if (t / kBarTicks > state.writtenUntil / kBarTicks) {
        // The event lies in a later bar: fill up to the bar line and stop there.
        writePitchOrRest(out, state);
        const std::uint32_t fill = kBarTicks - state.writtenUntil % kBarTicks;
        state.writtenUntil += fill;
        if (fill == kBarTicks) {
          out.put(kLengthTable[0].text);
        } else {
          writeLength(out, static_cast<std::int32_t>(fill), 1, false);
        }
        if (state.noteSounding != 0 && t > state.writtenUntil) out.put('&');
        out.put(";\n");
        state.resumeAt = i;
        return false;
      }
      writePitchOrRest(out, state);
      writeLength(out, static_cast<std::int32_t>(t - state.writtenUntil), 1, false);
    }
    const int kind = event.status & 0xF0;
    if (state.noteSounding != 0 && state.tieWritten == 0 && kind != kStatusNoteOn &&
        kind != kStatusNoteOff && state.noteWritten != 0) {
      // A command inside a sounding note splits it.
      out.put('&');
      state.tieWritten = 1;
    }
    writeEvent(out, event, state);
    state.writtenUntil = t;
  }
  return true;
}

}  // namespace midimacro
