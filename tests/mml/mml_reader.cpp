#include "tests/mml/mml_reader.h"

#include <array>
#include <optional>
#include <utility>

namespace midimacro::test {
namespace {

constexpr std::string_view kDirective = "#MACRO{dynamic};";
constexpr std::string_view kReverseDirective = "#REV;\n";
constexpr std::string_view kHeaderStart = "//=== Channel ";
constexpr std::string_view kHeaderEnd = " =====================";
constexpr std::uint32_t kWholeNote = 1920;
constexpr int kUnknownOctave = -1;

// What a compiler keeps while it reads one macro, from line to line.
struct MacroState {
  ReadMacro macro;
  int octave = kUnknownOctave;
  bool tiePending = false;  // "&" seen, no note or rest since
  bool lastWasNote = false;  // the last note or rest was a note
};

// Reads one macro body; every method returns false after setting error.
class BodyReader {
 public:
  BodyReader(std::string_view body, MacroState& state, bool reversedOctaves)
      : body_(body), state_(state), reversed_(reversedOctaves) {}

  // The ticks of the notes and rests of the body, or nothing on an error.
  std::optional<std::uint32_t> read() {
    while (pos_ < body_.size()) {
      if (!readItem()) return std::nullopt;
    }
    return ticks_;
  }

  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  bool fail(std::string_view what) {
    error_ = std::string(what) + " at column " + std::to_string(pos_) + " of \"" + std::string(body_) + "\"";
    return false;
  }

  [[nodiscard]] char peek() const { return pos_ < body_.size() ? body_[pos_] : '\0'; }

  bool literal(std::string_view text) {
    if (body_.substr(pos_, text.size()) != text) return fail("expected \"" + std::string(text) + "\"");
    pos_ += text.size();
    return true;
  }

  bool number(long& value, bool signedNumber, long low, long high) {
    const bool negative = signedNumber && peek() == '-';
    if (negative) ++pos_;
    if (peek() < '0' || peek() > '9') return fail("expected a number");
    value = 0;
    while (peek() >= '0' && peek() <= '9' && value < 100000) value = value * 10 + (body_[pos_++] - '0');
    if (negative) value = -value;
    if (value < low || value > high) return fail("number " + std::to_string(value) + " out of range");
    return true;
  }

  // One length: a divisor of the whole note and up to two dots.
  bool length(std::uint32_t& ticks) {
    long divisor = 0;
    if (!number(divisor, false, 1, kWholeNote)) return false;
    if (kWholeNote % static_cast<std::uint32_t>(divisor) != 0) return fail("length that is no whole number of ticks");
    const std::uint32_t plain = kWholeNote / static_cast<std::uint32_t>(divisor);
    ticks = plain;
    int dots = 0;
    for (; peek() == '.'; ++pos_) ++dots;
    if (dots > 2 || (dots >= 1 && plain % 2 != 0) || (dots == 2 && plain % 4 != 0)) return fail("bad dots");
    if (dots >= 1) ticks += plain / 2;
    if (dots == 2) ticks += plain / 4;
    return true;
  }

  bool lengthChain(std::uint32_t& ticks) {
    ticks = 0;
    for (;;) {
      std::uint32_t one = 0;
      if (!length(one)) return false;
      ticks += one;
      if (peek() != '^') return true;
      ++pos_;
    }
  }

  bool note(int pitchClass) {
    std::uint32_t ticks = 0;
    if (!lengthChain(ticks)) return false;
    if (state_.octave == kUnknownOctave) return fail("note before any octave");
    const int pitch = state_.octave * 12 + pitchClass;
    if (pitch > 255) return fail("pitch above 255");  // note bytes are taken as they come
    ReadMacro& macro = state_.macro;
    const bool tied = state_.tiePending && !macro.notes.empty() && macro.notes.back().pitch == pitch &&
                      macro.notes.back().start + macro.notes.back().length == macro.endTime;
    if (tied) {
      macro.notes.back().length += ticks;
    } else {
      macro.notes.push_back({pitch, macro.endTime, ticks});
    }
    advance(ticks, true);
    return true;
  }

  bool rest() {
    std::uint32_t ticks = 0;
    if (!lengthChain(ticks)) return false;
    advance(ticks, false);
    return true;
  }

  void advance(std::uint32_t ticks, bool isNote) {
    state_.macro.endTime += ticks;
    ticks_ += ticks;
    state_.tiePending = false;
    state_.lastWasNote = isNote;
  }

  bool octaveStep(bool up) {
    if (state_.octave == kUnknownOctave) return fail("octave step from an unknown octave");
    state_.octave += up ? 1 : -1;
    if (state_.octave < 0 || state_.octave > 21) return fail("octave out of range");
    return true;
  }

