#pragma once

// A collection converted (or rendered) into an output folder: each input
// read, converted and written by the file rules, the outputs put in place
// while the next songs convert, and the outcomes handed back in input order.
// The command line's --out-dir and the corpus's workers (through the
// library and the Python module) both run it; neither prints from here.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/report.h"
#include "core/report_json.h"
#include "core/run_options.h"
#include "files/output.h"
#include "files/records.h"
#include "files/walk.h"

namespace midimacro {

class OutputFolder;

struct BatchSettings {
  RunOptions options;
  bool render = false;  // the inputs are documents, the outputs the MIDI files they play
  bool hear = false;    // the figures include what each document plays of its song
  bool update = false;  // an output made from the same input with the same options is skipped
  bool lines = false;   // each outcome carries its line of report.jsonl
};

// What became of one input.
struct FileOutcome {
  RecordStatus status = RecordStatus::kConverted;
  std::string reason;         // the one line, when refused (or skipped for a reason)
  bool outputFailed = false;  // refused because its output could not be written
  std::optional<ConversionReport> report;
  std::string line;  // its line of report.jsonl, when asked for
};

// The inputs handed out to threads one at a time, from a shared counter,
// and their outcomes taken back in input order.  A thread takes an input
// only while it is less than a window ahead of the first outcome not yet
// taken, so that outcomes waiting for an earlier, longer song stay few; each
// holds its figures, never a document.  The outputs are flushed and put in
// place by threads of their own, several flushes to the disk at once, which
// the file system then commits together.
class BatchRun {
 public:
  // previous: the records of an earlier run, for settings.update.  Every
  // argument must outlive the run.
  BatchRun(const std::vector<BatchInput>& inputs, OutputFolder& folder, const BatchSettings& settings,
           const Records& previous, int threads);
  BatchRun(const BatchRun&) = delete;
  BatchRun& operator=(const BatchRun&) = delete;
  ~BatchRun();  // hands out no further input, and waits for the threads

  // The outcomes that follow the ones taken so far in input order, after
  // waiting up to wait for the next; fewer (or none) when it is not ready.
  std::vector<FileOutcome> take(std::chrono::steady_clock::duration wait);

  // Finished so far, in any order, and how many of them were refused.
  std::pair<std::size_t, std::size_t> finished();

 private:
  // A conversion done, its output written but maybe not yet in place.
  struct Converted {
    FileOutcome outcome;
    std::optional<OutputTarget> unfinished;
  };

  void work();
  // No further input handed out; waits for every thread.
  void stop();
  void finishOutputs();
  // The output to a finishing thread, or put in place here when there is none.
  void handOn(std::size_t index, Converted&& converted);
  void done(std::size_t index, FileOutcome&& outcome);
  Converted runOne(const BatchInput& input);
  // The outcome, without its line unless it comes from elsewhere.
  Converted attempt(const BatchInput& input, const std::string& output);
  Converted convertSong(const BatchInput& input, const std::string& output);
  Converted renderDocument(const BatchInput& input, const std::string& output);
  // Puts the output in place; a failure on the way refuses the input after all.
  void finish(std::size_t index, Converted& converted);

  // Flushes at once: enough for the file system to commit many together.
  static constexpr int kFinishers = 8;

  const std::vector<BatchInput>& inputs_;
  OutputFolder& folder_;
  const BatchSettings& settings_;
  const Records& previous_;
  const std::string optionWords_;
  const std::size_t window_;
  // Outputs written but not yet in place, each an open file and its
  // folder: a bound on them keeps the run well inside the open files the
  // process may have (an eighth of them, at most 64).
  const std::size_t finishing_;
  std::mutex mutex_;
  std::condition_variable roomChanged_;      // the taken outcomes moved on
  std::condition_variable finishedChanged_;  // an outcome came in
  std::size_t next_ = 0;                     // the next input to hand out
  std::size_t taken_ = 0;                    // outcomes taken back, in order
  std::size_t finished_ = 0;
  std::size_t refusedSoFar_ = 0;
  std::map<std::size_t, FileOutcome> done_;  // finished, not taken back yet
  std::deque<std::pair<std::size_t, Converted>> toFinish_;
  std::condition_variable toFinishChanged_;
  bool converting_ = true;            // the finishers stop once it is over and nothing is left
  bool stopping_ = false;             // no input is handed out any more
  std::vector<std::thread> threads_;  // last: started once everything above is ready
  std::vector<std::thread> finishers_;
};

// The whole batch on the calling thread (and the threads that put outputs
// in place), its outcomes in input order.
[[nodiscard]] std::vector<FileOutcome> convertBatch(const std::vector<BatchInput>& inputs, OutputFolder& folder,
                                                    const BatchSettings& settings, const Records& previous);

}  // namespace midimacro
