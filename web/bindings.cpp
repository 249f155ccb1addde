// The page's way into the converter, as a plain C interface for the
// JavaScript side: the bytes of a MIDI file and the command line's option
// words in, and out exactly what `midimacro` would print — the document with
// its final line end on standard output, or the one-line message on standard
// error.  The options go through the command line's own parser, so a box
// ticked on the page means what the letter means on the command line.

#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "core/convert.h"

namespace {

constexpr int kConverted = 1;
constexpr int kFailed = 0;

// The last result, kept until the next call so the page can copy it out.
std::string lastText;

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
// Returns 1 when the text holds the document, 0 when it holds the message.
EMSCRIPTEN_KEEPALIVE int midimacro_convert(const std::uint8_t* data, std::size_t size,
                                           const char* optionWords) {
  std::vector<std::string> words = splitWords(optionWords);
  words.insert(words.begin(), "midimacro");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const auto commandLine = midimacro::parseCommandLine(static_cast<int>(words.size()), argv.data());
  if (!commandLine) {
    lastText = withoutLineEnd(commandLine.error());
    return kFailed;
  }

  auto converted = midimacro::convertMidiToText(midimacro::Bytes(data, size), commandLine.value().options);
  if (!converted) {
    lastText = converted.error();
    return kFailed;
  }
  lastText = std::move(converted).value();
  lastText.push_back('\n');  // the line end the command line adds after the document
  return kConverted;
}

EMSCRIPTEN_KEEPALIVE const char* midimacro_text() { return lastText.data(); }

EMSCRIPTEN_KEEPALIVE std::size_t midimacro_text_size() { return lastText.size(); }

}  // extern "C"
