/*
 * Parses an MML document as it arrives in pieces and tells an MmlListener what it hears, refusing
 * at the first fault with a line and a column. MmlReader cuts the text into lines and sends them
 * to firstLine, header, playLine or, for a macro line, a BodyReader, which works through the
 * commands one at a time. What has to outlast a line, such as time, octave, velocity and an
 * unfinished tie, sits in the MacroState of the open Block, which lives from a channel header to
 * its play line. Calls to the listener are made during the reading, so a refusal does not take
 * back what was already told. feed may be called many times, and finish must follow the last
 * piece.
 */
#include "render/mml_reader.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "base/fill.h"
#include "mml/dialect.h"
#include "render/messages.h"

namespace midimacro {
namespace {

namespace m = messages::mml;

namespace d = dialect;

constexpr std::string_view kDirective = d::kDirective;
constexpr std::string_view kReverse = d::kReverse;
constexpr std::string_view kHeaderStart = d::kHeaderStart;
constexpr std::string_view kHeaderEnd = d::kHeaderEnd;
constexpr std::string_view kProgramPrefix = d::kProgramPrefix;
constexpr std::string_view kLoop = d::kLoop;
constexpr std::uint32_t kWholeNote = kBarTicks;
// Times reach the listener as 32-bit ticks. advance keeps a macro's 64-bit time at or below this
// bound, so the narrowing casts lose nothing.
constexpr std::uint64_t kLastTick = 0xFFFFFFFF;
constexpr int kUnknownOctave = -1;
constexpr int kPitchClasses = static_cast<int>(d::kNoteNames.size());

// The pitch class of a note letter, or -1.
constexpr int naturalOf(char letter) {
  for (int i = 0; i < kPitchClasses; ++i) {
    const std::string_view name = d::kNoteNames[static_cast<std::size_t>(i)];
    // Names longer than one character are passed over, so a sharp is never found by its letter;
    // note() reaches it by adding one to the natural's class.
    if (name.size() == 1 && name[0] == letter) return i;
  }
  return -1;
}

// Whether the pitch class above a natural one is named as its sharp.
constexpr bool hasSharp(int natural) {
  // The first test keeps the lookup inside the table for the last pitch class, which has no
  // neighbour above it.
  return natural + 1 < kPitchClasses && d::kNoteNames[static_cast<std::size_t>(natural + 1)].size() == 2;
}
// Digits are clamped to this after each step, so the largest intermediate value is 10 * 10000000 +
// 9 and a long run of digits cannot overflow. An oversized number is reported as 10000000.
constexpr std::int64_t kNumberCeiling = 10000000;  // past every bound, far from overflow

struct Bounds {
  int octave;
  int note;
  int velocity;
  int program;
  int volume;
  int pan;   // the highest; the lowest is always -64
  int bend;  // k either way
};
// A file's data bytes past 127 are taken as they are, so the writer's numbers
// pass MIDI's: a bend of two such bytes at range 32 scales to as much as k8243
// (the bend's 16 bits, whole), where a 14-bit bend stops at k2060.
constexpr Bounds kWriterBounds{21, 255, 31, 255, 255, 191, 8243};
// The octave bound alone does not keep notes in range: octave 10 starts at 120, so pitch class 7
// gives 127 and passes while pitch class 8 gives 128, which note() refuses.
constexpr Bounds kMidiBounds{10, 127, 15, 127, 127, 63, 2060};

std::string decimal(std::int64_t value) { return std::to_string(value); }

// A refusal before the line number is known: the column (from 1) and what.
struct Refusal {
  // Already counted from 1; refuse() adds the one to the position in the line.
  std::size_t column = 0;
  std::string what;
};

// What a compiler keeps of one macro from line to line.
struct MacroState {
  bool defined = false;
  // Wider than a tick, so that the sum in advance can be compared with the last tick before it
  // could wrap.
  std::uint64_t time = 0;
  // Stays unknown until an "o" gives it a value, and is kept across the macro's lines; notes and
  // octave steps are refused before that.
  int octave = kUnknownOctave;
  std::uint8_t velocity = kNoVelocity;
  bool velocityWritten = false;   // a "v" since the last note began
  std::optional<HeardNote> note;  // the last note, while a tie may still lengthen it
  bool noteLast = false;          // nothing but line ends since the note's text
  bool tiePending = false;        // "&" since the last note or rest
  bool commandAfterTie = false;   // and a command since that "&"
};

// Reads the body of one macro line into its macro's state and tells the
// listener what it hears.  Every step returns false once it has refused.
class BodyReader {
 public:
  // The line must end in ";" at or after pos, which MmlReader::line checks first. The macro and
  // the bounds are held by reference and must outlive the reader.
  BodyReader(std::string_view line, std::size_t pos, MacroState& macro, int channel, int index, bool reversed,
             const Bounds& bounds, MmlListener& listener)
      : line_(line),
        pos_(pos),
        macro_(macro),
        channel_(channel),
        index_(index),
        reversed_(reversed),
        bounds_(bounds),
        listener_(listener) {}

