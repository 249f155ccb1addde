#pragma once

// What the tests of the real program share: where it is, and its output as
// they expect it.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>

#include "core/run_options.h"
#include "tests/support/conversion.h"
#include "tests/support/midi_builder.h"

namespace midimacro {

inline const std::string kBinary = MIDIMACRO_BINARY;

// A message as the program prints it: one line.
inline std::string lineOf(std::string_view message) { return std::string(message) + "\n"; }

// The seconds of a batch run's summary line, which vary from run to run.
inline std::string withoutSeconds(const std::string& text) {
  static const std::regex seconds(" in [0-9]+\\.[0-9] s\n");
  return std::regex_replace(text, seconds, " in T s\n");
}

// What the program must print for these bytes: the library's document and
// the one extra line end of the command line.
inline std::string documentOf(const test::ByteVector& midi, const RunOptions& options = {}) {
  const auto text = test::documentOf(midi, options);
  EXPECT_TRUE(text.ok()) << text.error();
  return text.ok() ? text.value() + "\n" : "";
}

}  // namespace midimacro
