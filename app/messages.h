#pragma once

// Every text the command line writes on standard error; the reader's own
// lines are in midi/messages.h.

#include <string_view>

namespace midimacro::messages {

// Driver
inline constexpr std::string_view kQuantizeRange = "error: -q[n] / n requires 1 ~ 192\n";
inline constexpr std::string_view kVoicesRange = "error: --voices n requires 1 ~ 26";
inline constexpr std::string_view kFileOpenError = "File open error, abort...";
inline constexpr std::string_view kFileReadError = "File read error, abort...";
inline constexpr std::string_view kOutputFilePrefix = "File ";
inline constexpr std::string_view kOutputOpenSuffix = " open error.";
inline constexpr std::string_view kOutputWriteSuffix = " write error.";
inline constexpr std::string_view kOutputIsInputSuffix = " is the input file, not overwritten.";
inline constexpr std::string_view kStdoutWriteError = "Output write error.";

inline constexpr std::string_view kUsageHead = "usage: ";
inline constexpr std::string_view kUsageTail =
    " [option] input.mid [output.mml]\n"
    "\n"
    "-v   : enable velocity\n"
    "-e   : enable expression\n"
    "-l   : enable level change\n"
    "-b   : enable pitch bend\n"
    "-p   : enable panpot\n"
    "-o   : reverse octave shift\n"
    "-h   : disable hold\n"
    "-q n : enable quantize (n requires mml length 1 ~ 192)\n";

// --help adds what the program accepts beyond the usage lines.
inline constexpr std::string_view kHelpTail =
    "-m   : accepted, no effect\n"
    "-    : as input.mid, standard input; as output.mml, standard output\n"
    "\n"
    "--voices n  : start every channel with n voices (1 ~ 26)\n"
    "--retrigger : a note struck again ends the one still held\n"
    "--report    : summary of the conversion on standard error\n"
    "--help      : show this text (-h is not help: it disables the hold pedal)\n"
    "--version   : show the version\n";

}  // namespace midimacro::messages
