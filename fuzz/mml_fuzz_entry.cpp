#include "fuzz/mml_fuzz_entry.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/convert.h"
#include "mml/dialect.h"
#include "render/renderer.h"
#include "tests/mml/mml_reader.h"
#include "tests/render/round_trip_checks.h"

namespace midimacro::fuzz {
namespace {

constexpr std::string_view kRefusalStart = "MML line ";
constexpr std::string_view kRefusalColumn = ", column ";

// Keeps the document up to the cap and refuses the rest.
class KeptText final : public TextSink {
 public:
  [[nodiscard]] Status write(std::string_view bytes) override {
    over = over || bytes.size() > kMmlOutputCap - text.size();
    if (over) return Failure{"past the MML fuzz target's output cap"};
    text.append(bytes);
    return Done{};
  }
  std::string text;
  bool over = false;
};

void check(bool holds, const char* rule, const std::string& detail = {}) {
  if (holds) return;
  std::fprintf(stderr, "MML fuzz rule broken: %s%s%s\n", rule, detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

// The renderer fed in pieces of one to seven bytes, in turn.
Expected<std::vector<std::uint8_t>> renderInPieces(std::string_view text) {
  MmlRenderer renderer;
  std::size_t size = 1;
  for (std::size_t at = 0; at < text.size(); at += size, size = size % 7 + 1) {
    if (Status fed = renderer.feed(text.substr(at, size)); !fed) return Failure{fed.error()};
  }
  return renderer.finish();
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view trimmedLeft(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  return text;
}

// The sharps that have a flat name: the key above's letter and "-".
std::string_view flatOf(std::string_view sharp) {
  static constexpr std::string_view kPairs[][2] = {
      {"c+", "d-"}, {"d+", "e-"}, {"f+", "g-"}, {"g+", "a-"}, {"a+", "b-"}};
  for (const auto& pair : kPairs) {
    if (pair[0] == sharp) return pair[1];
  }
  return sharp;
}

// Respells the commands of one macro line, up to its ";".  The default
// lengths are the macro's as the document has them and as the respelling
// has them, each a length's text ("4", "8.").  Inside a loop a note's length
// may come from an "l" of the time through before, so there the lengths and
// "l" stay as the text has them, the respelling's default made the
// document's first.
class BodyRespeller {
 public:
  BodyRespeller(const Respelling& how, std::string& given, std::string& written)
      : how_(how), given_(given), written_(written) {}

  std::string respell(std::string_view body) {
    body_ = body;
    for (at_ = 0; at_ < body_.size();) {
      const char c = lower(body_[at_]);
      if (isSpace(c)) {
        ++at_;
      } else if ((c >= 'a' && c <= 'g') || c == dialect::kRest) {
        noteOrRest();
      } else if (c == dialect::kDefaultLength) {
        ++at_;
        given_ = lengthText();  // outside loops the respelling keeps its own default lengths
        if (depth_ > 0) {
          put(std::string(1, dialect::kDefaultLength) + given_);
          written_ = given_;
        }
      } else if (c == dialect::kRepeatStart) {
        ++at_;
        if (depth_++ == 0 && written_ != given_) {
          put(std::string(1, dialect::kDefaultLength) + given_);
          written_ = given_;
        }
        put(std::string(1, c));
      } else if (c == dialect::kJoin) {
        ++at_;
        put(std::string(1, c) + lengthText());
      } else {
        const std::size_t start = at_++;
        if (c == dialect::kProgram[0] && at_ < body_.size() && (lower(body_[at_]) == 'v' || lower(body_[at_]) == 'p')) {
          ++at_;
        }
        if (at_ < body_.size() && body_[at_] == '-') ++at_;
        while (at_ < body_.size() && isDigit(body_[at_])) ++at_;
        if (c == dialect::kRepeatEnd) --depth_;
        put(body_.substr(start, at_ - start));
      }
    }
    return std::move(out_);
  }

 private:
  std::string lengthText() {
    const std::size_t start = at_;
    while (at_ < body_.size() && isDigit(body_[at_])) ++at_;
    while (at_ < body_.size() && body_[at_] == dialect::kDot) ++at_;
    return std::string(body_.substr(start, at_ - start));
  }

  void noteOrRest() {
    const std::size_t start = at_++;
    if (lower(body_[start]) != dialect::kRest && at_ < body_.size() &&
        (body_[at_] == dialect::kSharp || body_[at_] == dialect::kFlat)) {
      ++at_;
    }
    std::string name(body_.substr(start, at_ - start));
    for (char& c : name) c = lower(c);
    if (how_.flats) name = flatOf(name);
    std::string length = lengthText();
    if (depth_ > 0) {
      put(name + length);
      return;
    }
    if (length.empty() || !isDigit(length.front())) length = given_ + length;  // dots add to the default's
    if (!how_.defaultLengths) {
      put(name + length);
    } else if (length == written_) {
      put(name);
    } else if (++changes_ % 2 == 0) {
      put(name + length);  // every other change stays written out
    } else {
      put(std::string(1, dialect::kDefaultLength) + length);
      put(name);
      written_ = length;
    }
  }

  void put(std::string_view command) {
    if (!out_.empty()) out_.append(how_.space);
    for (const char c : command) out_.push_back(how_.upperCase ? upper(c) : c);
  }

  const Respelling& how_;
  std::string& given_;
  std::string& written_;
  std::string_view body_;
  std::size_t at_ = 0;
  std::string out_;
  int changes_ = 0;
  int depth_ = 0;  // loops open
};

// One line of the respelled document: a macro line's body apart, so that a
// bar line may take in the next one of its macro.
struct RespelledLine {
  std::string head;  // all before the body, the comment lines before it too
  std::string body;
  std::string tail;  // all after the body, its line end too
  int macro = -1;    // of a macro line
  bool later = false;
  bool blockEdge = false;  // a channel header or a play line
  bool dropped = false;
};

// Each bar line whose next line of its macro in the block reads the same
// takes it in as a loop played twice.
void loopRepeatedBars(std::vector<RespelledLine>& lines, std::string_view space) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    RespelledLine& line = lines[i];
    if (line.macro < 0 || line.dropped || line.body.empty()) continue;
    std::size_t next = i + 1;
    while (next < lines.size() && !lines[next].blockEdge && lines[next].macro != line.macro) ++next;
    if (next == lines.size() || lines[next].macro != line.macro || !lines[next].later ||
        lines[next].body != line.body) {
      continue;
    }
    line.body = std::string(1, dialect::kRepeatStart).append(space).append(line.body).append(space) + "]2";
    lines[next].dropped = true;
  }
}

}  // namespace

std::string respelled(std::string_view document, const Respelling& how) {
  const std::string firstLength = std::to_string(dialect::kFirstDefaultLength);
  std::array<std::string, kMaxVoices> given;    // each macro's default length, as the document has it
  std::array<std::string, kMaxVoices> written;  // and as the respelling has it
  const std::string_view space = how.space;
  const bool loopsBars = how.repeatedBars && document.find(dialect::kRepeatStart) == std::string_view::npos;
  std::vector<RespelledLine> lines;
  bool directive = false;
  while (!document.empty()) {
    const std::size_t end = document.find_first_of("\r\n");
    const bool lineEnd = end != std::string_view::npos;
    const std::string_view line = document.substr(0, end);
    std::size_t next = lineEnd ? end + 1 : document.size();
    if (lineEnd && document[end] == '\r' && next < document.size() && document[next] == '\n') ++next;
    document.remove_prefix(next);

    RespelledLine& out = lines.emplace_back();
    std::string& text = out.head;
    if (how.comments) text.append(how.lineEnd).append(space).append("// respelled").append(how.lineEnd);
    const std::string_view rest = trimmedLeft(line);
    const std::size_t comment = rest.find(dialect::kComment);
    text.append(space);
    if (!directive && rest.starts_with(dialect::kDirective)) {
      directive = true;
      text.append(dialect::kDirective).append(space);
      text.append(trimmedLeft(rest.substr(std::string_view(dialect::kDirective).size())));
    } else if (directive && rest.starts_with(dialect::kMacroMark)) {
      const auto macro = static_cast<std::size_t>(dialect::macroOfLetter(rest[1]));
      std::string_view marked = trimmedLeft(rest.substr(2));
      const bool first = marked.starts_with('=');
      marked.remove_prefix(first ? 1 : 2);
      if (first) given[macro] = written[macro] = firstLength;
      const std::size_t close = marked.find(dialect::kLineEnd);
      BodyRespeller body(how, given[macro], written[macro]);
      text.append(rest.substr(0, 2)).append(space).append(first ? "=" : "+=").append(space);
      out.body = body.respell(marked.substr(0, close));
      out.tail.append(space).append(marked.substr(close));
      out.macro = static_cast<int>(macro);
      out.later = !first;
    } else if (directive && comment != 0) {  // a play line: letters and marks, perhaps a comment
      out.blockEdge = !rest.empty();
      for (const char c : rest.substr(0, comment)) {
        if (isSpace(c)) continue;
        text.push_back(c);
        text.append(space);
      }
      if (comment != std::string_view::npos) text.append(rest.substr(comment));
    } else {
      out.blockEdge = rest.starts_with(dialect::kHeaderStart);
      text.append(rest);  // empty, a comment, a channel header
    }
    if (how.comments) out.tail.append(space).append("// respelled");
    if (lineEnd) out.tail.append(how.lineEnd);
  }
  if (loopsBars) loopRepeatedBars(lines, space);
  std::string out;
  for (const RespelledLine& line : lines) {
    if (!line.dropped) out.append(line.head).append(line.body).append(line.tail);
  }
  return out;
}

MmlFuzzOutcome runMmlFuzzInput(Bytes data) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  MmlFuzzOutcome outcome;
  const auto whole = renderMml(text);
  const auto pieces = renderInPieces(text);
  check(whole.ok() == pieces.ok(), "pieces are rendered or refused as the whole text is");
  if (!whole) {
    const std::string& refusal = whole.error();
    check(pieces.error() == refusal, "pieces are refused with the whole text's line", pieces.error());
    check(refusal.starts_with(kRefusalStart) && refusal.find(kRefusalColumn) != std::string::npos &&
              refusal.find('\n') == std::string::npos,
          "a refusal is one line that names a line and a column", refusal);
    return outcome;
  }
  check(pieces.value() == whole.value(), "pieces render the whole text's file");
  outcome.rendered = true;