  // Reads up to the end of the line, which is the macro line's closing ";".
  bool read() {
    // The closing ";" is left out of the loop. For "#A= ;" the body starts at 4 and end is 4, so
    // nothing is read and the macro is defined with no ticks.
    const std::size_t end = line_.size() - 1;
    while (pos_ < end) {
      if (!item()) return false;
    }
    return true;
  }

  // The ticks of this line alone, where macro_.time counts from the start of the block.
  [[nodiscard]] std::uint64_t ticks() const { return ticks_; }
  [[nodiscard]] Refusal refusal() && { return std::move(refusal_); }

 private:
  // Returns false so that a caller can refuse and leave in one statement. The position counts from
  // 0, the stored column from 1.
  bool refuse(std::size_t at, std::string what) {
    refusal_ = {at + 1, std::move(what)};
    return false;
  }

  // Shows the closing ";" as '\0', so that digit, dot and "^" scans stop before it and pos_ never
  // runs past it.
  [[nodiscard]] char peek() const { return pos_ + 1 < line_.size() ? line_[pos_] : '\0'; }
  [[nodiscard]] static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  bool literal(std::string_view text) {
    if (line_.substr(pos_, text.size()) != text) return refuse(pos_, filled(m::kExpected, {text}));
    pos_ += text.size();
    return true;
  }

  // A decimal number after the command text `after`, in low to high.
  bool number(std::int64_t& value, std::string_view after, std::string_view name, std::int64_t low, std::int64_t high) {
    const std::size_t start = pos_;
    // A minus sign is read only where the range goes below zero: "@p-64" gives -64, while "v-3" is
    // refused for want of a number, at the minus sign.
    const bool negative = low < 0 && peek() == '-';
    if (negative) ++pos_;
    if (!isDigit(peek())) return refuse(pos_, filled(m::kNumber, {after}));
    value = 0;
    while (isDigit(peek())) value = std::min(value * 10 + (line_[pos_++] - '0'), kNumberCeiling);
    if (negative) value = -value;
    if (value < low || value > high) {
      // Points at the start of the number, its sign included, since pos_ is by now past the
      // digits.
      return refuse(start, filled(m::kOutOfRange, {name, decimal(value), decimal(low), decimal(high)}));
    }
    return true;
  }

  // One length: a divisor of the whole note and up to two dots.
  bool length(std::uint64_t& ticks, std::string_view after) {
    const std::size_t start = pos_;
    if (!isDigit(peek())) return refuse(pos_, filled(m::kNumber, {after}));
    std::int64_t divisor = 0;
    while (isDigit(peek())) divisor = std::min(divisor * 10 + (line_[pos_++] - '0'), kNumberCeiling);
    // Zero has to be ruled out before the remainder is taken, and the upper bound before the cast
    // to 32 bits.
    if (divisor == 0 || divisor > kWholeNote || kWholeNote % static_cast<std::uint32_t>(divisor) != 0) {
      return refuse(start, filled(m::kLength, {decimal(divisor)}));
    }
    const std::uint32_t plain = kWholeNote / static_cast<std::uint32_t>(divisor);
    int dots = 0;
    for (; peek() == '.'; ++pos_) ++dots;
    // A dot adds half and a second one a quarter, and both must be whole ticks. With a whole note
    // of 1920, "4.." is 480 + 240 + 120 = 840; "128" is 15 ticks and takes no dot; "64" is 30 and
    // takes one but not two.
    if (dots > 2 || (dots >= 1 && plain % 2 != 0) || (dots == 2 && plain % 4 != 0)) {
      return refuse(start, filled(m::kDots, {decimal(divisor), decimal(dots)}));
    }
    ticks = plain + (dots >= 1 ? plain / 2 : 0) + (dots == 2 ? plain / 4 : 0);
    return true;
  }

