// The page's way into the converter, as a plain C interface for the
// JavaScript side: the bytes of a MIDI file and the command line's option
// words in, and out exactly what `midimacro` would print — the document with
// its final line end on standard output, or the one-line message on standard
// error — together with the figures of --report (what the document keeps of
// the song's notes too, heard back as it streams out), every note as the
// document plays it, for the page's table and piano roll, and the MIDI file
// that `midimacro --render` makes of the document.  The options go
// through the command line's own parser, so a box ticked on the page means
// what the letter means on the command line; the page makes its boxes from
// the same option table.
//
// Only the first keepBytes bytes of a document are kept; the rest is counted,
// so a small file that describes gigabytes of rests costs the page no more
// than that, and the page can still say how large the whole document is.
// Hearing and rendering take the whole document as it passes, before the
// cap, and keep none of its text: the figures and the file are the whole
// document's, at a cost that grows with its notes, not with its rests.
// The notes are listed only for songs of at most maxNotes notes, which keeps
// their 11 bytes a note bounded too.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "core/convert.h"
#include "core/messages.h"
#include "core/option_table.h"
#include "core/report.h"
#include "core/run_options.h"

namespace {

constexpr int kConverted = 1;
constexpr int kFailed = 0;

// The last result, kept until the next call so the page can copy it out.
std::string lastText;
// Bytes of the whole document, kept or not; counted in 64 bits because a
// document can be larger than the 32-bit address space.
std::uint64_t lastDocumentSize = 0;
std::string lastReport;  // JSON, see describeReport
midimacro::NoteSpans lastSpans;
std::vector<std::uint8_t> lastMidi;  // the rendered document; empty when it could not be rendered

// Set when an allocation failed because the heap may not grow further.  The
// conversion then aborts (the build has no exceptions); the page asks for
// this afterwards to tell a file too large for it from a fault.
bool outOfMemory = false;

[[noreturn]] void abortOutOfMemory() {
  outOfMemory = true;
  std::abort();
}

// Keeps the document's first bytes (the conversion passes no more than the
// cap), growing by doubling as a string does, but never past the cap.
class TextKeeper final : public midimacro::TextSink {
 public:
  TextKeeper(std::string& kept, std::size_t limit) : kept_(kept), limit_(limit) {}

  [[nodiscard]] midimacro::Status write(std::string_view bytes) override {
    if (kept_.size() + bytes.size() > kept_.capacity()) {
      kept_.reserve(std::min(limit_, std::max(kept_.size() + bytes.size(), 2 * kept_.capacity())));
    }
    kept_.append(bytes);
    return midimacro::Done{};
  }

 private:
  std::string& kept_;
  std::size_t limit_;
};

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  while (!text.empty()) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    const std::size_t end = text.find(' ', start);
    words.emplace_back(text.substr(start, end - start));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  }
  return words;
}