  // Written as musicians write by hand, it plays the same: the first
  // respelling fed in pieces, so that a CR LF is split between them too.
  for (const Respelling& how : kRespellings) {
    const std::string spelled = respelled(text, how);
    const auto again = &how == &kRespellings[0] ? renderInPieces(spelled) : renderMml(spelled);
    check(again.ok(), "a respelled document renders", again.ok() ? std::string() : again.error());
    check(again.value() == whole.value(), "a respelled document renders the document's file");
  }
  outcome.respelled = true;

  const test::ReadResult document = test::readMmlDocument(text);
  check(document.ok(), "a document the renderer takes reads back", document.error);
  check(test::renderedPlaysDocument(whole.value(), document.document).empty(), "every track plays its macro",
        test::renderedPlaysDocument(whole.value(), document.document));

  // Converted again so as to write all that the file can show: velocities,
  // bends, volume and pan, and the octave signs the document used.  A velocity
  // that the text leaves out can tie two strikes of a pitch into one note.
  const RunOptions showEverything{.enableVelocity = true,
                                  .enableLevelChange = true,
                                  .enablePitchBend = true,
                                  .enablePanpot = true,
                                  .reverseOctaveShift = document.document.reversedOctaves};
  KeptText again;
  const auto convertedAgain = convert(whole.value(), showEverything, Wanted{.document = &again});
  check(convertedAgain.ok(), "the rendered file reads as a song");
  if (again.over) return outcome;  // only the cap refuses, and then nothing is compared
  // The writer's own text, without the line end that comes after it.
  const test::ReadResult converted = test::readMmlDocument(again.text.substr(0, again.text.size() - 1));
  check(converted.ok(), "the rendered file's document reads back", converted.error);
  test::ChannelCount channels;
  const std::string notes = test::sameNotes(document.document, converted.document, channels);
  check(notes.empty(), "converted again, the rendered file plays the document's notes", notes);
  outcome.convertedBack = true;
  return outcome;
}

}  // namespace midimacro::fuzz
