#include "mml/bar_writer.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mml/length_table.h"

namespace midimacro {
namespace {

// A bar line is written a command at a time straight into the text buffer,
// each step first making sure of room for the longest text one command can
// add: the setup of a note ("v15o21"), its pitch and length ("c+" and a
// stored chain, copied in a slot of 32 bytes), a tie, the command's own text
// ("q8%6@65535"), and the line's end.
constexpr std::size_t kCommandRoom = 128;
// Room asked of the buffer at a time: a line checks its own pointer against
// it at each command and goes back to the buffer only when it runs low.
constexpr std::size_t kLineRoom = 16 * kCommandRoom;

constexpr bool allHeadsTwoLong() {
  return std::all_of(dialect::kMacroHeads.begin(), dialect::kMacroHeads.end(),
                     [](std::string_view head) { return head.size() == 2; });
}
static_assert(allHeadsTwoLong(), "a macro's head is copied as two bytes");
static_assert(kLengthTable[0].ticks == kBarTicks && kLengthTable[0].text == dialect::kWholeNote,
              "a whole bar is spelled \"1\"");

// Pitch names as a letter and whether a "+" follows it.
constexpr std::array<char, 12> kPitchLetters = {'c', 'c', 'd', 'd', 'e', 'f', 'f', 'g', 'g', 'a', 'a', 'b'};
constexpr std::array<std::uint8_t, 12> kPitchSharp = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};
constexpr bool pitchNamesAgree() {
  for (std::size_t i = 0; i < dialect::kNoteNames.size(); ++i) {
    const std::string_view name = dialect::kNoteNames[i];
    if (name[0] != kPitchLetters[i] || name.size() != 1U + kPitchSharp[i]) return false;
    if (kPitchSharp[i] != 0 && name[1] != dialect::kSharp) return false;
  }
  return true;
}
static_assert(pitchNamesAgree(), "the pitch letters spell kNoteNames");

template <std::size_t N>
char* putChars(char* p, const char (&text)[N]) {
  std::memcpy(p, text, N - 1);  // a copy of known size, not a call
  return p + N - 1;
}

template <typename Number>
char* putNumber(char* p, Number number) {
  return std::to_chars(p, p + kLongestNumber, number).ptr;
}

// A length of less than a bar, from the stored chains: one fixed-size copy.
char* putLength(char* p, std::uint32_t ticks) {
  assert(ticks > 0 && ticks < kBarTicks);
  std::memcpy(p, kStoredLengthChains.text[ticks].data(), kLengthChainSlot);
  return p + kStoredLengthChains.size[ticks];
}

// The velocity and octave that a note's text needs before its pitch name.
char* writeNoteSetup(char* p, TrackWriterState& state, const WriterOptions& options) {
  if (options.enableVelocity && state.currentVelocity != state.writtenVelocity) {
    *p++ = dialect::kVelocity;
    p = putNumber(p, state.currentVelocity / 8);
    state.writtenVelocity = state.currentVelocity;
  }
  const auto octave = static_cast<std::int32_t>(state.currentNote / 12);
  if (octave != state.writtenOctave) {
    if (std::abs(octave - state.writtenOctave) >= 2) {
      *p++ = dialect::kOctave;
      p = putNumber(p, octave);
    } else {
      const bool up = octave > state.writtenOctave;
      *p++ = up != options.reverseOctaveShift ? dialect::kOctaveUp : dialect::kOctaveDown;
    }
    state.writtenOctave = octave;
  }
  state.noteWritten = 1;
  return p;
}

char* writePitchOrRest(char* p, const TrackWriterState& state) {
  if (state.noteSounding == 0) {
    *p = dialect::kRest;
    return p + 1;
  }
  const std::uint32_t pitch = state.currentNote % 12;
  p[0] = kPitchLetters[pitch];
  p[1] = dialect::kSharp;
  return p + 1 + kPitchSharp[pitch];
}

char* writeCommand(char* p, const Command& command, TrackWriterState& state) {
  switch (command.kind) {
    case CommandKind::kNoteOn:
      state.noteSounding = 1;
      state.currentNote = command.note();
      state.currentVelocity = command.velocity();
      state.noteWritten = 0;
      state.tieWritten = 0;
      return p;
    case CommandKind::kNoteOff:  // ends the sounding note, whatever its number
      state.noteSounding = 0;
      state.currentNote = kUnset;
      state.noteWritten = 0;
      return p;
    case CommandKind::kProgram:
      if (state.programPrefixWritten == 0) p = putChars(p, dialect::kProgramPrefix);
      p = putChars(p, dialect::kProgram);
      p = putNumber(p, std::uint32_t{command.value});
      state.programPrefixWritten = 1;
      state.writtenOctave = static_cast<std::int32_t>(kUnset);
      return p;
    case CommandKind::kVolume: return putNumber(putChars(p, dialect::kVolume), std::uint32_t{command.value});
    case CommandKind::kPan: return putNumber(putChars(p, dialect::kPan), static_cast<std::int32_t>(command.value) - 64);
    case CommandKind::kBend: return putNumber(putChars(p, dialect::kBend), std::int32_t{command.signedValue()});
    case CommandKind::kTempo: return putNumber(putChars(p, dialect::kTempo), std::uint32_t{command.value});
    case CommandKind::kLoop: return putChars(p, dialect::kLoop);
    case CommandKind::kEnd: return putChars(p, dialect::kMacroLineEnd);
    case CommandKind::kLoopRun: return p;  // a reader hands out its loop points one by one
  }
  return p;
}

}  // namespace

