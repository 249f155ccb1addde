// The page's way into the converter, as a plain C interface for the
// JavaScript side, on the installed library's header alone: the bytes of a
// MIDI file and the command line's option words in, and out exactly what
// `midimacro` would print — the document with its final line end on standard
// output, or the one-line message on standard error — together with the
// figures of --report (what the document keeps of the song's notes too, heard
// back as it streams out) as the library's JSON report with the page's
// fields, every note as the document plays it, for the page's table and
// piano roll, and the MIDI file that `midimacro --render` makes of the
// document.  The option words are read by the option table, so a box ticked
// on the page means what the letter means on the command line; the page
// makes its boxes from the same table.
//
// Each conversion hands back a result of its own, which the page reads and
// then frees; nothing of it stays behind between calls.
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

#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "midimacro/midimacro.h"

namespace {

namespace api = midimacro::api;

// Set when an allocation failed because the heap may not grow further.  The
// conversion then aborts (the build has no exceptions); the page asks for
// this afterwards to tell a file too large for it from a fault.  It is the
// module's state, not a result: after an abort nothing else is read.
bool outOfMemory = false;

[[noreturn]] void abortOutOfMemory() {
  outOfMemory = true;
  std::abort();
}

// One conversion's result, held by the page until midimacro_free.
struct Outcome {
  bool converted = false;
  std::string text;  // the document's first bytes, or the message without its line end
  // Bytes of the whole document, kept or not; counted in 64 bits because a
  // document can be larger than the 32-bit address space.
  std::uint64_t documentSize = 0;
  std::string report;              // the JSON report with the page's fields
  api::NoteSpans notes;            // empty unless the report says they were listed
  std::vector<std::uint8_t> midi;  // the rendered document; empty when it could not be rendered
};

const api::OptionInfo* optionNamed(std::string_view word) {
  for (const api::OptionInfo& info : api::optionTable()) {
    if (word.starts_with("--") ? word.substr(2) == info.longName && !info.longName.empty()
                               : word.size() == 2 && word[0] == '-' && word[1] == info.letter && info.letter != '\0') {
      return &info;
    }
  }
  return nullptr;
}

// A count as the page writes it; a value past an int's range stays past the
// option's bounds, so that the check refuses it as the program does.
int countOf(std::string_view digits) {
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error == std::errc::result_out_of_range) return digits.starts_with('-') ? INT_MIN : INT_MAX;
  if (error != std::errc() || end != digits.data() + digits.size()) std::abort();  // the page writes numbers only
  return value;
}

// The page's option words ("-v -b -q 16 --voices 4"), each a letter or a
// long name of the option table and a count's value after it, into options;
// the refusal of a value out of bounds is the program's line.
std::optional<api::Error> readOptions(std::string_view words, api::Options& options) {
  std::vector<std::string_view> split;
  while (!words.empty()) {
    const std::size_t start = words.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    const std::size_t end = words.find(' ', start);
    split.push_back(words.substr(start, end - start));
    words.remove_prefix(end == std::string_view::npos ? words.size() : end);
  }
  for (std::size_t i = 0; i < split.size(); ++i) {
    const api::OptionInfo* info = optionNamed(split[i]);
    if (info == nullptr) std::abort();  // the page writes the table's words only
    if (info->kind == api::OptionInfo::Kind::kFlag) {
      (void)api::setFlag(options, info->keyword, !info->flagDefault);
      continue;
    }
    if (++i == split.size()) std::abort();
    (void)api::setCount(options, info->keyword, countOf(split[i]));
  }
  return api::checkOptions(options);
}

std::string_view withoutLineEnd(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

const api::OptionInfo& optionAt(int index) { return api::optionTable()[static_cast<std::size_t>(index)]; }

std::string_view optionText(int index, int field) {
  const api::OptionInfo& info = optionAt(index);
  switch (field) {
    case 0: return info.letter == '\0' ? std::string_view() : std::string_view(&info.letter, 1);
    case 1: return info.longName;
    case 2: return info.keyword;
    case 3: return info.help;
    default: return info.explanation;
  }
}

}  // namespace

