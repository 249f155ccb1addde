#include "mml/mml_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "base/fill.h"
#include "mml/dialect.h"
#include "mml/messages.h"

namespace midimacro {
namespace {

namespace m = messages::mml;
namespace d = dialect;

constexpr std::string_view kDirective = d::kDirective;
constexpr std::string_view kReverse = d::kReverse;
constexpr std::string_view kHeaderStart = d::kHeaderStart;
// What makes a line a channel header, which must then be well formed: the
// header's start up to its last word, so that what follows that word (a
// space, or a comment put after it) does not decide.
constexpr std::string_view kHeaderMark = kHeaderStart.substr(0, kHeaderStart.size() - 1);
constexpr std::string_view kHeaderEnd = d::kHeaderEnd;
constexpr std::string_view kComment = d::kComment;
// The marks after a macro's head, without the space that the writer puts after them.
constexpr std::string_view kFirstLine = std::string_view(d::kFirstLine).substr(0, 1);
constexpr std::string_view kLaterLine = std::string_view(d::kLaterLine).substr(0, 2);
constexpr std::uint32_t kWholeNote = kBarTicks;
constexpr std::uint64_t kLastTick = 0xFFFFFFFF;
constexpr int kUnknownOctave = -1;
constexpr int kPitchClasses = static_cast<int>(d::kNoteNames.size());
constexpr std::int64_t kNumberCeiling = 10000000;  // past every bound, far from overflow
constexpr std::size_t kCeilingDigits = 7;          // digits of the largest number under the ceiling
constexpr std::size_t kLongestFound = 40;          // characters of the text that a refusal quotes
constexpr int kMostRepeatDepth = 8;                // loops inside loops
constexpr std::int64_t kMostRepeats = 255;         // the count after "]"
// Bytes of text that loops may read again in a whole document: what they
// play, and what reading them costs, stays within a bound that the text's
// size does not set.
constexpr std::uint64_t kMostRepeatedText = 1000000;

// By byte: the pitch class of a note letter, small or capital, and the macro
// of a macro letter; -1 for any other byte.  Looked up at every command and
// line.
using ByteTable = std::array<std::int8_t, 256>;
constexpr char capital(char letter) { return static_cast<char>(letter - 'a' + 'A'); }
constexpr ByteTable kNaturals = [] {
  ByteTable table{};
  table.fill(-1);
  for (int i = 0; i < kPitchClasses; ++i) {
    const std::string_view name = d::kNoteNames[static_cast<std::size_t>(i)];
    if (name.size() != 1) continue;
    table[static_cast<unsigned char>(name[0])] = static_cast<std::int8_t>(i);
    table[static_cast<unsigned char>(capital(name[0]))] = static_cast<std::int8_t>(i);
  }
  return table;
}();
constexpr ByteTable kMacros = [] {
  ByteTable table{};
  table.fill(-1);
  for (std::size_t j = 0; j < d::kMacroLetters.size(); ++j) {
    table[static_cast<unsigned char>(d::kMacroLetters[j][0])] = static_cast<std::int8_t>(j);
  }
  return table;
}();
// By divisor: the ticks of a note of that length, or 0 where it divides no
// whole note.  Every note and rest reads one, and a division cost more than
// the rest of reading it.
constexpr auto kPlainTicks = [] {
  std::array<std::uint16_t, kWholeNote + 1> ticks{};
  for (std::uint32_t divisor = 1; divisor <= kWholeNote; ++divisor) {
    if (kWholeNote % divisor == 0) ticks[divisor] = static_cast<std::uint16_t>(kWholeNote / divisor);
  }
  return ticks;
}();
int naturalOf(char letter) { return kNaturals[static_cast<unsigned char>(letter)]; }
int macroOf(char letter) { return kMacros[static_cast<unsigned char>(letter)]; }
bool isCapital(char c) { return c >= 'A' && c <= 'Z'; }
// A capital's small letter, any other byte as it is: "C4" is "c4", "@V" "@v".
char folded(char c) { return isCapital(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// A sharp or flat is read where the key beside the natural is named as a
// sharp: so "e-" is "d+", and "e+" or "c-" (another natural, or another
// octave) is refused, as the writer never means them.
constexpr bool hasSharp(int natural) {
  return natural + 1 < kPitchClasses && d::kNoteNames[static_cast<std::size_t>(natural + 1)].size() == 2;
}
constexpr bool hasFlat(int natural) {
  return natural > 0 && d::kNoteNames[static_cast<std::size_t>(natural - 1)].size() == 2;
}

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
constexpr Bounds kMidiBounds{10, 127, 15, 127, 127, 63, 2060};

std::string decimal(std::int64_t value) { return std::to_string(value); }

bool isSpace(char c) { return c == ' ' || c == '\t'; }
bool isPrintable(char c) { return c > 0x20 && c < 0x7F; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t skipSpaces(std::string_view text, std::size_t pos) {
  while (pos < text.size() && isSpace(text[pos])) ++pos;
  return pos;
}

static_assert(kComment.size() == 2, "a comment starts with two bytes");
bool commentAt(std::string_view text, std::size_t pos) {
  return pos + 1 < text.size() && text[pos] == kComment[0] && text[pos + 1] == kComment[1];
}

// Nothing but spaces and perhaps a comment from pos on.
bool restIsEmpty(std::string_view text, std::size_t pos) {
  pos = skipSpaces(text, pos);
  return pos == text.size() || commentAt(text, pos);
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// What a refusal found at pos, for a byte that stands alone.
std::string foundByte(std::string_view line, std::size_t pos) {
  if (pos >= line.size()) return std::string(m::kFoundLineEnd);
  const char c = line[pos];
  if (c == ' ') return std::string(m::kFoundSpace);
  if (c == '\t') return std::string(m::kFoundTab);
  if (isPrintable(c)) return quoted(line.substr(pos, 1));
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  return filled(m::kFoundByte, {std::string{'0', 'x', kHex[byte >> 4], kHex[byte & 0xF]}});
}

// The text from pos to `end` or the first byte that is neither printable nor
// a space, in quotes: at most kLongestFound characters of it, trailing
// spaces left out.
std::string foundText(std::string_view line, std::size_t pos, std::size_t end, bool spaces) {
  end = std::min(end, line.size());
  std::size_t stop = pos;
  while (stop < end && (isPrintable(line[stop]) || (spaces && isSpace(line[stop])))) ++stop;
  while (stop > pos && isSpace(line[stop - 1])) --stop;
  if (stop == pos) return foundByte(line, pos);
  if (stop - pos <= kLongestFound) return quoted(line.substr(pos, stop - pos));
  return quoted(std::string(line.substr(pos, kLongestFound)) + "...");
}

// The word at pos: up to a space.
std::string foundWord(std::string_view line, std::size_t pos) { return foundText(line, pos, line.size(), false); }

// A refusal before the line number is known: the column (from 1) and what.
struct Refusal {
  std::size_t column = 0;
  std::string what;
};

// What a compiler keeps of one macro from line to line.
struct MacroState {
  bool defined = false;
  std::uint64_t time = 0;
  int octave = kUnknownOctave;
  std::uint8_t velocity = kNoVelocity;
  bool velocityWritten = false;                         // a "v" since the last note began
  std::optional<HeardNote> note;                        // the last note, while a tie may still lengthen it
  bool noteLast = false;                                // nothing but spaces and line ends since the note's text
  bool tiePending = false;                              // "&" since the last note or rest
  bool commandAfterTie = false;                         // and a command since that "&"
  std::int64_t lengthDivisor = d::kFirstDefaultLength;  // "l": of notes and rests written without a length
  int lengthDots = 0;
  int gate = d::kWholeGate;      // "q": the eighths of their length that later notes sound
  int noteGate = d::kWholeGate;  // the gate where the last note was struck
};

// What a note sounds, once it is over: the gate where it was struck takes its
// eighths of the joined length, at least a tick, so that its end comes
// earlier and the next note still starts where the text puts it.  Cut short,
// it no longer sounds into the macro's end.  In place, as the note is told
// and then dropped: the whole gate, which every note of the writer's has,
// costs one comparison.
void applyGate(HeardNote& note, int gate) {
  if (gate == d::kWholeGate) return;
  const auto sounded = std::max<std::uint32_t>(
      1, static_cast<std::uint32_t>(std::uint64_t{note.length} * static_cast<std::uint64_t>(gate) / d::kWholeGate));
  note.heldToEnd = note.heldToEnd && sounded == note.length;
  note.length = sounded;
}

// Reads the body of one macro line into its macro's state and tells the
// listener what it hears.  Every step returns false once it has refused.
class BodyReader {
 public:
  BodyReader(std::string_view line, std::size_t pos, MacroState& macro, int channel, int index, bool reversed,
             const Bounds& bounds, MmlListener& listener, std::uint64_t& repeatedText)
      : line_(line),
        pos_(pos),
        macro_(macro),
        channel_(channel),
        index_(index),
        reversed_(reversed),
        bounds_(bounds),
        listener_(listener),
        repeatedText_(repeatedText) {}

  // Reads commands up to the ";" that ends them, spaces between them.
  bool read() {
    std::size_t contentEnd = pos_;  // after the last command: where the ";" belongs
    while (pos_ < line_.size()) {
      const char c = line_[pos_];
      if (isSpace(c)) {
        ++pos_;
        continue;
      }
      if (c == d::kLineEnd) {
        if (depth_ > 0) {
          const std::size_t open = repeats_[static_cast<std::size_t>(depth_ - 1)].open;
          return refuse(pos_, filled(m::kLoopNotClosed, {decimal(static_cast<std::int64_t>(open + 1))}));
        }
        ++pos_;
        return true;
      }
      if (commentAt(line_, pos_)) return refuse(contentEnd, filled(m::kUnterminated, {m::kFoundComment}));
      if (!item()) return false;
      contentEnd = pos_;
    }
    return refuse(contentEnd, filled(m::kUnterminated, {m::kFoundLineEnd}));
  }

  [[nodiscard]] std::uint64_t ticks() const { return ticks_; }
  // Just after the ";", once read.
  [[nodiscard]] std::size_t end() const { return pos_; }
  [[nodiscard]] Refusal refusal() && { return std::move(refusal_); }

 private:
  bool refuse(std::size_t at, std::string what) {
    refusal_ = {at + 1, std::move(what)};
    return false;
  }

  [[nodiscard]] char peek() const { return pos_ < line_.size() ? line_[pos_] : '\0'; }

  std::int64_t digits() {
    const std::size_t start = pos_;
    while (pos_ < line_.size() && isDigit(line_[pos_])) ++pos_;
    std::int64_t value = 0;
    // Up to seven digits stay under the ceiling: no clamping on the way.
    if (pos_ - start <= kCeilingDigits) {
      for (std::size_t at = start; at < pos_; ++at) value = value * 10 + (line_[at] - '0');
      return value;
    }
    for (std::size_t at = start; at < pos_; ++at) value = std::min(value * 10 + (line_[at] - '0'), kNumberCeiling);
    return value;
  }

  // A decimal number after the command text `after`, in low to high.
  bool number(std::int64_t& value, std::string_view after, std::string_view name, std::int64_t low, std::int64_t high) {
    const std::size_t start = pos_;
    const bool negative = low < 0 && peek() == '-';
    if (negative) ++pos_;
    if (!isDigit(peek())) return refuse(pos_, filled(m::kNumber, {after, foundByte(line_, pos_)}));
    value = digits();
    if (negative) value = -value;
    if (value < low || value > high) {
      return refuse(start, filled(m::kOutOfRange, {name, decimal(value), decimal(low), decimal(high)}));
    }
    return true;
  }

  // One length: a divisor of the whole note and up to two dots.  Where the
  // divisor may be left out, the macro's default length stands for it, and
  // dots written after add to the default's own.
  bool length(std::uint64_t& ticks, std::int64_t& divisor, int& dots, std::string_view after, bool mayTakeDefault) {
    const std::size_t start = pos_;
    if (isDigit(peek())) {
      divisor = digits();
      dots = 0;
    } else if (mayTakeDefault) {
      divisor = macro_.lengthDivisor;
      dots = macro_.lengthDots;
    } else {
      return refuse(pos_, filled(m::kNumber, {after, foundByte(line_, pos_)}));
    }
    const std::uint32_t plain = divisor <= kWholeNote ? kPlainTicks[static_cast<std::size_t>(divisor)] : 0;
    if (plain == 0) return refuse(start, filled(m::kLength, {decimal(divisor)}));
    for (; peek() == d::kDot; ++pos_) ++dots;
    const int mostDots = plain % 4 == 0 ? 2 : plain % 2 == 0 ? 1 : 0;
    if (dots > mostDots) return refuse(start, filled(m::kDots, {decimal(mostDots), decimal(divisor), decimal(dots)}));
    ticks = plain + (dots >= 1 ? plain / 2 : 0) + (dots == 2 ? plain / 4 : 0);
    return true;
  }

  // A note's or rest's length and the lengths joined to it by "^", which
  // may stand after spaces.
  bool lengthChain(std::uint64_t& ticks) {
    std::int64_t divisor = 0;
    int dots = 0;
    if (!length(ticks, divisor, dots, {}, true)) return false;
    for (;;) {
      const std::size_t join = skipSpaces(line_, pos_);
      if (join == line_.size() || line_[join] != d::kJoin) return true;
      pos_ = join + 1;
      std::uint64_t one = 0;
      if (!length(one, divisor, dots, std::string_view(&d::kJoin, 1), false)) return false;
      ticks += one;
    }
  }

  // Moves the macro's time on; no song may pass the last 32-bit tick.
  bool advance(std::size_t at, std::uint64_t ticks) {
    if (macro_.time + ticks > kLastTick) return refuse(at, std::string(m::kTooLong));
    macro_.time += ticks;
    ticks_ += ticks;
    macro_.tiePending = false;
    macro_.commandAfterTie = false;
    return true;
  }

  void endNote() {
    if (macro_.note) {
      applyGate(*macro_.note, macro_.noteGate);
      listener_.note(channel_, index_, *macro_.note);
    }
    macro_.note.reset();
  }

  // A note letter, upper or lower case: refusals quote it as written.
  bool note(char name) {
    const std::size_t at = pos_++;
    int pitchClass = naturalOf(name);
    if (peek() == d::kSharp) {
      if (!hasSharp(pitchClass)) return refuse(at, filled(m::kSharp, {line_.substr(at, 1)}));
      ++pos_;
      ++pitchClass;
    } else if (peek() == d::kFlat) {
      if (!hasFlat(pitchClass)) return refuse(at, filled(m::kFlat, {line_.substr(at, 1)}));
      ++pos_;
      --pitchClass;
    }
    const std::string_view spelled = line_.substr(at, pos_ - at);
    std::uint64_t ticks = 0;
    if (!lengthChain(ticks)) return false;
    if (macro_.octave == kUnknownOctave) return refuse(at, filled(m::kNoOctave, {spelled}));
    const int pitch = macro_.octave * 12 + pitchClass;
    if (pitch > bounds_.note) {
      return refuse(at, filled(m::kOutOfRange, {m::kNote, decimal(pitch), "0", decimal(bounds_.note)}));
    }
    // "&" joins the next note of the same pitch, unless a "v" came between:
    // a velocity is only written where a note is struck.
    const auto start = static_cast<std::uint32_t>(macro_.time);
    const bool tied = macro_.tiePending && !macro_.velocityWritten && macro_.note && macro_.note->pitch == pitch &&
                      macro_.note->start + macro_.note->length == start;
    if (!advance(at, ticks)) return false;
    if (tied) {
      macro_.note->length += static_cast<std::uint32_t>(ticks);
    } else {
      endNote();
      macro_.note = HeardNote{.start = start,
                              .length = static_cast<std::uint32_t>(ticks),
                              .pitch = static_cast<std::uint8_t>(pitch),
                              .velocity = macro_.velocity,
                              .velocityWritten = macro_.velocityWritten};
      macro_.noteGate = macro_.gate;
      macro_.velocityWritten = false;
    }
    macro_.noteLast = true;
    return true;
  }

  bool rest() {
    const std::size_t at = pos_++;
    std::uint64_t ticks = 0;
    if (!lengthChain(ticks) || !advance(at, ticks)) return false;
    endNote();
    macro_.noteLast = false;
    return true;
  }

  // "l": changes nothing that sounds, so it stands between a note and its
  // tie as spaces do.
  bool defaultLength() {
    ++pos_;
    std::uint64_t ticks = 0;
    return length(ticks, macro_.lengthDivisor, macro_.lengthDots, line_.substr(pos_ - 1, 1), false);
  }

  bool tie() {
    if (!macro_.noteLast) return refuse(pos_, std::string(m::kTieAfterNoNote));
    if (macro_.tiePending) return refuse(pos_, std::string(m::kSecondTie));
    ++pos_;
    macro_.tiePending = true;
    return true;
  }

  bool octaveStep(bool up) {
    if (macro_.octave == kUnknownOctave) return refuse(pos_, filled(m::kOctaveStep, {line_.substr(pos_, 1)}));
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
    if (macro_.tiePending) tie = macro_.commandAfterTie ? TieRelation::kLaterAfterTie : TieRelation::kFirstAfterTie;
    macro_.commandAfterTie = macro_.tiePending;
    macro_.noteLast = false;
    listener_.command(channel_, index_,
                      MmlCommand{.time = static_cast<std::uint32_t>(macro_.time),
                                 .kind = kind,
                                 .tie = tie,
                                 .value = static_cast<std::int32_t>(value)});
  }

  // A command of `size` bytes and its number; a refusal quotes it as written.
  bool command(MmlCommandKind kind, std::size_t size, std::string_view name, std::int64_t low, std::int64_t high) {
    const std::string_view text = line_.substr(pos_, size);
    pos_ += size;
    std::int64_t value = 0;
    if (!number(value, text, name, low, high)) return false;
    heard(kind, value);
    return true;
  }

  static_assert(sizeof d::kVolume == 3 && sizeof d::kPan == 3 && d::kVolume[0] == d::kProgram[0] &&
                    d::kPan[0] == d::kProgram[0],
                "volume and pan are the program's mark and a letter");
  bool at() {
    const char second = pos_ + 1 < line_.size() ? folded(line_[pos_ + 1]) : '\0';
    if (second == d::kVolume[1]) return command(MmlCommandKind::kVolume, 2, m::kVolume, 0, bounds_.volume);
    if (second == d::kPan[1]) return command(MmlCommandKind::kPan, 2, m::kPan, -64, bounds_.pan);
    return command(MmlCommandKind::kProgram, 1, m::kProgram, 0, bounds_.program);
  }

  // "q n": later notes sound n eighths of their length.  It sounds as nothing
  // itself, but like any command it stands between a note and its tie.
  bool gate() {
    ++pos_;
    std::int64_t value = 0;
    if (!number(value, line_.substr(pos_ - 1, 1), m::kGate, 1, d::kWholeGate)) return false;
    macro_.gate = static_cast<int>(value);
    macro_.noteLast = false;
    return true;
  }

  // "[": a loop starts.  It changes nothing that sounds, so that the loop
  // plays as its text written out n times would.
  bool repeatStart() {
    if (depth_ == kMostRepeatDepth) {
      return refuse(pos_, filled(m::kLoopDepth, {decimal(kMostRepeatDepth), decimal(depth_ + 1)}));
    }
    repeats_[static_cast<std::size_t>(depth_++)] = Repeat{.open = pos_, .pass = 1};
    ++pos_;
    return true;
  }

  // "]n": back to the loop's start until it has played n times (twice
  // without n), then on past the count.  What is read again counts against
  // the document's bound.
  bool repeatEnd() {
    const std::size_t close = pos_++;
    if (depth_ == 0) return refuse(close, std::string(m::kLoopNotOpen));
    Repeat& repeat = repeats_[static_cast<std::size_t>(depth_ - 1)];
    const std::size_t body = repeat.open + 1;
    if (skipSpaces(line_, body) == close) return refuse(repeat.open, std::string(m::kLoopEmpty));
    std::int64_t count = d::kDefaultRepeats;
    if (isDigit(peek()) && !number(count, line_.substr(close, 1), m::kLoopCount, 1, kMostRepeats)) return false;
    if (repeat.pass == count) {
      --depth_;
      return true;
    }
    if (close - body > kMostRepeatedText - repeatedText_) {
      return refuse(close, filled(m::kRepeatedTooMuch, {decimal(kMostRepeatedText)}));
    }
    repeatedText_ += close - body;
    ++repeat.pass;
    pos_ = body;
    return true;
  }

  // "%6": the program prefix's second half, which sounds as nothing.
  bool prefixHalf(std::string_view text) {
    const std::size_t start = pos_++;
    if (!isDigit(peek())) return refuse(pos_, filled(m::kNumber, {text.substr(0, 1), foundByte(line_, pos_)}));
    digits();
    const std::string_view spelled = line_.substr(start, pos_ - start);
    if (spelled != text) return refuse(start, filled(m::kExpected, {text, quoted(spelled)}));
    macro_.noteLast = false;
    return true;
  }

  bool item() {
    const char c = line_[pos_];
    if (naturalOf(c) >= 0) return note(c);
    return byLetter(folded(c));
  }

  // Any command but a note, by its first letter, a capital folded to its
  // small letter.
  bool byLetter(char c) {
    std::int64_t value = 0;
    switch (c) {
      case d::kRest: return rest();
      case d::kTie: return tie();
      case d::kOctaveUp: return octaveStep(!reversed_);
      case d::kOctaveDown: return octaveStep(reversed_);
      case d::kDefaultLength: return defaultLength();
      case d::kJoin: return refuse(pos_, std::string(m::kJoinAfterNothing));
      case d::kOctave:
        ++pos_;
        if (!number(value, line_.substr(pos_ - 1, 1), m::kOctave, 0, bounds_.octave)) return false;
        macro_.octave = static_cast<int>(value);
        macro_.noteLast = false;
        return true;
      case d::kVelocity:
        ++pos_;
        if (!number(value, line_.substr(pos_ - 1, 1), m::kVelocity, 0, bounds_.velocity)) return false;
        macro_.velocity = static_cast<std::uint8_t>(value);
        macro_.velocityWritten = true;
        macro_.noteLast = false;
        return true;
      case d::kTempo[0]: return command(MmlCommandKind::kTempo, 1, m::kTempo, 3, 65535);
      case d::kBend[0]: return command(MmlCommandKind::kBend, 1, m::kBend, -bounds_.bend, bounds_.bend);
      case d::kProgram[0]: return at();
      case d::kGate: return gate();
      case d::kPrefixSecond[0]: return prefixHalf(d::kPrefixSecond);
      case d::kRepeatStart: return repeatStart();
      case d::kRepeatEnd: return repeatEnd();
      case d::kLoopMark:
        ++pos_;
        heard(MmlCommandKind::kLoop, 0);
        return true;
      default: break;
    }
    return refuse(pos_, filled(m::kUnknownCommand, {foundByte(line_, pos_)}));
  }

  std::string_view line_;
  std::size_t pos_;
  MacroState& macro_;
  int channel_;
  int index_;
  bool reversed_;
  const Bounds& bounds_;
  MmlListener& listener_;
  std::uint64_t& repeatedText_;  // the document's, so far
  std::uint64_t ticks_ = 0;
  Refusal refusal_;
  // The loops open on this line, innermost last: where each "[" stands, and
  // which time through it is being played.  Only the first depth_ are set:
  // a line without loops pays nothing for them.
  struct Repeat {
    std::size_t open;
    std::int64_t pass;
  };
  std::array<Repeat, kMostRepeatDepth> repeats_;
  int depth_ = 0;
};

// The first CR or LF in text, or npos.  Each is looked for with memchr, the
// CR only up to the LF, so that a long piece is scanned fast.
std::size_t lineEndIn(std::string_view text) {
  const std::size_t lf = text.find('\n');
  const std::size_t span = lf == std::string_view::npos ? text.size() : lf;
  const void* cr = std::memchr(text.data(), '\r', span);
  return cr == nullptr ? lf : static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
}

}  // namespace

struct MmlReader::Block {
  int channel = 0;
  std::array<MacroState, kMaxVoices> macros;

  // The play line that plays every macro defined, in letter order ("A;B;"):
  // what a refusal offers.
  [[nodiscard]] std::string playLine() const {
    std::string line;
    for (std::size_t index = 0; index < macros.size(); ++index) {
      if (!macros[index].defined) continue;
      line += d::kMacroLetters[index];
      line += d::kLineEnd;
    }
    return line;
  }
};

MmlReader::MmlReader(MmlListener& listener, MmlRange range) : listener_(listener), range_(range) {}
MmlReader::~MmlReader() = default;

// A line ends at LF, CR or CR LF; a CR at the end of one piece and an LF at
// the start of the next are one line end.
Status MmlReader::feed(std::string_view text) {
  while (!text.empty()) {
    if (afterCr_) {
      afterCr_ = false;
      if (text.front() == '\n') {
        text.remove_prefix(1);
        continue;
      }
    }
    const std::size_t end = lineEndIn(text);
    if (end == std::string_view::npos) {
      partLine_.append(text);
      return Done{};
    }
    Status status = Done{};
    if (partLine_.empty()) {
      status = line(text.substr(0, end));
    } else {
      partLine_.append(text.substr(0, end));
      status = line(partLine_);
      partLine_.clear();
    }
    if (!status) return status;
    afterCr_ = text[end] == '\r';
    text.remove_prefix(end + 1);
  }
  return Done{};
}

namespace {

// The program's line, and for other callers the words and where they stand.
Failure refusedAt(std::uint64_t lineNumber, std::size_t column, std::string_view what) {
  return Failure{filled(m::kAt, {decimal(static_cast<std::int64_t>(lineNumber)),
                                 decimal(static_cast<std::int64_t>(column)), what}),
                 Reason{.words = std::string(what), .line = lineNumber, .column = column}};
}

}  // namespace

Status MmlReader::finish() {
  if (!partLine_.empty()) {
    const std::string last = std::move(partLine_);
    partLine_.clear();
    if (auto status = line(last); !status) return status;
  }
  if (!directive_) return refusedAt(lineNumber_ + 1, 1, filled(m::kNoDirective, {m::kFoundDocumentEnd}));
  if (open_) return refusedAt(lineNumber_ + 1, 1, unclosedBlock(m::kFoundDocumentEnd));
  return Done{};
}

// Empty lines and comment lines stand anywhere; a line that starts with the
// header's text is a channel header, and must be one.
Status MmlReader::line(std::string_view text) {
  ++lineNumber_;
  const std::size_t start = skipSpaces(text, 0);
  const std::string_view rest = text.substr(start);
  const bool isHeader = rest.starts_with(kHeaderMark);
  if (!isHeader && restIsEmpty(text, start)) return Done{};
  if (!directive_) {
    if (!rest.starts_with(kDirective)) {
      return refusedAt(lineNumber_, start + 1, filled(m::kNoDirective, {foundWord(text, start)}));
    }
    return directiveLine(text, start + kDirective.size());
  }
  if (isHeader) return header(text, start);
  if (!open_) return refusedAt(lineNumber_, start + 1, filled(m::kOutsideBlock, {foundWord(text, start)}));
  if (rest.front() == d::kMacroMark) return macroLine(text, start);
  return playLine(text, start);
}

// "#MACRO{dynamic};", "#REV;" unless the octave signs are swapped, and
// perhaps the first channel header, which follows on this line when there is
// no "#REV;".
Status MmlReader::directiveLine(std::string_view text, std::size_t pos) {
  directive_ = true;
  pos = skipSpaces(text, pos);
  reversed_ = !text.substr(pos).starts_with(kReverse);
  if (!reversed_) pos = skipSpaces(text, pos + kReverse.size());
  listener_.documentStart(reversed_);
  if (text.substr(pos).starts_with(kHeaderMark)) return header(text, pos);
  if (restIsEmpty(text, pos)) return Done{};
  return refusedAt(lineNumber_, pos + 1, filled(m::kAfterDirective, {foundWord(text, pos)}));
}

// "//=== Channel N =====================", N from 1 to 16 and above the last;
// a comment may follow.
Status MmlReader::header(std::string_view text, std::size_t at) {
  if (open_) return refusedAt(lineNumber_, at + 1, unclosedBlock(m::kFoundHeader));
  const std::size_t numberAt = at + kHeaderStart.size();
  std::size_t pos = numberAt;
  std::int64_t channel = 0;
  const bool started = text.substr(at).starts_with(kHeaderStart);
  while (started && pos < text.size() && isDigit(text[pos])) {
    channel = std::min(channel * 10 + (text[pos++] - '0'), kNumberCeiling);
  }
  if (!started || pos == numberAt || text.substr(pos, kHeaderEnd.size()) != kHeaderEnd) {
    const std::size_t comment = text.find(kComment, at + kComment.size());
    return refusedAt(lineNumber_, at + 1, filled(m::kHeader, {foundText(text, at, comment, true)}));
  }
  if (channel < 1 || channel > kMidiChannels) {
    return refusedAt(lineNumber_, numberAt + 1,
                     filled(m::kOutOfRange, {m::kChannel, decimal(channel), "1", decimal(kMidiChannels)}));
  }
  if (channel <= lastChannel_) {
    return refusedAt(lineNumber_, numberAt + 1, filled(m::kChannelOrder, {decimal(lastChannel_), decimal(channel)}));
  }
  pos = skipSpaces(text, pos + kHeaderEnd.size());
  if (!restIsEmpty(text, pos)) {
    return refusedAt(lineNumber_, pos + 1, filled(m::kLineEnd, {m::kAfterHeader, foundWord(text, pos)}));
  }
  lastChannel_ = static_cast<int>(channel);
  open_ = std::make_unique<Block>();
  open_->channel = lastChannel_;
  listener_.blockStart(lastChannel_);
  return Done{};
}

// "#A= " defines a macro, "#A+= " extends it (spaces around the marks or
// none); the line's commands end with ";", and a comment may follow.
Status MmlReader::macroLine(std::string_view text, std::size_t start) {
  std::size_t pos = start + 1;
  const int index = pos < text.size() ? macroOf(text[pos]) : -1;
  bool first = false;
  bool marked = false;
  if (index >= 0) {
    pos = skipSpaces(text, pos + 1);
    first = text.substr(pos).starts_with(kFirstLine);
    marked = first || text.substr(pos).starts_with(kLaterLine);
    pos += first ? kFirstLine.size() : kLaterLine.size();
  }
  if (!marked) {
    return refusedAt(lineNumber_, start + 1, filled(m::kMacroHead, {foundWord(text, start)}));
  }
  MacroState& macro = open_->macros[static_cast<std::size_t>(index)];
  const std::string_view letter = d::kMacroLetters[static_cast<std::size_t>(index)];
  if (first && macro.defined)
    return refusedAt(lineNumber_, start + 1, filled(m::kDefinedTwice, {letter, letter, letter}));
  if (!first && !macro.defined)
    return refusedAt(lineNumber_, start + 1, filled(m::kNotDefined, {letter, letter, letter}));
  macro.defined = true;

  BodyReader body(text, pos, macro, open_->channel, index, reversed_,
                  range_ == MmlRange::kMidi ? kMidiBounds : kWriterBounds, listener_, repeatedText_);
  if (!body.read()) {
    const Refusal refusal = std::move(body).refusal();
    return refusedAt(lineNumber_, refusal.column, refusal.what);
  }
  if (const std::size_t after = skipSpaces(text, body.end()); !restIsEmpty(text, after)) {
    return refusedAt(lineNumber_, after + 1, filled(m::kLineEnd, {m::kAfterMacroLine, foundWord(text, after)}));
  }
  listener_.macroLine(open_->channel, index, text, static_cast<std::uint32_t>(body.ticks()));
  return Done{};
}

// The play line names macros of the block, each once, in any order, each
// followed by ";" ("A;B;", "B;A;"), spaces between its letters and marks or
// none.  A macro it leaves out is not played.
Status MmlReader::playLine(std::string_view text, std::size_t start) {
  const std::string expected = open_->playLine();
  if (expected.empty()) {
    return refusedAt(lineNumber_, start + 1, filled(m::kNoMacro, {decimal(open_->channel), foundWord(text, start)}));
  }
  std::array<bool, kMaxVoices> named{};
  bool letterNext = true;
  std::size_t contentEnd = start;
  for (std::size_t pos = start;; ++pos) {
    pos = skipSpaces(text, pos);
    const bool over = pos == text.size() || commentAt(text, pos);
    if (over && letterNext) break;  // the line is not empty: a macro was named
    const int index = over || !letterNext ? -1 : macroOf(text[pos]);
    if (over || (letterNext ? index < 0 : text[pos] != d::kLineEnd)) {
      const std::size_t comment = text.find(kComment, start);
      return refusedAt(lineNumber_, (over ? contentEnd : pos) + 1,
                       filled(m::kPlayLine, {expected, foundText(text, start, comment, true)}));
    }
    if (letterNext) {
      const auto slot = static_cast<std::size_t>(index);
      const std::string_view letter = d::kMacroLetters[slot];
      if (!open_->macros[slot].defined) {
        return refusedAt(lineNumber_, pos + 1, filled(m::kPlayUndefined, {decimal(open_->channel), letter}));
      }
      if (named[slot]) return refusedAt(lineNumber_, pos + 1, filled(m::kPlayTwice, {letter}));
      named[slot] = true;
    }
    letterNext = !letterNext;
    contentEnd = pos + 1;
  }
  const int channel = open_->channel;
  for (int index = 0; index < kMaxVoices; ++index) {
    MacroState& macro = open_->macros[static_cast<std::size_t>(index)];
    if (!macro.note) continue;
    macro.note->heldToEnd = macro.tiePending;
    applyGate(*macro.note, macro.noteGate);
    listener_.note(channel, index, *macro.note);
  }
  for (int index = 0; index < kMaxVoices; ++index) {
    const MacroState& macro = open_->macros[static_cast<std::size_t>(index)];
    if (!macro.defined) continue;
    if (named[static_cast<std::size_t>(index)]) {
      listener_.macroEnd(channel, index, static_cast<std::uint32_t>(macro.time));
    } else {
      listener_.macroLeftOut(channel, index);
    }
  }
  open_.reset();
  listener_.blockEnd(channel, text);
  return Done{};
}

// Why the open block cannot end here: it lacks its play line, or any macro.
std::string MmlReader::unclosedBlock(std::string_view found) const {
  const std::string expected = open_->playLine();
  const std::string channel = decimal(open_->channel);
  if (expected.empty()) return filled(m::kNoMacro, {channel, found});
  return filled(m::kNoPlayLine, {expected, channel, found});
}

Status readMml(std::string_view text, MmlListener& listener, MmlRange range) {
  MmlReader reader(listener, range);
  if (auto status = reader.feed(text); !status) return status;
  return reader.finish();
}

}  // namespace midimacro
