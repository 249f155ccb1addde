#pragma once

// Every text the command line writes; the file rules' lines are in
// files/messages.h, the reader's own in midi/messages.h, the report's and the refusals of an option's value in
// core/messages.h, and the usage and help lines of the options in
// core/option_table.h.

#include <string_view>

#include "files/messages.h"

namespace midimacro::messages {

// Driver
inline constexpr std::string_view kJobsRange = "error: --jobs n requires 1 ~ 1024";
inline constexpr std::string_view kReportValue = "error: --report takes no value but json";
inline constexpr std::string_view kNeedsOutDir = "error: --jobs and --update are for --out-dir";
inline constexpr std::string_view kOutDirStandardInput = "error: --out-dir converts named files, not standard input";

// Batch runs (--out-dir); each "{}" takes a name or a number.
// Redrawn in place while standard error is a terminal.
inline constexpr std::string_view kProgress = "{} of {} files, {} files/s, {} s left, {} refused";
inline constexpr std::string_view kSummary = "converted {}, refused {}, skipped {} in {} s";
inline constexpr std::string_view kClearLine = "\r\033[K";

inline constexpr std::string_view kUsageHead = "usage: ";
inline constexpr std::string_view kUsageArguments = " [option] input.mid [output.mml]";
inline constexpr std::string_view kStandardStreamHelp = "as input.mid, standard input; as output.mml, standard output";

}  // namespace midimacro::messages