std::string_view withoutLineEnd(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

// A little JSON, enough for the page's tables: the texts are the option
// table's own, so only quotes, backslashes and control bytes need escaping.
class Json {
 public:
  Json& key(std::string_view name) {
    comma();
    quoted(name);
    text_ += ':';
    fresh_ = true;
    return *this;
  }
  Json& string(std::string_view value) {
    comma();
    quoted(value);
    return *this;
  }
  Json& number(std::uint64_t value) {
    comma();
    text_ += std::to_string(value);
    return *this;
  }
  // A number already written out, such as "0.8".
  Json& numberText(std::string_view digits) {
    comma();
    text_ += digits;
    return *this;
  }
  Json& boolean(bool value) {
    comma();
    text_ += value ? "true" : "false";
    return *this;
  }
  Json& open(char bracket) {
    comma();
    text_ += bracket;
    fresh_ = true;
    return *this;
  }
  Json& close(char bracket) {
    text_ += bracket;
    fresh_ = false;
    return *this;
  }
  std::string take() { return std::move(text_); }

 private:
  void quoted(std::string_view value) {
    text_ += '"';
    for (const char c : value) {
      if (c == '"' || c == '\\') {
        text_ += '\\';
        text_ += c;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        constexpr char kHex[] = "0123456789abcdef";
        text_ += "\\u00";
        text_ += kHex[(c >> 4) & 0xF];
        text_ += kHex[c & 0xF];
      } else {
        text_ += c;
      }
    }
    text_ += '"';
  }
  // A value after another in the same object or array needs a comma; the
  // first one, and the value right after a key, do not.
  void comma() {
    if (!fresh_) text_ += ',';
    fresh_ = false;
  }
  std::string text_;
  bool fresh_ = true;
};

std::string_view kindOf(midimacro::OptionAction action) {
  switch (action) {
    case midimacro::OptionAction::kQuantize: return "quantize";
    case midimacro::OptionAction::kVoices: return "voices";
    default: return "flag";
  }
}

// The conversion options of the option table, in its order, which is the
// order the page writes their words in.
std::string describeOptions() {
  Json json;
  json.open('[');
  for (const midimacro::OptionSpec& spec : midimacro::kOptionTable) {
    if (!spec.conversionOption()) continue;
    json.open('{');
    json.key("letter").string(spec.letter == '\0' ? std::string_view() : std::string_view(&spec.letter, 1));
    json.key("longName").string(spec.longName);
    json.key("argument").string(spec.argument);
    json.key("kind").string(kindOf(spec.action));
    json.key("help").string(spec.help);
    json.key("explanation").string(spec.explanation);
    if (spec.action == midimacro::OptionAction::kQuantize) {
      json.key("min").number(midimacro::kQuantizeMinimum).key("max").number(midimacro::kQuantizeMaximum);
    } else if (spec.action == midimacro::OptionAction::kVoices) {
      json.key("min").number(1).key("max").number(midimacro::kMaxVoices);
    }
    json.close('}');
  }
  json.close(']');
  return json.take();
}

// The figures of --report, and for each channel the letters of the macros
// its play line names; notesListed tells whether the notes were listed,
// unheard why the document could not be heard back (empty when it was),
// unrendered why it could not be rendered.
std::string describeReport(const midimacro::ConversionReport& report, bool notesListed, std::string_view unrendered) {
  Json json;
  json.open('{');
  json.key("unheard").string(report.unheard);
  json.key("unrendered").string(unrendered);
  json.key("bars").number(report.bars);
  json.key("tempoEvents").number(report.tempoEvents);
  json.key("tempoChannel").number(static_cast<std::uint64_t>(report.tempoChannel));
  json.key("tempoWritten").boolean(report.tempoWritten);
  json.key("endTime").number(report.endTime);
  json.key("notesListed").boolean(notesListed);
  if (report.smpte) {
    json.key("smpte").open('{');
    const std::uint32_t frames = report.smpte->framesPerSecond;
    json.key("framesPerSecond")
        .string(frames == 29 ? std::string(midimacro::messages::report::kDropFrameRate) : std::to_string(frames));
    json.key("ticksPerFrame").number(report.smpte->ticksPerFrame);
    json.key("ticksPerSecond").number(2 * midimacro::kResolution);
    json.close('}');
  }
  json.key("tempoRoundings").open('[');
  for (const midimacro::TempoRounding& rounding : report.tempoRoundings) {
    const std::string slower = midimacro::decimal(rounding.slowerTenths(), 10);
    json.open('{');
    json.key("bpm").string(midimacro::decimal(rounding.bpmHundredths(), 100));
    json.key("written").number(rounding.written);
    json.key("slowerPerCent").string(slower);
    json.key("offPerCentValue").numberText(slower);
    json.close('}');
  }
  json.close(']');
  // The grids -q may take, the notes each would move, and the coarsest that
  // moves at most 1 % (absent when none does): the page's quantize advice.
  json.key("grid").open('{');
  json.key("notes").number(report.grid.notes);
  if (const std::optional<std::uint32_t> fits = report.grid.fits()) json.key("fits").number(*fits);
  json.key("grids").open('[');
  for (std::size_t g = 0; g < midimacro::kReportGrids.size(); ++g) {
    json.open('{').key("q").number(midimacro::kReportGrids[g]).key("moved").number(report.grid.moved[g]).close('}');
  }
  json.close(']').close('}');
  json.key("channels").open('[');
  for (const midimacro::ChannelReport& c : report.channels) {
    std::string letters;
    for (int macro = 0; macro < midimacro::kMaxVoices; ++macro) {
      if (((c.macroBits >> macro) & 1U) != 0) letters += static_cast<char>('A' + macro);
    }
    json.open('{');
    json.key("channel").number(static_cast<std::uint64_t>(c.channel));
    json.key("notes").number(c.notes).key("macros").number(c.macros).key("letters").string(letters);
    json.key("stolen").number(c.stolen).key("shared").number(c.shared);
    json.key("restruck").number(c.restruck).key("lengthened").number(c.lengthened);
    const midimacro::ChannelFidelity& f = c.fidelity;
    json.key("heard").open('{');
    json.key("notes").number(f.notes).key("kept").number(f.kept);
    json.key("perCent").string(midimacro::perCent(f.kept, f.notes));
    json.key("moved").number(f.moved).key("cutShort").number(f.cutShort).key("lost").number(f.lost);
    json.close('}');
    json.close('}');
  }
  json.close(']').close('}');
  return json.take();
}

void forget() {
  lastText = std::string();  // the previous result's memory goes back before a new one grows
  lastReport = std::string();
  lastSpans = midimacro::NoteSpans();
  lastMidi = std::vector<std::uint8_t>();
  lastDocumentSize = 0;
}

}  // namespace