  // Adds up lengths joined by "^": with a whole note of 1920, "4^16" is 480 + 120 = 600. The loop
  // carries the text before the next number, so that a missing one is reported after "^" and not
  // after the note.
  bool lengthChain(std::uint64_t& ticks, std::string_view after) {
    ticks = 0;
    for (std::string_view last = after;; last = "^") {
      std::uint64_t one = 0;
      if (!length(one, last)) return false;
      ticks += one;
      if (peek() != '^') return true;
      ++pos_;
    }
  }

  // Moves the macro's time on; no song may pass the last 32-bit tick.
  bool advance(std::size_t at, std::uint64_t ticks) {
    // Tested before anything changes. A macro may end exactly on the last tick, but not beyond it.
    if (macro_.time + ticks > kLastTick) return refuse(at, std::string(m::kTooLong));
    macro_.time += ticks;
    ticks_ += ticks;
    // Any note or rest uses up a pending "&", whether or not it was joined. A caller that needs
    // the flag must read it before calling advance.
    macro_.tiePending = false;
    macro_.commandAfterTie = false;
    return true;
  }

  // A note is told when it can grow no more: at the next struck note, at a rest or, from playLine,
  // at the end of the block. Commands are told at once, so in "c4@v90d4" the volume reaches the
  // listener before the c4 that precedes it.
  void endNote() {
    if (macro_.note) listener_.note(channel_, index_, *macro_.note);
    macro_.note.reset();
  }

  bool note(char name) {
    const std::size_t at = pos_++;
    int pitchClass = naturalOf(name);
    if (peek() == d::kSharp) {
      if (!hasSharp(pitchClass)) return refuse(at, filled(m::kSharp, {std::string(1, name)}));
      ++pos_;
      ++pitchClass;
    }
    std::uint64_t ticks = 0;
    // The length is read before the octave is checked, so a note that lacks both is refused for
    // its length. The message quotes the letter with its sharp.
    if (!lengthChain(ticks, line_.substr(at, pos_ - at))) return false;
    if (macro_.octave == kUnknownOctave) return refuse(at, std::string(m::kNoOctave));
    const int pitch = macro_.octave * 12 + pitchClass;
    if (pitch > bounds_.note) {
      return refuse(at, filled(m::kOutOfRange, {m::kNote, decimal(pitch), "0", decimal(bounds_.note)}));
    }
    // "&" joins the next note of the same pitch, unless a "v" came between:
    // a velocity is only written where a note is struck.
    const auto start = static_cast<std::uint32_t>(macro_.time);
    // Has to be worked out before advance, which clears tiePending. "c4&c4" makes one note of two
    // quarters, while "c4&v9c4" strikes twice. An octave change in between does not matter as long
    // as the pitch comes out the same.
    const bool tied = macro_.tiePending && !macro_.velocityWritten && macro_.note && macro_.note->pitch == pitch &&
                      macro_.note->start + macro_.note->length == start;
    if (!advance(at, ticks)) return false;
    if (tied) {
      // Cannot overflow: the note's new end is the macro's time, which advance has just checked.
      macro_.note->length += static_cast<std::uint32_t>(ticks);
    } else {
      // The earlier note must be told before its place is taken by the new one.
      endNote();
      macro_.note = HeardNote{.start = start,
                              .length = static_cast<std::uint32_t>(ticks),
                              .pitch = static_cast<std::uint8_t>(pitch),
                              .velocity = macro_.velocity,
                              .velocityWritten = macro_.velocityWritten};
      // Cleared once the struck note has taken it, so that a following tie is not stopped by an
      // old "v".
      macro_.velocityWritten = false;
    }
    macro_.noteLast = true;
    return true;
  }

  bool rest() {
    const std::size_t at = pos_++;
    std::uint64_t ticks = 0;
    if (!lengthChain(ticks, "r") || !advance(at, ticks)) return false;
    // With the note gone, a later note of the same pitch has nothing to join: "c4&r4c4" gives two
    // notes.
    endNote();
    macro_.noteLast = false;
    return true;
  }

  bool tie() {
    // Any command between the note and its "&" clears noteLast, so "c4v9&" is refused. A line end
    // does not, so the next line of the macro may begin with "&".
    if (!macro_.noteLast) return refuse(pos_, std::string(m::kTieAfterNoNote));
    if (macro_.tiePending) return refuse(pos_, std::string(m::kSecondTie));
    ++pos_;
    macro_.tiePending = true;
    return true;
  }

