// The page's way into the converter, as a plain C interface for the
// JavaScript side: the bytes of a MIDI file and the command line's option
// words in, and out exactly what `midimacro` would print — the document with
// its final line end on standard output, or the one-line message on standard
// error.  The options go through the command line's own parser, so a box
// ticked on the page means what the letter means on the command line.
//
// Only the first keepBytes bytes of a document are kept; the rest is counted,
// so a small file that describes gigabytes of rests costs the page no more
// than that, and the page can still say how large the whole document is.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "core/convert.h"

namespace {

constexpr int kConverted = 1;
constexpr int kFailed = 0;

// The last result, kept until the next call so the page can copy it out.
std::string lastText;
// Bytes of the whole document, kept or not; counted in 64 bits because a
// document can be larger than the 32-bit address space.
std::uint64_t lastDocumentSize = 0;

// Set when an allocation failed because the heap may not grow further.  The
// conversion then aborts (the build has no exceptions); the page asks for
// this afterwards to tell a file too large for it from a fault.
bool outOfMemory = false;

[[noreturn]] void abortOutOfMemory() {
  outOfMemory = true;
  std::abort();
}

class CappedSink final : public midimacro::TextSink {
 public:
  CappedSink(std::string& kept, std::size_t limit) : kept_(kept), limit_(limit) {}

  [[nodiscard]] midimacro::Status write(std::string_view bytes) override {
    total_ += bytes.size();
    const std::size_t take = std::min(bytes.size(), limit_ - std::min(limit_, kept_.size()));
    if (take == 0) return midimacro::Done{};
    // Grows by doubling, as a string does, but never past the limit.
    if (kept_.size() + take > kept_.capacity()) {
      kept_.reserve(std::min(limit_, std::max(kept_.size() + take, 2 * kept_.capacity())));
    }
    kept_.append(bytes.substr(0, take));
    return midimacro::Done{};
  }
  [[nodiscard]] std::uint64_t total() const { return total_; }

 private:
  std::string& kept_;
  std::size_t limit_;
  std::uint64_t total_ = 0;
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

}  // namespace

extern "C" {

// optionWords are the options as typed after `midimacro`, such as "-v -b -q 16".
// Returns 1 when the text holds the document (its first keepBytes bytes), 0
// when it holds the message.
EMSCRIPTEN_KEEPALIVE int midimacro_convert(const std::uint8_t* data, std::size_t size,
                                           const char* optionWords, std::size_t keepBytes) {
  lastText = std::string();  // the previous result's memory goes back before a new one grows
  lastDocumentSize = 0;
  outOfMemory = false;
  std::set_new_handler(abortOutOfMemory);
  std::vector<std::string> words = splitWords(optionWords);
  words.insert(words.begin(), "midimacro");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const auto commandLine = midimacro::parseCommandLine(static_cast<int>(words.size()), argv.data());
  if (!commandLine) {
    lastText = withoutLineEnd(commandLine.error());
    lastDocumentSize = lastText.size();
    return kFailed;
  }

  CappedSink sink(lastText, keepBytes);
  midimacro::TextOut out(sink);
  const auto converted = midimacro::convertMidi(midimacro::Bytes(data, size), commandLine.value().options, out);
  if (!converted) {
    lastText = converted.error();
    lastDocumentSize = lastText.size();
    return kFailed;
  }
  (void)out.flush();                  // the sink never refuses bytes
  (void)sink.write("\n");             // the line end the command line adds after the document
  lastDocumentSize = sink.total();
  return kConverted;
}

EMSCRIPTEN_KEEPALIVE const char* midimacro_text() { return lastText.data(); }

EMSCRIPTEN_KEEPALIVE std::size_t midimacro_text_size() { return lastText.size(); }

// 1 when the last conversion ended because memory ran out.
EMSCRIPTEN_KEEPALIVE int midimacro_out_of_memory() { return outOfMemory ? 1 : 0; }

// A double holds every size up to 2^53 exactly, and JavaScript reads it as a number.
EMSCRIPTEN_KEEPALIVE double midimacro_document_size() { return static_cast<double>(lastDocumentSize); }

}  // extern "C"
