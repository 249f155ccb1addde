#include "app/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "app/messages.h"
#include "midi/event.h"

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

std::optional<std::int32_t> voiceCountFrom(const char* text) {
  std::int32_t count = 0;
  const char* digit = text;
  for (; std::isdigit(static_cast<unsigned char>(*digit)) != 0; ++digit) {
    count = std::min(count * 10 + (*digit - '0'), kMaxVoices + 1);
  }
  if (digit == text || *digit != '\0' || count < 1 || count > kMaxVoices) return std::nullopt;
  return count;
}

namespace {

// Past the range of option letters, so they can never clash with one.
enum LongOption { kHelp = 256, kVersion, kVoices, kRetrigger, kReport };

constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"voices", required_argument, nullptr, kVoices},
    {"retrigger", no_argument, nullptr, kRetrigger},
    {"report", no_argument, nullptr, kReport},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

Expected<CommandLine> parseCommandLine(int argc, char** argv) {
  CommandLine commandLine;
  RunOptions& options = commandLine.options;
  optind = 0;  // a fresh scan, also when called more than once
  for (int letter = 0; (letter = getopt_long(argc, argv, kOptionString, kLongOptions, nullptr)) != -1;) {
    switch (letter) {
      // Like a bad -q value, --help and --version act at once: what follows
      // them is not looked at.
      case kHelp: commandLine.showHelp = true; return commandLine;
      case kVersion: commandLine.showVersion = true; return commandLine;
      case 'v': options.enableVelocity = true; break;
      case 'e': options.enableExpression = true; break;
      case 'l': options.enableLevelChange = true; break;
      case 'b': options.enablePitchBend = true; break;
      case 'p': options.enablePanpot = true; break;
      case 'o': options.reverseOctaveShift = true; break;
      case 'h': options.enableHold = false; break;
      case 'q': {
        const long long n = leadingNumber(optarg);
        options.enableQuantize = true;
        if (n < 1 || n > 192) return Failure{messages::kQuantizeRange};
        options.quantizeStep = static_cast<std::int32_t>(kBarTicks / n);
        break;
      }
      case kVoices: {
        const auto count = voiceCountFrom(optarg);
        if (!count) return Failure{messages::kVoicesRange};
        options.initialVoiceCount = *count;
        break;
      }
      case kRetrigger: options.enableRetrigger = true; break;
      case kReport: commandLine.showReport = true; break;
      default: break;  // -m, and whatever getopt has already complained about
    }
  }
  for (int i = optind; i < argc; ++i) commandLine.files.emplace_back(argv[i]);
  return commandLine;
}

}  // namespace midimacro
