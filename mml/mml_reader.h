#pragma once

// Reads an MML document, fed in pieces of any size, and tells a listener what
// a compiler would hear: every note with its time and length (ties joined),
// and every command with its time.  It parses line by line and holds only
// the current line and the state of the macros of the open channel block, so
// a document of any size can be heard as it streams past.
//
// It reads the writer's dialect (mml/dialect.h) and what musicians write when
// they edit a document by hand: spaces and tabs between commands and around
// "=", "+=" and ";", CR LF or CR line ends, empty lines, "//" comments to the
// end of a line, flats ("e-"), a default length ("l8") for notes and rests
// written without one, upper-case commands ("C4", "L8", "@V100") in a macro's
// body (the macro names before "=" and in the play line stay letters A to Z),
// and:
// - a gate, "q1" to "q8": each later note sounds n eighths of its length, at
//   least a tick; its start and the macro's time stay the text's.  A tied
//   note's length is the joined one, and the gate where it was struck
//   applies; one cut short no longer sounds into the macro's end.  "q8",
//   the program prefix's first half, is the whole length that notes have
//   until a "q";
// - loops, "[ ... ]n" (n from 1 to 255, 2 without n) within one line, up to 8
//   inside one another: heard as their text written out n times, so that the
//   line's ticks count every time through.  What loops read again in a whole
//   document is bounded (a million bytes), so that a short text cannot play
//   without end;
// - a play line that names any of the block's macros, each at most once, in
//   any order: a macro it leaves out is not played (muting by deletion).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace midimacro {

inline constexpr std::uint8_t kNoVelocity = 0xFF;  // no "v" before the note

// How far the numbers may go.  The converter takes note, velocity and
// controller bytes as they come, so its documents reach note 255 (octave 21),
// "v31", "@255", "@v255" and "@p191"; a MIDI file carries no more than 127.
enum class MmlRange : std::uint8_t { kWriter, kMidi };

struct HeardNote {
  std::uint32_t start = 0;
  std::uint32_t length = 0;             // what it sounds: the written length, ties joined, under its gate
  std::uint8_t pitch = 0;               // note number, octave × 12 + pitch class
  std::uint8_t velocity = kNoVelocity;  // the last "v" value
  bool velocityWritten = false;         // a "v" stands before this note's text, since the note before
  bool heldToEnd = false;               // tied into the macro's end ("&;"): it never ended before the song did

  friend bool operator==(const HeardNote&, const HeardNote&) = default;
};

enum class MmlCommandKind : std::uint8_t {
  kProgram,  // "@n" (the "q8%6" before the first one means nothing on its own)
  kVolume,   // "@vn"
  kPan,      // "@pn", 0 at the centre
  kBend,     // "kn", -2060 to 2060 in MIDI, to 8243 from data bytes past 127
  kTempo,    // "tn", beats per minute, 3 to 65535
  kLoop,     // " $ "
};

// Where a command stands against a note that ends at its time: written after
// "&", the first command came while the note still sounded; without "&", the
// note had ended.  Later commands after the same "&" may have come either
// way, since the text is the same.
enum class TieRelation : std::uint8_t { kNone, kFirstAfterTie, kLaterAfterTie };

struct MmlCommand {
  std::uint32_t time = 0;
  MmlCommandKind kind = MmlCommandKind::kProgram;
  TieRelation tie = TieRelation::kNone;
  std::int32_t value = 0;  // 0 for a loop point

  friend bool operator==(const MmlCommand&, const MmlCommand&) = default;
};

// What a document says, in text order.  A note is told once its length is
// known: at the next note or rest of its macro that it does not tie into, or
// at the play line.  Channels are numbered 1 to 16 as the headers do, macros
// 0 to 25 for A to Z.
class MmlListener {
 public:
  virtual ~MmlListener() = default;
  virtual void documentStart(bool /*reversedOctaves*/) {}
  virtual void blockStart(int /*channel*/) {}
  virtual void note(int /*channel*/, int /*macro*/, const HeardNote& /*note*/) {}
  virtual void command(int /*channel*/, int /*macro*/, const MmlCommand& /*command*/) {}
  // After the line's notes and commands; text without its line end, ticks
  // the notes and rests on it.
  virtual void macroLine(int /*channel*/, int /*macro*/, std::string_view /*text*/, std::uint32_t /*ticks*/) {}
  // At the play line, for every macro of the block in letter order: the end
  // of one it names, or that it leaves one out, which was heard all the same
  // (its notes and commands told as they came) and is not played.
  virtual void macroEnd(int /*channel*/, int /*macro*/, std::uint32_t /*endTime*/) {}
  virtual void macroLeftOut(int /*channel*/, int /*macro*/) {}
  virtual void blockEnd(int /*channel*/, std::string_view /*playLine*/) {}
};

class MmlReader {
 public:
  explicit MmlReader(MmlListener& listener, MmlRange range = MmlRange::kWriter);
  MmlReader(const MmlReader&) = delete;
  MmlReader& operator=(const MmlReader&) = delete;
  ~MmlReader();

  // The next piece of the document.  A refusal names the line and column;
  // after one, the reader is not fed again.
  [[nodiscard]] Status feed(std::string_view text);
  // After the last piece: a last line without a line end is read, and the
  // document must not stop inside a channel block.
  [[nodiscard]] Status finish();

 private:
  struct Block;
  Status line(std::string_view text);
  Status directiveLine(std::string_view text, std::size_t pos);
  Status header(std::string_view text, std::size_t at);
  Status macroLine(std::string_view text, std::size_t start);
  Status playLine(std::string_view text, std::size_t start);
  [[nodiscard]] std::string unclosedBlock(std::string_view found) const;

  MmlListener& listener_;
  MmlRange range_;
  std::string partLine_;  // the current line, while it arrives in pieces
  bool afterCr_ = false;  // the last piece ended with CR: an LF next ends no line
  std::uint64_t lineNumber_ = 0;
  bool directive_ = false;  // the directive line has been read
  bool reversed_ = false;
  int lastChannel_ = 0;
  std::unique_ptr<Block> open_;     // the open channel block, when there is one
  std::uint64_t repeatedText_ = 0;  // bytes that loops have read again
};

// A whole document at once.
[[nodiscard]] Status readMml(std::string_view text, MmlListener& listener, MmlRange range = MmlRange::kWriter);

}  // namespace midimacro