  // The position moves on after both checks, so a refusal points at the sign itself. The step
  // leaves a pending tie in force.
  bool octaveStep(bool up) {
    if (macro_.octave == kUnknownOctave) return refuse(pos_, std::string(m::kOctaveStep));
    const int octave = macro_.octave + (up ? 1 : -1);
    if (octave < 0 || octave > bounds_.octave) {
      return refuse(pos_, filled(m::kOutOfRange, {m::kOctave, decimal(octave), "0", decimal(bounds_.octave)}));
    }
    ++pos_;
    macro_.octave = octave;
    macro_.noteLast = false;
    return true;
  }

  // A command for the listener, with where it stands against a tie.
  void heard(MmlCommandKind kind, std::int64_t value) {
    TieRelation tie = TieRelation::kNone;
    // In "c4&@v90@p10c4" the volume is the first after the tie and the pan a later one. Octave,
    // velocity and "q" commands do not come through here and so do not count.
    if (macro_.tiePending) tie = macro_.commandAfterTie ? TieRelation::kLaterAfterTie : TieRelation::kFirstAfterTie;
    macro_.commandAfterTie = macro_.tiePending;
    macro_.noteLast = false;
    listener_.command(channel_, index_,
                      MmlCommand{.time = static_cast<std::uint32_t>(macro_.time),
                                 .kind = kind,
                                 .tie = tie,
                                 .value = static_cast<std::int32_t>(value)});
  }

  bool command(MmlCommandKind kind, std::string_view text, std::string_view name, std::int64_t low, std::int64_t high) {
    // Expects pos_ still at the first character of the command, unlike the "o" and "v" cases in
    // item(), which step over theirs before calling number.
    pos_ += text.size();
    std::int64_t value = 0;
    if (!number(value, text, name, low, high)) return false;
    heard(kind, value);
    return true;
  }

  bool at() {
    // The two-character commands are tried first; otherwise "@v90" would be taken for a program
    // change with its number missing.
    if (line_.substr(pos_, 2) == "@v") return command(MmlCommandKind::kVolume, "@v", m::kVolume, 0, bounds_.volume);
    if (line_.substr(pos_, 2) == "@p") return command(MmlCommandKind::kPan, "@p", m::kPan, -64, bounds_.pan);
    return command(MmlCommandKind::kProgram, "@", m::kProgram, 0, bounds_.program);
  }

  bool item() {
    const char c = line_[pos_];
    // Note letters are looked up before the switch, so a case for a letter that is also a natural
    // note name would never be reached.
    if (naturalOf(c) >= 0) return note(c);
    std::int64_t value = 0;
    switch (c) {
      case 'r': return rest();
      case '&': return tie();
      // In a reversed document ">" lowers the octave and "<" raises it.
      case '>': return octaveStep(!reversed_);
      case '<': return octaveStep(reversed_);
      case 'o':
        ++pos_;
        if (!number(value, "o", m::kOctave, 0, bounds_.octave)) return false;
        macro_.octave = static_cast<int>(value);
        macro_.noteLast = false;
        return true;
      case 'v':
        ++pos_;
        if (!number(value, "v", m::kVelocity, 0, bounds_.velocity)) return false;
        macro_.velocity = static_cast<std::uint8_t>(value);
        macro_.velocityWritten = true;
        macro_.noteLast = false;
        return true;
      // The whole prefix must follow as it is written in the dialect; it is checked and skipped,
      // and the listener is not told.
      case 'q': macro_.noteLast = false; return literal(kProgramPrefix);
      case 't': return command(MmlCommandKind::kTempo, "t", m::kTempo, 3, 65535);
      case 'k': return command(MmlCommandKind::kBend, "k", m::kBend, -bounds_.bend, bounds_.bend);
      case '@': return at();
      case ' ':
        if (!literal(kLoop)) return false;
        heard(MmlCommandKind::kLoop, 0);
        return true;
      // read() stops before the closing ";", so one met here lies inside the line: in "#A= c4;d4;"
      // the first is refused, at column 7.
      case ';': return refuse(pos_, std::string(m::kAfterEnd));
      default: break;
    }
    // Made unsigned so that bytes from 0x80 up give a valid index into kHex. A tab, for one, is
    // reported as 0x09.
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F) return refuse(pos_, filled(m::kUnknownCommand, {std::string(1, c)}));
    static constexpr char kHex[] = "0123456789ABCDEF";
    return refuse(pos_, filled(m::kUnknownByte, {std::string{'0', 'x', kHex[byte >> 4], kHex[byte & 0xF]}}));
  }