  bool readItem() {
    static constexpr std::string_view kNames = "c d ef g a b";
    const char c = body_[pos_];
    long value = 0;
    if (const auto at = kNames.find(c); c != ' ' && at != std::string_view::npos) {
      ++pos_;
      int pitchClass = static_cast<int>(at);
      if (peek() == '+') {
        if (c == 'e' || c == 'b') return fail("sharp of e or b");
        ++pos_;
        ++pitchClass;
      }
      return note(pitchClass);
    }
    switch (c) {
      case 'r': ++pos_; return rest();
      case '&':
        if (!state_.lastWasNote) return fail("tie after no note");
        if (state_.tiePending) return fail("second tie");
        ++pos_;
        state_.tiePending = true;
        return true;
      case 'o':
        ++pos_;
        // Note numbers are data bytes taken as they come, up to 255: octave 21.
        if (!number(value, false, 0, 21)) return false;
        state_.octave = static_cast<int>(value);
        return true;
      case '>': ++pos_; return octaveStep(!reversed_);
      case '<': ++pos_; return octaveStep(reversed_);
      case 'q': return literal("q8%6");
      case 'v': ++pos_; return number(value, false, 0, 31);  // velocity bytes up to 255
      case 't':
        ++pos_;
        if (!number(value, false, 0, 65535)) return false;
        state_.macro.tempos.push_back(static_cast<std::uint32_t>(value));
        return true;
      case 'k': ++pos_; return number(value, true, -32768, 32767);
      case ' ': return literal(" $ ");
      case '@':
        ++pos_;
        // Controller and program bytes past 127 are written as they come.
        if (peek() == 'v') {
          ++pos_;
          return number(value, false, 0, 255);
        }
        if (peek() == 'p') {
          ++pos_;
          return number(value, true, -64, 191);
        }
        return number(value, false, 0, 255);
      default: return fail("unknown text");
    }
  }

  std::string_view body_;
  std::size_t pos_ = 0;
  MacroState& state_;
  bool reversed_;
  std::uint32_t ticks_ = 0;
  std::string error_;
};

// The block being read: its macros by letter until its play line closes it.
struct OpenBlock {
  ReadBlock block;
  std::array<std::optional<MacroState>, 26> macros;
  std::vector<char> letters;  // in the order of their first lines
};

class DocumentReader {
 public:
  explicit DocumentReader(bool reversedOctaves) { result_.document.reversedOctaves = reversedOctaves; }

  bool line(std::string_view text) {
    line_ = text;
    if (text.starts_with(kHeaderStart)) return header(text.substr(kHeaderStart.size()));
    if (!open_) return fail("text outside a channel block");
    if (text.starts_with("#")) return macroLine(text);
    return playLine(text);
  }

  ReadResult finish() {
    if (open_ && result_.ok()) fail("channel block without a play line");
    return std::move(result_);
  }

  bool fail(std::string what) {
    if (result_.ok()) result_.error = what + " in line \"" + std::string(line_) + "\"";
    return false;
  }

 private:
  bool header(std::string_view rest) {
    if (open_) return fail("channel block without a play line");
    int channel = 0;
    std::size_t pos = 0;
    while (pos < rest.size() && rest[pos] >= '0' && rest[pos] <= '9' && channel < 1000) {
      channel = channel * 10 + (rest[pos++] - '0');
    }
    if (pos == 0 || rest.substr(pos) != kHeaderEnd) return fail("malformed channel header");
    open_.emplace();
    open_->block.channel = channel;
    return true;
  }

  bool macroLine(std::string_view text) {
    if (text.size() < 2 || text[1] < 'A' || text[1] > 'Z') return fail("macro line without a letter");
    const char letter = text[1];
    std::string_view rest = text.substr(2);
    const bool first = rest.starts_with("= ");
    if (!first && !rest.starts_with("+= ")) return fail("macro line without \"= \" or \"+= \"");
    rest.remove_prefix(first ? 2 : 3);
    if (!rest.ends_with(';')) return fail("macro line without a closing \";\"");
    const std::string_view body = rest.substr(0, rest.size() - 1);
    if (body.find(';') != std::string_view::npos) return fail("\";\" inside a macro line");

    auto& slot = open_->macros[static_cast<std::size_t>(letter - 'A')];
    if (first == slot.has_value()) return fail(first ? "macro defined twice" : "macro extended before defined");
    if (first) {
      slot.emplace();
      slot->macro.letter = letter;
      open_->letters.push_back(letter);
    }
    BodyReader reader(body, *slot, result_.document.reversedOctaves);
    const auto ticks = reader.read();
    if (!ticks) return fail(reader.error());
    slot->macro.lines.push_back({std::string(text), *ticks});
    open_->block.lineLetters.push_back(letter);
    return true;
  }

  bool playLine(std::string_view text) {
    if (text.empty() || text.size() % 2 != 0) return fail("malformed play line");
    for (std::size_t i = 0; i < text.size(); i += 2) {
      if (text[i] < 'A' || text[i] > 'Z' || text[i + 1] != ';') return fail("malformed play line");
    }
    ReadBlock block = std::move(open_->block);
    block.playLine = std::string(text);
    for (const char letter : open_->letters) {
      block.macros.push_back(std::move(open_->macros[static_cast<std::size_t>(letter - 'A')]->macro));
    }
    result_.document.blocks.push_back(std::move(block));
    open_.reset();
    return true;
  }

  ReadResult result_;
  std::optional<OpenBlock> open_;
  std::string_view line_;
};

}  // namespace

ReadResult readMmlDocument(std::string_view text) {
  if (!text.starts_with(kDirective)) return {{}, "document without \"#MACRO{dynamic};\""};
  text.remove_prefix(kDirective.size());
  const bool reversed = !text.starts_with(kReverseDirective);
  if (!reversed) text.remove_prefix(kReverseDirective.size());

  DocumentReader reader(reversed);
  if (!text.empty() && !text.ends_with('\n')) {
    reader.fail("document without a final line end");
    return reader.finish();
  }
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (!reader.line(text.substr(0, end))) break;
    text.remove_prefix(end + 1);
  }
  return reader.finish();
}

}  // namespace midimacro::test
