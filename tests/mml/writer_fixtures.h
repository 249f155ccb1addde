#pragma once

// Small helpers shared by the writer's tests: options as the command line
// sets them, and the text that a writing step puts into a TextOut.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "core/run_options.h"
#include "mml/text_out.h"

namespace midimacro::test {

// The options that the command line sets for these arguments, separated by
// single spaces ("-v -b -q 16").
[[nodiscard]] inline RunOptions commandLineOptions(std::string_view arguments) {
  std::vector<std::string> words{"midimacro"};
  for (std::size_t start = 0; start < arguments.size();) {
    const std::size_t end = std::min(arguments.find(' ', start), arguments.size());
    words.emplace_back(arguments.substr(start, end - start));
    start = end + 1;
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const auto parsed = parseCommandLine(static_cast<int>(words.size()), argv.data());
  EXPECT_TRUE(parsed.ok()) << arguments;
  return parsed.ok() ? parsed.value().options : RunOptions{};
}

// The options for these option letters, given as one argument ("vbo" for
// -vbo).
[[nodiscard]] inline RunOptions optionsFrom(std::string_view letters) {
  return letters.empty() ? RunOptions{} : commandLineOptions("-" + std::string(letters));
}

// Everything that write(out) puts into a TextOut.  The buffer is kept tiny so
// that the text also crosses the TextOut's block boundaries.
template <typename Write>
[[nodiscard]] std::string capturedText(Write&& write) {
  StringSink sink;
  TextOut out(sink, 7);
  write(out);
  (void)out.flush();  // a string sink never fails
  return sink.text;
}

}  // namespace midimacro::test
