#include "mml/bar_writer.h"

#include <cstdlib>

#include "mml/length_table.h"

namespace midimacro {
namespace {

// The velocity and octave that a note's text needs before its pitch name.
void writeNoteSetup(TextOut& out, TrackWriterState& state, const WriterOptions& options) {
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

void writeCommand(TextOut& out, const Command& command, TrackWriterState& state) {
  switch (command.kind) {
    case CommandKind::kNoteOn:
      state.noteSounding = 1;
      state.currentNote = command.note();
      state.currentVelocity = command.velocity();
      state.noteWritten = 0;
      state.tieWritten = 0;
      return;
    case CommandKind::kNoteOff:  // ends the sounding note, whatever its number
      state.noteSounding = 0;
      state.currentNote = kUnset;
      state.noteWritten = 0;
      return;
    case CommandKind::kProgram:
      if (state.programPrefixWritten == 0) out.put("q8%6");
      out.put('@');
      out.putUnsigned(command.value);
      state.programPrefixWritten = 1;
      state.writtenOctave = static_cast<std::int32_t>(kUnset);
      return;
    case CommandKind::kVolume:
      out.put("@v");
      out.putUnsigned(command.value);
      return;
    case CommandKind::kPan:
      out.put("@p");
      out.putSigned(static_cast<std::int32_t>(command.value) - 64);
      return;
    case CommandKind::kBend:
      out.put('k');
      out.putSigned(command.signedValue());
      return;
    case CommandKind::kTempo:
      out.put('t');
      out.putUnsigned(command.value);
      return;
    case CommandKind::kLoop: out.put(" $ "); return;
    case CommandKind::kEnd: out.put(";\n"); return;
    case CommandKind::kLoopRun: return;  // a reader hands out its loop points one by one
  }
}

}  // namespace

bool writeBarLine(TextOut& out, SubTrackReader& commands, TrackWriterState& state, const WriterOptions& options) {
  out.put(kMacroHeads[static_cast<std::size_t>(state.letterIndex)]);
  out.put(state.firstLineWritten ? "+= " : "= ");
  state.firstLineWritten = true;
  for (;;) {
    std::optional<Command> next = state.resumeAt ? state.resumeAt : commands.next();
    state.resumeAt.reset();
    if (!next) return true;
    const Command& command = *next;
    const std::uint32_t t = command.time;
    if (t > state.writtenUntil) {
      if (state.noteSounding != 0) writeNoteSetup(out, state, options);
      state.tieWritten = 0;
      if (t / kBarTicks > state.writtenUntil / kBarTicks) {
        // The command lies in a later bar: fill up to the bar line and stop there.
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
        state.resumeAt = command;
        return false;
      }
      writePitchOrRest(out, state);
      writeLength(out, static_cast<std::int32_t>(t - state.writtenUntil), 1, false);
    }
    if (state.noteSounding != 0 && state.tieWritten == 0 && !command.isNote() && state.noteWritten != 0) {
      // A command inside a sounding note splits it.
      out.put('&');
      state.tieWritten = 1;
    }
    writeCommand(out, command, state);
    state.writtenUntil = t;
  }
}

}  // namespace midimacro
