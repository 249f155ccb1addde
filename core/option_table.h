#pragma once

// Every option the program accepts, in one table: the command-line parser,
// the usage and help texts, the manual page's option list (held to it by a
// test), the one check of a conversion option's value, the library's and the
// Python module's keywords, the corpus runner's flags, the fuzz target's
// option bits and the web page's option list are all made from it.  A new
// conversion option is a row here and the code that uses it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/expected.h"
#include "core/messages.h"
#include "core/run_options.h"

namespace midimacro {

enum class OptionAction : std::uint8_t {
  kSetFlag,   // sets `flag` to `flagValue`
  kQuantize,  // -q n: the quantization grid, a 1/n note
  kVoices,    // --voices n: every channel's voice count at the start
  kAccepted,  // accepted, with no effect
  // What the command line itself does rather than the conversion:
  kReport,  // --report, or --report=json
  kRender,
  kOutDir,  // --out-dir DIR: every name an input, each output written under DIR
  kJobs,    // --jobs n: conversions at once, with --out-dir
  kUpdate,  // --update: with --out-dir, an output made from the same input and options is left as it is
  kHelp,
  kVersion,
};

struct OptionSpec {
  char letter = '\0';             // '\0': a long name only
  std::string_view longName;      // empty: a letter only
  std::string_view argument;      // "n" when the option takes a value
  bool argumentOptional = false;  // the value only as --name=value
  OptionAction action = OptionAction::kAccepted;
  bool RunOptions::*flag = nullptr;  // kSetFlag: the field it sets
  // A conversion option's name for the library's callers: the Python
  // keyword, and api::Options' field in camel case ("pitch_bend", pitchBend).
  // A flag's keyword names what the field holds: hold=False is -h.
  std::string_view keyword;
  bool flagValue = true;
  bool usageLine = false;        // one of the lines a run without file names prints
  std::string_view help;         // its usage or help line, after the colon
  std::string_view explanation;  // one plain sentence for someone who does not know MML
  int minimum = 0;               // a count's bounds (-q n, --voices n)
  int maximum = 0;
  std::string_view rangeLine;  // the program's line for a count out of bounds