  std::string_view line_;
  std::size_t pos_;
  MacroState& macro_;
  int channel_;
  int index_;
  bool reversed_;
  const Bounds& bounds_;
  MmlListener& listener_;
  std::uint64_t ticks_ = 0;
  Refusal refusal_;
};

}  // namespace

// The state of one channel between its header and its play line. A null open_ means that the
// reader stands outside a block.
struct MmlReader::Block {
  int channel = 0;
  std::array<MacroState, kMaxVoices> macros;
};

MmlReader::MmlReader(MmlListener& listener, MmlRange range) : listener_(listener), range_(range) {}
// Defaulted here, where Hearer's counterpart Block is a complete type and can be destroyed.
MmlReader::~MmlReader() = default;

// Passes on whole lines without their "\n" and keeps an unfinished tail in partLine_. A carriage
// return is not removed and counts as text. After a refusal the rest of the text is left unread,
// and the caller must not feed any more, as the reader itself does not remember that it refused.
Status MmlReader::feed(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      partLine_.append(text);
      return Done{};
    }
    Status status = Done{};
    if (partLine_.empty()) {
      // A line that lies whole in the text is read in place. Either way the view holds just for
      // the call, since partLine_ is cleared below, so a listener that keeps a line must copy it.
      status = line(text.substr(0, end));
    } else {
      partLine_.append(text.substr(0, end));
      status = line(partLine_);
      partLine_.clear();
    }
    if (!status) return status;
    text.remove_prefix(end + 1);
  }
  return Done{};
}

Status MmlReader::finish() {
  // The last line may lack its "\n". An empty document is read as one empty line, so that it is
  // refused for its missing directive and not accepted.
  if (!partLine_.empty() || lineNumber_ == 0) {
    const std::string last = std::move(partLine_);
    partLine_.clear();
    if (auto status = line(last); !status) return status;
  }
  if (open_) {
    // The play line is missing after the last line read, so the refusal names the line after it.
    return Failure{filled(m::kAt, {decimal(static_cast<std::int64_t>(lineNumber_ + 1)), "1", m::kNoPlayLine})};
  }
  return Done{};
}

namespace {

Failure refusedAt(std::uint64_t lineNumber, std::size_t column, std::string_view what) {
  return Failure{filled(
      m::kAt, {decimal(static_cast<std::int64_t>(lineNumber)), decimal(static_cast<std::int64_t>(column)), what})};
}

}  // namespace

Status MmlReader::line(std::string_view text) {
  ++lineNumber_;
  if (lineNumber_ == 1) return firstLine(text);
  // Tested before the open block, so that a header inside a block is refused by header() for the
  // missing play line.
  if (text.starts_with(kHeaderStart)) return header(text, 0);
  if (!open_) {
    if (text.empty()) return Done{};
    return refusedAt(lineNumber_, 1, m::kOutsideBlock);
  }
  if (text.empty()) return refusedAt(lineNumber_, 1, m::kEmptyLineInBlock);
  if (!text.starts_with('#')) return playLine(text);

  // "#A= " defines a macro, "#A+= " extends it; the line ends with ";".
  const char letter = text.size() > 1 ? text[1] : '\0';
  // The position is capped because substr throws when it starts past the end, as it would for a
  // line of just "#".
  const std::string_view head = text.substr(std::min<std::size_t>(2, text.size()));
  const bool first = head.starts_with("= ");
  if (letter < 'A' || letter > 'Z' || (!first && !head.starts_with("+= "))) {
    return refusedAt(lineNumber_, 1, m::kMacroHead);
  }
  // Runs from 0 to 25, so macros needs at least 26 entries.
  const int index = letter - 'A';
  MacroState& macro = open_->macros[static_cast<std::size_t>(index)];
  const std::string name(1, letter);
  if (first && macro.defined) return refusedAt(lineNumber_, 1, filled(m::kDefinedTwice, {name}));
  if (!first && !macro.defined) return refusedAt(lineNumber_, 1, filled(m::kNotDefined, {name}));
  // The length of "#A= " or of "#A+= ".
  const std::size_t bodyStart = first ? 4 : 5;
  if (text.size() == bodyStart || text.back() != ';') return refusedAt(lineNumber_, text.size() + 1, m::kUnterminated);
  macro.defined = true;

  BodyReader body(text, bodyStart, macro, open_->channel, index, reversed_,
                  range_ == MmlRange::kMidi ? kMidiBounds : kWriterBounds, listener_);
  if (!body.read()) {
    const Refusal refusal = std::move(body).refusal();
    return refusedAt(lineNumber_, refusal.column, refusal.what);
  }
  // Comes after the commands of the line and the notes that ended in it; its last note may still
  // be held back for a tie on the next line.
  listener_.macroLine(open_->channel, index, text, static_cast<std::uint32_t>(body.ticks()));
  return Done{};
}

