#pragma once

#include "app/command_line.h"

namespace midimacro {

// --out-dir: converts every input of the command line (files, and the songs
// in folders) into the output folder, on --jobs threads, each conversion as
// a single run makes it.  Prints refusals, report lines and progress on
// standard error in input order, and writes DIR/report.jsonl for
// --report=json.  Returns the exit status: 0 when every input was converted
// or skipped, 1 when one was refused, 255 when an output could not be
// written or the folder made.
[[nodiscard]] int runBatch(const CommandLine& commandLine);

}  // namespace midimacro
