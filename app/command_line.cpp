#include "app/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <string_view>

#include "app/messages.h"
#include "core/messages.h"
#include "core/option_table.h"

namespace midimacro {

long long leadingNumber(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text)) != 0) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  constexpr long long kCeiling = std::numeric_limits<int>::max();
  long long value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)) != 0; ++text) {
    value = std::min(value * 10 + (*text - '0'), kCeiling + 1);
  }
  return negative ? -value : value;
}

namespace {

// Nothing but decimal digits, from 1 to maximum.
std::optional<int> countFrom(const char* text, int maximum) {
  // Wide enough that ten times the ceiling never overflows, whatever the maximum.
  long long count = 0;
  const char* digit = text;
  for (; std::isdigit(static_cast<unsigned char>(*digit)) != 0; ++digit) {
    count = std::min<long long>(count * 10 + (*digit - '0'), static_cast<long long>(maximum) + 1);
  }
  if (digit == text || *digit != '\0' || count < 1 || count > maximum) return std::nullopt;
  return static_cast<int>(count);
}

}  // namespace

std::optional<int> jobCountFrom(const char* text) { return countFrom(text, kJobsMaximum); }

namespace {

// Nothing but decimal digits, as a count: 0 (out of every count's bounds) for anything else.
long long anyCountFrom(const char* text) { return countFrom(text, std::numeric_limits<int>::max() - 1).value_or(0); }

}  // namespace

namespace {

// getopt_long's answer for the long option in row i of the table: past the
// range of option letters, so it never clashes with one.
constexpr int kLongOptionBase = 256;

std::string optionLetters() {
  std::string letters;
  for (const OptionSpec& spec : kOptionTable) {
    if (spec.letter == '\0') continue;
    letters += spec.letter;
    if (!spec.argument.empty()) letters += ':';
  }
  return letters;
}

std::vector<option> longOptions() {
  std::vector<option> options;
  for (std::size_t row = 0; row < kOptionTable.size(); ++row) {
    const OptionSpec& spec = kOptionTable[row];
    if (spec.longName.empty()) continue;
    const int argument = spec.argument.empty()   ? no_argument
                         : spec.argumentOptional ? optional_argument
                                                 : required_argument;
    options.push_back(option{spec.longName.data(), argument, nullptr, kLongOptionBase + static_cast<int>(row)});
  }
  options.push_back(option{nullptr, 0, nullptr, 0});
  return options;
}

const OptionSpec* specFor(int answer) {
  if (answer >= kLongOptionBase) return &kOptionTable[static_cast<std::size_t>(answer - kLongOptionBase)];
  const auto found = std::find_if(kOptionTable.begin(), kOptionTable.end(),
                                  [answer](const OptionSpec& spec) { return spec.letter == answer; });
  return found == kOptionTable.end() ? nullptr : &*found;
}

// "-v   : enable velocity", "--voices n  : start every ...": the names padded
// to one column for letters and one for long names.
std::string helpLine(std::string_view name, std::string_view argument, std::size_t column, std::string_view help,
                     bool argumentOptional = false) {
  std::string line(name);
  if (argumentOptional) {
    line += "[=" + std::string(argument) + "]";
  } else if (!argument.empty()) {
    line += " " + std::string(argument);
  }
  line.resize(std::max(column, line.size() + 1), ' ');
  return line + ": " + std::string(help) + "\n";
}

constexpr std::size_t kLetterColumn = 5;
// The long names padded to the longest, "--report[=json]", and one blank.
constexpr std::size_t kLongNameColumn = 16;

}  // namespace

Expected<CommandLine> parseCommandLine(int argc, char** argv) {
  static const std::string letters = optionLetters();
  static const std::vector<option> longNames = longOptions();
  CommandLine commandLine;
  RunOptions& options = commandLine.options;
  optind = 0;  // a fresh scan, also when called more than once
  for (int answer = 0; (answer = getopt_long(argc, argv, letters.c_str(), longNames.data(), nullptr)) != -1;) {
    const OptionSpec* spec = specFor(answer);
    if (spec == nullptr) {  // getopt has already complained about it
      commandLine.unknownOption = true;
      continue;
    }
    switch (spec->action) {
      // The conversion options go through the library's one check.
      case OptionAction::kSetFlag: (void)setOption(options, *spec, spec->flagValue); break;
      case OptionAction::kQuantize:
      case OptionAction::kVoices: {
        const bool quantize = spec->action == OptionAction::kQuantize;
        // -q reads its number as atoi does; --voices takes nothing but
        // digits, anything else being out of bounds.
        const long long n = quantize ? leadingNumber(optarg) : anyCountFrom(optarg);
        if (const Status set = setOption(options, *spec, std::optional<long long>(n)); !set) {
          // -q's line is followed by an empty line, as it always was.
          return Failure{set.error() + (quantize ? "\n" : ""), set.failure().reason};
        }
        break;
      }
      case OptionAction::kAccepted: break;
      case OptionAction::kReport:
        if (optarg != nullptr && std::string_view(optarg) != spec->argument) return Failure{messages::kReportValue};
        commandLine.showReport = optarg == nullptr;
        commandLine.jsonReport = optarg != nullptr;
        break;
      case OptionAction::kRender: commandLine.render = true; break;
      case OptionAction::kOutDir: commandLine.outDir = optarg; break;
      case OptionAction::kJobs: {
        const auto count = jobCountFrom(optarg);
        if (!count) return Failure{messages::kJobsRange};
        commandLine.jobs = *count;
        break;
      }
      case OptionAction::kUpdate: commandLine.update = true; break;
      // Like a bad -q value, --help and --version act at once: what follows
      // them is not looked at.
      case OptionAction::kHelp: commandLine.showHelp = true; return commandLine;
      case OptionAction::kVersion: commandLine.showVersion = true; return commandLine;
    }
  }
  for (int i = optind; i < argc; ++i) commandLine.files.emplace_back(argv[i]);
  if (!commandLine.outDir && (commandLine.jobs || commandLine.update)) return Failure{messages::kNeedsOutDir};
  if (commandLine.outDir &&
      std::find(commandLine.files.begin(), commandLine.files.end(), kStandardStream) != commandLine.files.end()) {
    return Failure{messages::kOutDirStandardInput};
  }
  return commandLine;
}

std::string usageText(std::string_view programName) {
  std::string text =
      std::string(messages::kUsageHead) + std::string(programName) + std::string(messages::kUsageArguments) + "\n\n";
  for (const OptionSpec& spec : kOptionTable) {
    if (spec.usageLine) text += helpLine("-" + std::string(1, spec.letter), spec.argument, kLetterColumn, spec.help);
  }
  return text;
}

std::string helpText(std::string_view programName) {
  std::string text = usageText(programName);
  for (const OptionSpec& spec : kOptionTable) {
    if (!spec.usageLine && spec.letter != '\0') {
      text += helpLine("-" + std::string(1, spec.letter), spec.argument, kLetterColumn, spec.help);
    }
  }
  text += helpLine(kStandardStream, "", kLetterColumn, messages::kStandardStreamHelp);
  text += "\n";
  for (const OptionSpec& spec : kOptionTable) {
    if (!spec.longName.empty())
      text +=
          helpLine("--" + std::string(spec.longName), spec.argument, kLongNameColumn, spec.help, spec.argumentOptional);
  }
  return text;
}

}  // namespace midimacro