Status MmlReader::firstLine(std::string_view text) {
  if (!text.starts_with(kDirective)) return refusedAt(lineNumber_, 1, m::kNoDirective);
  const std::string_view rest = text.substr(kDirective.size());
  reversed_ = rest != kReverse;  // without "#REV;" the octave signs are swapped
  listener_.documentStart(reversed_);
  if (rest.empty() || rest == kReverse) return Done{};
  // A header may share the first line with the directive. The offset is passed along so that its
  // columns count from the start of the whole line.
  if (rest.starts_with(kHeaderStart)) return header(rest, kDirective.size());
  return refusedAt(lineNumber_, kDirective.size() + 1, m::kAfterDirective);
}

// "//=== Channel N =====================", N from 1 to 16 and above the last.
Status MmlReader::header(std::string_view text, std::size_t column) {
  if (open_) return refusedAt(lineNumber_, column + 1, m::kNoPlayLine);
  std::size_t pos = kHeaderStart.size();
  std::int64_t channel = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    channel = std::min(channel * 10 + (text[pos++] - '0'), kNumberCeiling);
  }
  if (pos == kHeaderStart.size() || text.substr(pos) != kHeaderEnd) {
    return refusedAt(lineNumber_, column + 1, m::kHeader);
  }
  const std::size_t numberColumn = column + kHeaderStart.size() + 1;
  if (channel < 1 || channel > kMidiChannels) {
    return refusedAt(lineNumber_, numberColumn,
                     filled(m::kOutOfRange, {m::kChannel, decimal(channel), "1", decimal(kMidiChannels)}));
  }
  // Channels must rise, though they may skip numbers, so no channel can have two blocks.
  if (channel <= lastChannel_) {
    return refusedAt(lineNumber_, numberColumn, filled(m::kChannelOrder, {decimal(channel), decimal(lastChannel_)}));
  }
  lastChannel_ = static_cast<int>(channel);
  open_ = std::make_unique<Block>();
  open_->channel = lastChannel_;
  listener_.blockStart(lastChannel_);
  return Done{};
}

// The play line names every macro of the block, in letter order ("A;B;").
Status MmlReader::playLine(std::string_view text) {
  // Built from the macros that were defined: with A and C but no B it is "A;C;".
  std::string expected;
  for (int index = 0; index < kMaxVoices; ++index) {
    if (open_->macros[static_cast<std::size_t>(index)].defined) {
      expected += d::kMacroLetters[static_cast<std::size_t>(index)];
      expected += d::kLineEnd;
    }
  }
  if (text != expected) {
    std::size_t differs = 0;
    while (differs < text.size() && differs < expected.size() && text[differs] == expected[differs]) ++differs;
    // Points at the first difference: "A;B;" against "A;C;" gives column 3, and so does "A;"
    // against "A;B;", just past its end.
    return refusedAt(lineNumber_, differs + 1, filled(m::kPlayLine, {expected}));
  }
  const int channel = open_->channel;
  for (int index = 0; index < kMaxVoices; ++index) {
    MacroState& macro = open_->macros[static_cast<std::size_t>(index)];
    if (!macro.note) continue;
    // The block's last note ended in an "&" that no later note or rest took up.
    macro.note->heldToEnd = macro.tiePending;
    listener_.note(channel, index, *macro.note);
  }
  // A second pass, so that the listener has the remaining notes of all macros before the first
  // macroEnd.
  for (int index = 0; index < kMaxVoices; ++index) {
    const MacroState& macro = open_->macros[static_cast<std::size_t>(index)];
    if (macro.defined) listener_.macroEnd(channel, index, static_cast<std::uint32_t>(macro.time));
  }
  // The channel number was copied out above because this destroys the block.
  open_.reset();
  listener_.blockEnd(channel, text);
  return Done{};
}

// Reads a document held whole in memory; finish is still needed for a last line without "\n" and
// for a block left open.
Status readMml(std::string_view text, MmlListener& listener, MmlRange range) {
  MmlReader reader(listener, range);
  if (auto status = reader.feed(text); !status) return status;
  return reader.finish();
}

}  // namespace midimacro