bool writeBusyBarLine(TextOut& out, SubTrackReader& commands, TrackWriterState& state, const WriterOptions& options) {
  char* p = out.reserve(kLineRoom);
  const char* roomEnd = p + kLineRoom;
  const std::string_view head = dialect::kMacroHeads[static_cast<std::size_t>(state.letterIndex)];
  p[0] = head[0];
  p[1] = head[1];
  p = state.firstLineWritten ? putChars(p + 2, dialect::kLaterLine) : putChars(p + 2, dialect::kFirstLine);
  state.firstLineWritten = true;
  // The line stays in one bar until it fills up to this bar line, which lies
  // past the 32-bit range in the last bar of time.
  const std::uint64_t barEnd = (std::uint64_t{state.writtenUntil} / kBarTicks + 1) * kBarTicks;
  // The "&" written before a command at the current time, while the note it
  // ties may still end here: struck again at once, the same pitch would be
  // tied into one note, so the "&" goes again.
  char* tieAt = nullptr;
  std::uint32_t tiedNote = kUnset;
  for (;;) {
    Command command;
    if (state.resuming) {
      command = state.resumeAt;
      state.resuming = false;
    } else if (const Command* next = commands.next()) {
      command = *next;
    } else {
      out.commit(p);
      return true;
    }
    const std::uint32_t t = command.time;
    if (t > state.writtenUntil) {
      tieAt = nullptr;
      if (state.noteSounding != 0) p = writeNoteSetup(p, state, options);
      state.tieWritten = 0;
      if (t >= barEnd) {
        // The command lies in a later bar: fill up to the bar line and stop there.
        p = writePitchOrRest(p, state);
        const auto fill = static_cast<std::uint32_t>(barEnd - state.writtenUntil);
        state.writtenUntil += fill;
        if (fill == kBarTicks) {
          p = putChars(p, dialect::kWholeNote);
        } else {
          p = putLength(p, fill);
        }
        if (state.noteSounding != 0 && t > state.writtenUntil) *p++ = dialect::kTie;
        p = putChars(p, dialect::kMacroLineEnd);
        out.commit(p);
        state.resumeAt = command;
        state.resuming = true;
        return false;
      }
      p = writePitchOrRest(p, state);
      p = putLength(p, t - state.writtenUntil);
    }
    if (state.noteSounding != 0 && state.tieWritten == 0 && !command.isNote() && state.noteWritten != 0) {
      // A command inside a sounding note splits it.
      tieAt = p;
      tiedNote = state.currentNote;
      *p++ = dialect::kTie;
      state.tieWritten = 1;
    } else if (tieAt != nullptr && command.kind == CommandKind::kNoteOn && command.note() == tiedNote) {
      std::memmove(tieAt, tieAt + 1, static_cast<std::size_t>(p - tieAt - 1));
      --p;
      tieAt = nullptr;
    }
    p = writeCommand(p, command, state);
    state.writtenUntil = t;
    if (static_cast<std::size_t>(roomEnd - p) < kCommandRoom) {
      if (tieAt == nullptr) {
        out.commit(p);
        p = out.reserve(kLineRoom);
        roomEnd = p + kLineRoom;
      } else {
        // The text from the "&" on stays in the line's room, where the "&"
        // can still go.  The room doubles with it, so that a flood of
        // commands at one time is copied a bounded number of times over.
        const std::string since(tieAt, p);
        const std::size_t room = 2 * since.size() + kLineRoom;
        out.commit(tieAt);
        tieAt = out.reserve(room);
        roomEnd = tieAt + room;
        std::memcpy(tieAt, since.data(), since.size());
        p = tieAt + since.size();
      }
    }
  }
}

}  // namespace midimacro