extern "C" {

// The conversion options of the option table, in its order, which is the
// order the page writes their words in.
EMSCRIPTEN_KEEPALIVE int midimacro_option_count() { return static_cast<int>(api::optionTable().size()); }

// One text of an option, its bytes and their count: 0 its letter (none for
// none), 1 its long name, 2 its keyword, 3 its help line, 4 its explanation.
EMSCRIPTEN_KEEPALIVE const char* midimacro_option_text(int index, int field) { return optionText(index, field).data(); }

EMSCRIPTEN_KEEPALIVE std::size_t midimacro_option_text_size(int index, int field) {
  return optionText(index, field).size();
}

// One number of an option: 0 whether it is a count, 1 and 2 a count's bounds.
EMSCRIPTEN_KEEPALIVE int midimacro_option_number(int index, int field) {
  const api::OptionInfo& info = optionAt(index);
  switch (field) {
    case 0: return info.kind == api::OptionInfo::Kind::kCount ? 1 : 0;
    case 1: return info.minimum;
    default: return info.maximum;
  }
}

// data is a buffer from malloc, which this call frees once the song is read,
// as the command line lets go of the file's bytes.  optionWords are the
// options as typed after `midimacro`, such as "-v -b -q 16 --voices 4".
// Returns the result, for midimacro_free once read.
EMSCRIPTEN_KEEPALIVE Outcome* midimacro_convert(std::uint8_t* data, std::size_t size, const char* optionWords,
                                                std::size_t keepBytes, double maxNotes) {
  outOfMemory = false;
  std::set_new_handler(abortOutOfMemory);
  auto* outcome = new Outcome;
  api::Options options;
  if (const std::optional<api::Error> refused = readOptions(optionWords, options)) {
    std::free(data);
    outcome->text = withoutLineEnd(refused->message);
    outcome->documentSize = outcome->text.size();
    return outcome;
  }
  // As the command line's --report and --render, in one conversion: the
  // document is heard and rendered whole as it streams past, and only its
  // first keepBytes are kept.  The file's bytes move into a vector that the
  // conversion lets go of once the song is read; the copy costs less than
  // the split that follows.
  std::vector<std::uint8_t> file(data, data + size);
  std::free(data);
  auto conversion = api::convert(std::move(file), options,
                                 api::Wanted{.documentCap = keepBytes,
                                             .render = true,
                                             .notesUpTo = static_cast<std::uint64_t>(maxNotes),
                                             .pageFields = true});
  if (!conversion) {
    outcome->text = conversion.error().message;
    outcome->documentSize = outcome->text.size();
    return outcome;
  }
  api::Conversion& done = conversion.value();
  outcome->converted = true;
  outcome->text = std::move(done.text);
  outcome->documentSize = done.documentBytes;
  outcome->report = std::move(done.reportJson);
  if (done.rendered && done.rendered->ok()) outcome->midi = std::move(*done.rendered).value();
  if (done.notes) outcome->notes = std::move(*done.notes);
  return outcome;
}

// 1 when the text holds the document (its first keepBytes bytes), 0 when it
// holds the message.
EMSCRIPTEN_KEEPALIVE int midimacro_converted(const Outcome* outcome) { return outcome->converted ? 1 : 0; }

EMSCRIPTEN_KEEPALIVE const char* midimacro_text(const Outcome* outcome) { return outcome->text.data(); }

EMSCRIPTEN_KEEPALIVE std::size_t midimacro_text_size(const Outcome* outcome) { return outcome->text.size(); }

// A double holds every size up to 2^53 exactly, and JavaScript reads it as a number.
EMSCRIPTEN_KEEPALIVE double midimacro_document_size(const Outcome* outcome) {
  return static_cast<double>(outcome->documentSize);
}

// The figures as a JSON object; empty after a refusal.
EMSCRIPTEN_KEEPALIVE const char* midimacro_report(const Outcome* outcome) { return outcome->report.c_str(); }

// The MIDI file that `midimacro --render` makes of the document.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* midimacro_midi(const Outcome* outcome) { return outcome->midi.data(); }

EMSCRIPTEN_KEEPALIVE std::size_t midimacro_midi_size(const Outcome* outcome) { return outcome->midi.size(); }

EMSCRIPTEN_KEEPALIVE std::size_t midimacro_note_count(const Outcome* outcome) { return outcome->notes.size(); }

// One column of the notes: 0 start, 1 end (uint32 each, in the document's
// ticks), 2 pitch, 3 channel (0 to 15), 4 macro (0 to 25), 5 why it ended
// (a byte each, api::NoteEnding).
EMSCRIPTEN_KEEPALIVE const void* midimacro_note_column(const Outcome* outcome, int column) {
  const api::NoteSpans& notes = outcome->notes;
  switch (column) {
    case 0: return notes.start.data();
    case 1: return notes.end.data();
    case 2: return notes.pitch.data();
    case 3: return notes.channel.data();
    case 4: return notes.macro.data();
    default: return notes.ending.data();
  }
}

// Lets the result go once the page has copied it out.
EMSCRIPTEN_KEEPALIVE void midimacro_free(Outcome* outcome) { delete outcome; }

// 1 when the last conversion ended because memory ran out.
EMSCRIPTEN_KEEPALIVE int midimacro_out_of_memory() { return outOfMemory ? 1 : 0; }

}  // extern "C"
