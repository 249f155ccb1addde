/*
 * Runs a whole collection of conversions from one command line and sums it up in one exit status.
 * Inputs are gathered and checked first, then the output folder is opened, the records of the
 * previous run are read if wanted, and leftovers are removed. A BatchRun then converts on several
 * threads, while this thread takes the outcomes, counts them, writes their record lines and prints
 * to standard error. The clean-up, the order of the messages and the record lines all lean on one
 * list of inputs, walked from first to last.
 */
#include "app/batch.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/messages.h"
#include "base/cpus.h"
#include "base/fill.h"
#include "core/report.h"
#include "core/report_json.h"
#include "files/batch.h"
#include "files/output.h"
#include "files/output_folder.h"
#include "files/paths.h"
#include "files/records.h"
#include "files/walk.h"

namespace midimacro {
namespace {

using Clock = std::chrono::steady_clock;

// A failed output outranks a refusal: when a run has both, the status is 255.
constexpr int kExitRefused = 1;
constexpr int kExitFailed = 255;

// Rounds half up to tenths, with negative values taken as zero: 2.37 becomes 24.2, is cut to 24,
// and is printed as 24 tenths.
std::string oneDecimal(double value) {
  const auto tenths = static_cast<std::uint64_t>(std::max(0.0, value) * 10 + 0.5);
  return decimal(tenths, 10);
}

void printText(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// The line redrawn in place on a terminal: files done of all, files per
// second, the time left at that pace, refusals so far.
std::string progressLine(std::size_t done, std::size_t total, std::size_t refusedSoFar, double seconds) {
  // With 20 of 50 files done after 4 seconds the rate is 5 and the time left 30 / 5 = 6 seconds.
  // Before the first file is done the rate is 0, and the time left is shown as a question mark
  // instead of dividing by it.
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  const std::string left = rate > 0 ? oneDecimal(static_cast<double>(total - done) / rate) : std::string("?");
  return filled(messages::kProgress,
                {std::to_string(done), std::to_string(total), oneDecimal(rate), left, std::to_string(refusedSoFar)});
}

}  // namespace

int runBatch(const CommandLine& commandLine) {
  const Clock::time_point start = Clock::now();
  // Requires outDir to be set; the driver calls this function only when it is.
  const std::string& outDir = *commandLine.outDir;
  // Gathered before the output folder is opened, so two inputs with the same output end the run
  // while the folder is still untouched.
  const auto inputs = collectBatchInputs(commandLine.files, commandLine.render, outDir);
  if (!inputs) {
    printText(inputs.error());
    printText("\n");
    return kExitFailed;
  }
  auto folder = OutputFolder::open(outDir);
  if (!folder) {
    printText(folder.error() + "\n");
    return kExitFailed;
  }
  std::vector<std::string> outputs;
  outputs.reserve(inputs.value().size());
  for (const BatchInput& input : inputs.value()) outputs.push_back(input.output);
  // --update reads what the last run wrote, its killed runs' leftovers too,
  // before those go.
  const Records previous = commandLine.update ? readRecords(folder.value()) : Records{};
  removeLeftovers(folder.value(), outputs);

  // The record an update needs is report.jsonl's, so --update keeps it too.
  const bool lines = (commandLine.jsonReport && !commandLine.render) || commandLine.update;
  std::optional<OutputTarget> jsonLines;
  if (lines) {
    jsonLines.emplace(OutputTarget::beneath(folder.value(), std::string(messages::kReportFileName)));
    // Asked before the first conversion, so a report that may not be replaced costs no work.
    if (const Status kept = jsonLines->refuse(false); !kept) {
      printText(kept.error() + "\n");
      return kExitFailed;
    }
  }

  // With --update alone, lines is set but hear is not: records are kept without asking for the
  // listening that a report needs.
  const BatchSettings settings{.options = commandLine.options,
                               .render = commandLine.render,
                               .hear = commandLine.showReport || (commandLine.jsonReport && !commandLine.render),
                               .update = commandLine.update,
                               .lines = lines};
  const std::size_t total = inputs.value().size();
  // At most one thread for each input and at least one: 8 jobs for 3 files give 3 threads.
  const int threads = static_cast<int>(std::max<std::size_t>(
      1, std::min<std::size_t>(static_cast<std::size_t>(commandLine.jobs.value_or(cpusAvailable())), total)));
  const bool terminal = ::isatty(STDERR_FILENO) != 0;
  constexpr auto kRedraw = std::chrono::milliseconds(100);

  std::size_t converted = 0;
  std::size_t refusedCount = 0;
  std::size_t skipped = 0;
  bool outputFailed = false;
  bool progressShown = false;
  Clock::time_point drawn = start;
  if (total > 0) {
    BatchRun run(inputs.value(), folder.value(), settings, previous, threads);
    // printed is both the count of outcomes handled and the index of the next one's input, so it
    // must advance once for each outcome. A round without outcomes still reaches the redraw below.
    for (std::size_t printed = 0; printed < total;) {
      std::vector<FileOutcome> ready = run.take(kRedraw);
      std::string text;
      for (FileOutcome& outcome : ready) {
        const std::string path = shownName(inputs.value()[printed].path);
        switch (outcome.status) {
          case RecordStatus::kConverted: ++converted; break;
          case RecordStatus::kRefused: ++refusedCount; break;
          case RecordStatus::kSkipped: ++skipped; break;
        }
        outputFailed = outputFailed || outcome.outputFailed;
        if (!outcome.reason.empty()) text += filled(messages::kInputLine, {path, outcome.reason}) + "\n";
        if (commandLine.showReport && outcome.report) {
          const std::string reportLines = reportText(*outcome.report);
          // The last line may lack its line end: find then gives npos, which min turns into the
          // size. For "a\nb" the pieces are 0 to 1 and 2 to 3, and a final line end adds no empty
          // piece.
          for (std::size_t at = 0, end = 0; at < reportLines.size(); at = end + 1) {
            end = std::min(reportLines.find('\n', at), reportLines.size());
            text += filled(messages::kInputLine, {path, std::string_view(reportLines).substr(at, end - at)}) + "\n";
          }
        }
        if (jsonLines) (void)jsonLines->write(outcome.line + "\n");  // a failed write is kept, and reported at the end
        ++printed;
      }
      // The cursor still stands on the progress line, so it is cleared first or the messages would
      // be appended to it.
      if (terminal && progressShown && !text.empty()) text.insert(0, messages::kClearLine);
      const Clock::time_point now = Clock::now();
      // New text has just wiped the progress line, so it is redrawn at once; otherwise at most
      // every 100 milliseconds.
      const bool due = !progressShown || now - drawn >= kRedraw || !text.empty();
      if (terminal && due && printed < total) {
        // The run is asked for its own counts, since printed and refusedCount cover only the
        // outcomes already taken here.
        const auto [done, refusedSoFar] = run.finished();
        text += std::string(messages::kClearLine) +
                progressLine(done, total, refusedSoFar, std::chrono::duration<double>(now - start).count());
        progressShown = true;
        drawn = now;
      }
      printText(text);
    }
  }
  std::string end;
  if (terminal && progressShown) end = messages::kClearLine;
  int status = refusedCount > 0 ? kExitRefused : 0;
  if (outputFailed) status = kExitFailed;
  if (jsonLines) {
    // Writes to the report were not checked one by one, so this is where their failure turns into
    // a message and status 255. The summary is still printed after it.
    if (const Status done = jsonLines->finish(); !done) {
      end += done.error() + "\n";
      status = kExitFailed;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  end += filled(messages::kSummary, {std::to_string(converted), std::to_string(refusedCount), std::to_string(skipped),
                                     oneDecimal(seconds)}) +
         "\n";
  printText(end);
  return status;
}

}  // namespace midimacro
