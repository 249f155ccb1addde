#pragma once

// What an earlier run wrote into an output folder, read back from its
// report.jsonl, so that an output is skipped only when it was made from the
// same input with the same options (--update, the corpus).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "files/input.h"

namespace midimacro {

class OutputFolder;

struct Record {
  std::string options;  // as optionWords spells them
  InputStamp input;
  bool heard = false;  // its figures include what the document plays
  std::string line;    // the whole line, as written
};

// The records of outputs that were written, by the output's name as the
// lines give it.
using Records = std::unordered_map<std::string, Record>;

// The lines of report.jsonl in the output folder and of the report's
// temporary files that a killed run left there (in the order they were
// last written, a later line of an output winning); a line that does not
// read is passed over.  Nothing is followed: a report.jsonl that is a link
// is not read.
[[nodiscard]] Records readRecords(OutputFolder& folder);

// The records among these lines (each one line of report.jsonl), a later
// line of an output winning.
void addRecords(Records& records, std::string_view lines);

// An output's line once more, for a run that skips it: its status
// "skipped", its input's path as this run names it, its figures as they
// were.
[[nodiscard]] std::string skippedLine(const Record& record, std::string_view path);

}  // namespace midimacro
