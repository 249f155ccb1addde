#pragma once

// Every option the program accepts, in one table: the command-line parser,
// the usage and help texts, the fuzz target's option bits and the web page's
// option list are all made from it.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/run_options.h"

namespace midimacro {

enum class OptionAction : std::uint8_t {
  kSetFlag,   // sets `flag` to `flagValue`
  kQuantize,  // -q n: the quantization grid, a 1/n note
  kVoices,    // --voices n: every channel's voice count at the start
  kAccepted,  // accepted, with no effect
  // What the command line itself does rather than the conversion:
  kReport,
  kRender,
  kHelp,
  kVersion,
};

struct OptionSpec {
  char letter = '\0';         // '\0': a long name only
  std::string_view longName;  // empty: a letter only
  std::string_view argument;  // "n" when the option takes a value
  OptionAction action = OptionAction::kAccepted;
  bool RunOptions::*flag = nullptr;  // kSetFlag: the field it sets
  bool flagValue = true;
  bool usageLine = false;        // one of the lines a run without file names prints
  std::string_view help;         // its usage or help line, after the colon
  std::string_view explanation;  // one plain sentence for someone who does not know MML

  [[nodiscard]] constexpr bool conversionOption() const {
    return action == OptionAction::kSetFlag || action == OptionAction::kQuantize || action == OptionAction::kVoices;
  }
};

inline constexpr int kQuantizeMinimum = 1;
inline constexpr int kQuantizeMaximum = 192;

inline constexpr std::array<OptionSpec, 15> kOptionTable = {{
    {'v', "", "", OptionAction::kSetFlag, &RunOptions::enableVelocity, true, true, "enable velocity",
     "Write each note's velocity, as v0 (softest) to v15."},
    {'e', "", "", OptionAction::kSetFlag, &RunOptions::enableExpression, true, true, "enable expression",
     "Follow expression (controller 11): written, with the volume, as @v."},
    {'l', "", "", OptionAction::kSetFlag, &RunOptions::enableLevelChange, true, true, "enable level change",
     "Follow channel volume (controller 7): written as @v."},
    {'b', "", "", OptionAction::kSetFlag, &RunOptions::enablePitchBend, true, true, "enable pitch bend",
     "Pass pitch bends on as k commands, scaled by the channel's bend range."},
    {'p', "", "", OptionAction::kSetFlag, &RunOptions::enablePanpot, true, true, "enable panpot",
     "Pass pan (controller 10) on, as @p-64 (left) to @p63 (right)."},
    {'o', "", "", OptionAction::kSetFlag, &RunOptions::reverseOctaveShift, true, true, "reverse octave shift",
     "Write > for an octave down and < for up, and leave out #REV;, for compilers that read them that way."},
    {'h', "", "", OptionAction::kSetFlag, &RunOptions::enableHold, false, true, "disable hold",
     "Ignore the hold pedal (controller 64): every note ends at its own note-off."},
    {'q', "", "n", OptionAction::kQuantize, nullptr, true, true, "enable quantize (n requires mml length 1 ~ 192)",
     "Round every event to a grid of 1/n notes; a note that would vanish keeps one grid step."},
    {'m', "", "", OptionAction::kAccepted, nullptr, true, false, "accepted, no effect", ""},
    {'\0', "voices", "n", OptionAction::kVoices, nullptr, true, false, "start every channel with n voices (1 ~ 26)",
     "How many macros each channel may use at most; more notes at once cut the oldest short."},
    {'\0', "retrigger", "", OptionAction::kSetFlag, &RunOptions::enableRetrigger, true, false,
     "a note struck again ends the one still held",
     "A note struck again while it still sounds ends the earlier one, instead of sounding beside it."},
    {'\0', "report", "", OptionAction::kReport, nullptr, true, false, "summary of the conversion on standard error",
     ""},
    {'\0', "render", "", OptionAction::kRender, nullptr, true, false,
     "read input.mml (an MML document), write output.mid that plays it", ""},
    {'\0', "help", "", OptionAction::kHelp, nullptr, true, false,
     "show this text (-h is not help: it disables the hold pedal)", ""},
    {'\0', "version", "", OptionAction::kVersion, nullptr, true, false, "show the version", ""},
}};

}  // namespace midimacro
