#pragma once

// Every text the command line writes; the reader's own lines are in
// midi/messages.h, the report's in core/messages.h, and the usage and help
// lines of the options in core/option_table.h.

#include <string_view>

namespace midimacro::messages {

// Driver
inline constexpr std::string_view kQuantizeRange = "error: -q[n] / n requires 1 ~ 192";
inline constexpr std::string_view kVoicesRange = "error: --voices n requires 1 ~ 26";
inline constexpr std::string_view kFileOpenError = "File open error, abort...";
inline constexpr std::string_view kFileReadError = "File read error, abort...";
inline constexpr std::string_view kOutputFilePrefix = "File ";
inline constexpr std::string_view kOutputOpenSuffix = " open error.";
inline constexpr std::string_view kOutputWriteSuffix = " write error.";
inline constexpr std::string_view kOutputIsInputSuffix = " is the input file, not overwritten.";
inline constexpr std::string_view kStdoutWriteError = "Output write error.";

inline constexpr std::string_view kUsageHead = "usage: ";
inline constexpr std::string_view kUsageArguments = " [option] input.mid [output.mml]";
inline constexpr std::string_view kStandardStreamHelp = "as input.mid, standard input; as output.mml, standard output";

}  // namespace midimacro::messages
