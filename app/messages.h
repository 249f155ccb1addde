#pragma once

// Every text the command line writes; the reader's own lines are in
// midi/messages.h, the report's and the refusals of an option's value in
// core/messages.h, and the usage and help lines of the options in
// core/option_table.h.

#include <string_view>

namespace midimacro::messages {

// Driver
inline constexpr std::string_view kJobsRange = "error: --jobs n requires 1 ~ 1024";
inline constexpr std::string_view kReportValue = "error: --report takes no value but json";
inline constexpr std::string_view kNeedsOutDir = "error: --jobs and --update are for --out-dir";
inline constexpr std::string_view kOutDirStandardInput = "error: --out-dir converts named files, not standard input";
inline constexpr std::string_view kFileOpenError = "File open error, abort...";
inline constexpr std::string_view kFileReadError = "File read error, abort...";
inline constexpr std::string_view kOutputFilePrefix = "File ";
inline constexpr std::string_view kOutputOpenSuffix = " open error.";
inline constexpr std::string_view kOutputWriteSuffix = " write error.";
inline constexpr std::string_view kOutputIsInputSuffix = " is the input file, not overwritten.";
inline constexpr std::string_view kOutputIsMidiSuffix = " is a MIDI file, not overwritten.";
inline constexpr std::string_view kOutputIsMmlSuffix = " is an MML document, not overwritten.";
inline constexpr std::string_view kStdoutWriteError = "Output write error.";

// Batch runs (--out-dir); each "{}" takes a name or a number.
inline constexpr std::string_view kSameOutput = "error: {} and {} would both be written to {}, nothing converted";
inline constexpr std::string_view kOutDirNotMade = "Folder {} could not be made.";
// A refused input, or its report line: the input's path, then the line.
inline constexpr std::string_view kInputLine = "{}: {}";
// Redrawn in place while standard error is a terminal.
inline constexpr std::string_view kProgress = "{} of {} files, {} files/s, {} s left, {} refused";
inline constexpr std::string_view kSummary = "converted {}, refused {}, skipped {} in {} s";
inline constexpr std::string_view kClearLine = "\r\033[K";
inline constexpr std::string_view kReportFileName = "report.jsonl";

inline constexpr std::string_view kUsageHead = "usage: ";
inline constexpr std::string_view kUsageArguments = " [option] input.mid [output.mml]";
inline constexpr std::string_view kStandardStreamHelp = "as input.mid, standard input; as output.mml, standard output";

}  // namespace midimacro::messages
