#pragma once

// Every text of the file rules: what a run says of an input it cannot read,
// an output it will not write, and a collection it cannot convert.  The
// command line prints them; the library and the Python module hand them to
// their callers.  Each "{}" takes a name or a number.

#include <string_view>

namespace midimacro::messages {

// Inputs
inline constexpr std::string_view kFileOpenError = "File open error, abort...";
inline constexpr std::string_view kFileReadError = "File read error, abort...";
// Far above any song: a bound on every read, so that /dev/zero or an endless
// pipe ends as a refusal instead of taking all memory.
inline constexpr std::string_view kFileTooLarge = "File larger than 1 GiB, abort...";
inline constexpr std::string_view kOutOfMemory = "Out of memory, abort...";
// A FIFO, device or socket found in a folder: a walk takes regular files only.
inline constexpr std::string_view kNotRegularInput = "not a regular file, skipped";

// Outputs: the prefix, the name, then one of the suffixes.
inline constexpr std::string_view kOutputFilePrefix = "File ";
inline constexpr std::string_view kOutputOpenSuffix = " open error.";
inline constexpr std::string_view kOutputWriteSuffix = " write error.";
inline constexpr std::string_view kOutputIsInputSuffix = " is the input file, not overwritten.";
inline constexpr std::string_view kOutputIsMidiSuffix = " is a MIDI file, not overwritten.";
inline constexpr std::string_view kOutputIsMmlSuffix = " is an MML document, not overwritten.";
inline constexpr std::string_view kOutputIsLinkSuffix = " is a symbolic link, not followed.";
inline constexpr std::string_view kOutputIsBlockDeviceSuffix = " is a block device, not written.";
inline constexpr std::string_view kOutputNotRegularSuffix = " is not a regular file, not written.";
inline constexpr std::string_view kStdoutWriteError = "Output write error.";
inline constexpr std::string_view kMidiToTerminal = "MIDI data not written to a terminal.";

// Collections (--out-dir, the corpus)
inline constexpr std::string_view kSameOutput = "error: {} and {} would both be written to {}, nothing converted";
inline constexpr std::string_view kOutDirNotMade = "Folder {} could not be made.";
// A refused input, or its report line: the input's path, then the line.
inline constexpr std::string_view kInputLine = "{}: {}";
inline constexpr std::string_view kReportFileName = "report.jsonl";

}  // namespace midimacro::messages