extern "C" {

// The conversion options of the option table as a JSON array.
EMSCRIPTEN_KEEPALIVE const char* midimacro_options() {
  static const std::string options = describeOptions();
  return options.c_str();
}

// data is a buffer from malloc, which this call frees once the song is read,
// as the command line lets go of the file's bytes.  optionWords are the
// options as typed after `midimacro`, such as "-v -b -q 16 --voices 4".
// Returns 1 when the text holds the document (its first keepBytes bytes), 0
// when it holds the message.
EMSCRIPTEN_KEEPALIVE int midimacro_convert(std::uint8_t* data, std::size_t size, const char* optionWords,
                                           std::size_t keepBytes, double maxNotes) {
  forget();
  outOfMemory = false;
  std::set_new_handler(abortOutOfMemory);
  std::vector<std::string> words = splitWords(optionWords);
  words.insert(words.begin(), "midimacro");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const auto commandLine = midimacro::parseCommandLine(static_cast<int>(words.size()), argv.data());
  if (!commandLine) {
    std::free(data);
    lastText = withoutLineEnd(commandLine.error());
    lastDocumentSize = lastText.size();
    return kFailed;
  }
  const midimacro::RunOptions& options = commandLine.value().options;

  // As the command line's --report and --render, in one conversion: the
  // document is heard and rendered whole as it streams past, and only its
  // first keepBytes are kept.
  // The file's bytes move into the vector that the conversion lets go of once
  // the song is read; the copy costs less than the split that follows.
  std::vector<std::uint8_t> file(data, data + size);
  std::free(data);
  TextKeeper kept(lastText, keepBytes);
  auto conversion = midimacro::convert(std::move(file), options,
                                       midimacro::Wanted{.document = &kept,
                                                         .documentCap = keepBytes,
                                                         .hear = true,
                                                         .render = true,
                                                         .noteSpansUpTo = static_cast<std::uint64_t>(maxNotes)});
  if (!conversion) {
    lastText = conversion.error();
    lastDocumentSize = lastText.size();
    return kFailed;
  }
  lastDocumentSize = conversion.value().documentBytes;
  const auto& midi = *conversion.value().rendered;
  std::string unrendered;
  if (midi) {
    lastMidi = midi.value();
  } else {
    unrendered = midi.error();
  }
  const bool listed = conversion.value().noteSpans.has_value();
  if (listed) lastSpans = std::move(*conversion.value().noteSpans);
  lastReport = describeReport(conversion.value().report, listed, unrendered);
  return kConverted;
}

EMSCRIPTEN_KEEPALIVE const char* midimacro_text() { return lastText.data(); }

EMSCRIPTEN_KEEPALIVE std::size_t midimacro_text_size() { return lastText.size(); }

// The last conversion's figures as a JSON object; empty after a failure.
EMSCRIPTEN_KEEPALIVE const char* midimacro_report() { return lastReport.c_str(); }

// The MIDI file that `midimacro --render` makes of the last document.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* midimacro_midi() { return lastMidi.data(); }

EMSCRIPTEN_KEEPALIVE std::size_t midimacro_midi_size() { return lastMidi.size(); }

EMSCRIPTEN_KEEPALIVE std::size_t midimacro_note_count() { return lastSpans.size(); }

// One column of the notes: 0 start, 1 end (uint32 each, in the document's
// ticks), 2 pitch, 3 channel (0 to 15), 4 macro (0 to 25), 5 why it ended
// (a byte each, NoteEnd).
EMSCRIPTEN_KEEPALIVE const void* midimacro_note_column(int column) {
  switch (column) {
    case 0: return lastSpans.start.data();
    case 1: return lastSpans.end.data();
    case 2: return lastSpans.pitch.data();
    case 3: return lastSpans.channel.data();
    case 4: return lastSpans.macro.data();
    default: return lastSpans.ending.data();
  }
}

// Lets the last result go once the page has copied it out.
EMSCRIPTEN_KEEPALIVE void midimacro_release() { forget(); }

// 1 when the last conversion ended because memory ran out.
EMSCRIPTEN_KEEPALIVE int midimacro_out_of_memory() { return outOfMemory ? 1 : 0; }

// A double holds every size up to 2^53 exactly, and JavaScript reads it as a number.
EMSCRIPTEN_KEEPALIVE double midimacro_document_size() { return static_cast<double>(lastDocumentSize); }

}  // extern "C"
