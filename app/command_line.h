#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/run_options.h"
#include "base/expected.h"

namespace midimacro {

inline constexpr char kOptionString[] = "pbmlevohq:";

// The name that stands for standard input (as the input) or standard output
// (as the output).
inline constexpr char kStandardStream[] = "-";

struct CommandLine {
  RunOptions options;
  std::vector<std::string> files;  // input first, then (optionally) output
  bool showHelp = false;           // --help
  bool showVersion = false;        // --version
  bool showReport = false;         // --report
};

// The number at the start of text, read as atoi reads it (leading blanks, a
// sign, digits up to the first other character, 0 without digits), but
// saturated instead of overflowing.
[[nodiscard]] long long leadingNumber(const char* text);

// The --voices value: nothing but decimal digits, 1 to 26.
[[nodiscard]] std::optional<std::int32_t> voiceCountFrom(const char* text);

// Parses the options with getopt_long (arguments permuted, so options may
// follow file names; --help, --version, --voices, --retrigger and --report
// besides the letters).  Fails at once, with its message, on a -q value
// outside 1 to 192 or a --voices value that is not a number from 1 to 26.
// Unknown letters are reported by getopt itself and skipped.
[[nodiscard]] Expected<CommandLine> parseCommandLine(int argc, char** argv);

}  // namespace midimacro