  [[nodiscard]] constexpr bool conversionOption() const { return !keyword.empty(); }
  [[nodiscard]] constexpr bool isCount() const {
    return action == OptionAction::kQuantize || action == OptionAction::kVoices;
  }
};

inline constexpr int kQuantizeMinimum = 1;
inline constexpr int kQuantizeMaximum = 192;

inline constexpr int kJobsMaximum = 1024;

inline constexpr std::array<OptionSpec, 18> kOptionTable = {{
    {.letter = 'v',
     .action = OptionAction::kSetFlag,
     .flag = &RunOptions::enableVelocity,
     .keyword = "velocity",
     .usageLine = true,
     .help = "enable velocity",
     .explanation = "Write each note's velocity, as v0 (softest) to v15."},
    {.letter = 'e',
     .action = OptionAction::kSetFlag,
     .flag = &RunOptions::enableExpression,
     .keyword = "expression",
     .usageLine = true,
     .help = "enable expression",
     .explanation = "Follow expression (controller 11): written, with the volume, as @v."},
    {.letter = 'l',
     .action = OptionAction::kSetFlag,
     .flag = &RunOptions::enableLevelChange,
     .keyword = "volume",
     .usageLine = true,
     .help = "enable level change",
     .explanation = "Follow channel volume (controller 7): written as @v."},
    {.letter = 'b',
     .action = OptionAction::kSetFlag,
     .flag = &RunOptions::enablePitchBend,
     .keyword = "pitch_bend",
     .usageLine = true,
     .help = "enable pitch bend",
     .explanation = "Pass pitch bends on as k commands, scaled by the channel's bend range."},
    {.letter = 'p',
     .action = OptionAction::kSetFlag,
     .flag = &RunOptions::enablePanpot,
     .keyword = "pan",
     .usageLine = true,
     .help = "enable panpot",
     .explanation = "Pass pan (controller 10) on, as @p-64 (left) to @p63 (right)."},
    {.letter = 'o',
     .action = OptionAction::kSetFlag,
     .flag = &RunOptions::reverseOctaveShift,
     .keyword = "reverse_octaves",
     .usageLine = true,
     .help = "reverse octave shift",
     .explanation =
         "Write > for an octave down and < for up, and leave out #REV;, for compilers that read them that way."},
    {.letter = 'h',
     .action = OptionAction::kSetFlag,
     .flag = &RunOptions::enableHold,
     .keyword = "hold",
     .flagValue = false,
     .usageLine = true,
     .help = "disable hold",
     .explanation = "Ignore the hold pedal (controller 64): every note ends at its own note-off."},
    {.letter = 'q',
     .argument = "n",
     .action = OptionAction::kQuantize,
     .keyword = "quantize",
     .usageLine = true,
     .help = "enable quantize (n requires mml length 1 ~ 192)",
     .explanation = "Round every event to a grid of 1/n notes; a note that would vanish keeps one grid step.",
     .minimum = kQuantizeMinimum,
     .maximum = kQuantizeMaximum,
     .rangeLine = messages::kQuantizeRange},
    {.letter = 'm', .action = OptionAction::kAccepted, .help = "accepted, no effect"},
    {.longName = "voices",
     .argument = "n",
     .action = OptionAction::kVoices,
     .keyword = "voices",
     .help = "start every channel with n voices (1 ~ 26)",
     .explanation = "How many macros each channel may use at most; more notes at once cut the oldest short.",
     .minimum = 1,
     .maximum = kMaxVoices,
     .rangeLine = messages::kVoicesRange},
    {.longName = "retrigger",
     .action = OptionAction::kSetFlag,
     .flag = &RunOptions::enableRetrigger,
     .keyword = "retrigger",
     .help = "a note struck again ends the one still held",
     .explanation = "A note struck again while it still sounds ends the earlier one, instead of sounding beside it."},
    {.longName = "report",
     .argument = "json",
     .argumentOptional = true,
     .action = OptionAction::kReport,
     .help = "summary of the conversion on standard error, or as JSON (with --out-dir in DIR/report.jsonl)"},
    {.longName = "render",
     .action = OptionAction::kRender,
     .help = "read input.mml (an MML document), write output.mid that plays it"},
    {.longName = "out-dir",
     .argument = "DIR",
     .action = OptionAction::kOutDir,
     .help = "convert every file named, and the songs in every folder named, into DIR"},
    {.longName = "jobs",
     .argument = "n",
     .action = OptionAction::kJobs,
     .help = "with --out-dir, n conversions at once (1 ~ 1024; the CPUs by default)"},
    {.longName = "update",
     .action = OptionAction::kUpdate,
     .help = "with --out-dir, skip an output made from the same input with the same options"},
    {.longName = "help",
     .action = OptionAction::kHelp,
     .help = "show this text (-h is not help: it disables the hold pedal)"},
    {.longName = "version", .action = OptionAction::kVersion, .help = "show the version"},
}};

// A conversion option's value as a caller gives it: a flag's state (what its
// keyword names: hold=false for -h), or a count, none when not given.
using OptionValue = std::variant<bool, std::optional<long long>>;

// The row of the conversion option with this keyword; none for any other.
[[nodiscard]] const OptionSpec* conversionOptionNamed(std::string_view keyword);

// The one check of a conversion option's value, for every caller, and the
// option set in `options` when it passes.  A count out of its bounds fails
// with the program's line (spec.rangeLine) and in plain words ("quantize must
// be between 1 and 192", the field "quantize"); a value of the other kind
// fails the same way, saying what the option takes.
[[nodiscard]] Status setOption(RunOptions& options, const OptionSpec& spec, const OptionValue& value);

// The value of a conversion option in `options`, as setOption takes it.
[[nodiscard]] OptionValue optionValue(const RunOptions& options, const OptionSpec& spec);

// The conversion options that differ from the defaults, as the command line
// spells them, in the table's order ("-v -q 16 --voices 3"): the same words
// for the same conversion, whatever the user typed (-q 191 and -q 192 make
// the same grid, "-q 192").
[[nodiscard]] std::string optionWords(const RunOptions& options);

}  // namespace midimacro
