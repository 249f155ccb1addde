#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "core/run_options.h"
#include "files/paths.h"

namespace midimacro {

struct CommandLine {
  RunOptions options;
  std::vector<std::string> files;  // input first, then (optionally) output
  bool showHelp = false;           // --help
  bool showVersion = false;        // --version
  bool showReport = false;         // --report
  bool jsonReport = false;         // --report=json
  bool render = false;             // --render: the input is MML, the output the MIDI file it plays
  // --out-dir: every file name is an input (a folder: the songs in it), each
  // written into this folder.
  std::optional<std::string> outDir;
  std::optional<int> jobs;  // --jobs n
  bool update = false;      // --update
  // An option getopt did not know, which it reported: a single run goes on
  // without it, a batch run converts nothing.
  bool unknownOption = false;
};

// The number at the start of text, read as atoi reads it (leading blanks, a
// sign, digits up to the first other character, 0 without digits), but
// saturated instead of overflowing.
[[nodiscard]] long long leadingNumber(const char* text);

// The --jobs value: nothing but decimal digits, 1 to 1024.
[[nodiscard]] std::optional<int> jobCountFrom(const char* text);

// Parses the options of the option table with getopt_long (arguments
// permuted, so options may follow file names), each conversion option's
// value through the one check (setOption).  Fails at once, with its
// message, on a -q value outside 1 to 192, a --voices value that is not a
// number from 1 to 26, a --jobs value that is not one from 1 to 1024 or a
// --report value but json; --help and --version also end the parse at once.
// --jobs and --update without --out-dir, and "-" with it, fail once all is
// read.
// Unknown options are reported by getopt itself and skipped.
[[nodiscard]] Expected<CommandLine> parseCommandLine(int argc, char** argv);

// What a run without file names prints: the usage line and one line for each
// of the classic options.
[[nodiscard]] std::string usageText(std::string_view programName);

// What --help prints: the usage text, then everything else the program accepts.
[[nodiscard]] std::string helpText(std::string_view programName);

}  // namespace midimacro
