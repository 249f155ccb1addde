#include "app/batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/folder_walk.h"
#include "app/input_file.h"
#include "app/messages.h"
#include "app/output_target.h"
#include "app/paths.h"
#include "base/cpus.h"
#include "base/fill.h"
#include "core/convert.h"
#include "core/report.h"
#include "core/report_json.h"
#include "render/renderer.h"

namespace midimacro {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kExitRefused = 1;
constexpr int kExitFailed = 255;

// What became of one input.
struct Outcome {
  RecordStatus status = RecordStatus::kConverted;
  std::string reason;         // the one line, when refused
  bool outputFailed = false;  // refused because its output could not be written
  std::optional<ConversionReport> report;
};

Outcome refused(std::string reason, bool outputFailed = false) {
  return Outcome{.status = RecordStatus::kRefused, .reason = std::move(reason), .outputFailed = outputFailed};
}

// The output's folder is made only once there is something to put in it, so
// that a refused song leaves no empty folder behind.
class FolderMakingSink final : public TextSink {
 public:
  FolderMakingSink(OutputTarget& target, std::string folder) : target_(target), folder_(std::move(folder)) {}

  [[nodiscard]] Status write(std::string_view bytes) override {
    if (!made_) {
      makeFolders(folder_);  // a folder that cannot be made fails the open, which names the file
      made_ = true;
    }
    return target_.write(bytes);
  }

 private:
  OutputTarget& target_;
  std::string folder_;
  bool made_ = false;
};

// --update: the output exists and was changed after its input.
bool upToDate(const std::string& input, const std::string& output) {
  struct stat in {};
  struct stat out {};
  if (::stat(input.c_str(), &in) != 0 || ::stat(output.c_str(), &out) != 0) return false;
  if (out.st_mtim.tv_sec != in.st_mtim.tv_sec) return out.st_mtim.tv_sec > in.st_mtim.tv_sec;
  return out.st_mtim.tv_nsec > in.st_mtim.tv_nsec;
}

struct Settings {
  RunOptions options;
  bool render = false;
  bool hear = false;  // for a report
  bool update = false;
};

// Checks made before anything is written, as a single run makes them.
std::optional<Outcome> refuseOutput(const OutputTarget& target, const std::optional<FileIdentity>& input,
                                    const std::string& output, bool writingMidi) {
  if (input && target.isFile(*input)) {
    return refused(std::string(messages::kOutputFilePrefix) + output + std::string(messages::kOutputIsInputSuffix),
                   true);
  }
  if (const Status kept = target.refuseReplacingSource(writingMidi); !kept) return refused(kept.error(), true);
  return std::nullopt;
}

// A conversion done, and its output written but not yet in place: flushing
// it to the disk and renaming it waits on the disk, not on a CPU, and is left
// to other threads, so that the next song converts meanwhile.
struct Converted {
  Outcome outcome;
  std::optional<OutputTarget> unfinished;
};

Converted settled(Outcome outcome) { return Converted{.outcome = std::move(outcome), .unfinished = std::nullopt}; }

Converted toFinish(Outcome outcome, OutputTarget&& target) {
  Converted converted = settled(std::move(outcome));
  converted.unfinished.emplace(std::move(target));
  return converted;
}

// Puts the output in place; a failure on the way refuses the input after all.
void finish(Converted& converted) {
  if (!converted.unfinished) return;
  if (const Status done = converted.unfinished->finish(); !done) converted.outcome = refused(done.error(), true);
  converted.unfinished.reset();
}

Converted convertSong(const std::string& path, const std::string& output, const Settings& settings) {
  auto input = readInputFile(path);
  if (!input) return settled(refused(input.error()));
  OutputTarget target = OutputTarget::file(output);
  if (auto refusal = refuseOutput(target, input.value().identity, output, false)) return settled(std::move(*refusal));
  FolderMakingSink sink(target, std::string(parentOf(output)));
  auto conversion =
      convert(std::move(input.value().bytes), settings.options, Wanted{.document = &sink, .hear = settings.hear});
  if (!conversion) return settled(refused(conversion.error()));
  Outcome outcome;
  outcome.report = std::move(conversion.value().report);
  return toFinish(std::move(outcome), std::move(target));
}

Converted renderDocument(const std::string& path, const std::string& output) {
  auto input = InputReader::open(path);
  if (!input) return settled(refused(input.error()));
  OutputTarget target = OutputTarget::file(output);
  if (auto refusal = refuseOutput(target, input.value().identity(), output, true)) return settled(std::move(*refusal));
  MmlRenderer renderer;
  for (;;) {
    const auto block = input.value().next();
    if (!block) return settled(refused(block.error()));
    if (block.value().empty()) break;
    const Status read =
        renderer.feed(std::string_view(reinterpret_cast<const char*>(block.value().data()), block.value().size()));
    if (!read) return settled(refused(read.error()));
  }
  const auto midi = renderer.finish();
  if (!midi) return settled(refused(midi.error()));
  FolderMakingSink sink(target, std::string(parentOf(output)));
  (void)sink.write(std::string_view(reinterpret_cast<const char*>(midi.value().data()), midi.value().size()));
  return toFinish({}, std::move(target));  // the target keeps a failed write, which finish reports
}

Converted runOne(const BatchInput& input, const std::string& output, const Settings& settings) {
  if (input.output.empty()) return settled(refused(std::string(messages::kFileOpenError)));  // a folder not read
  if (settings.update && upToDate(input.path, output)) return settled(Outcome{.status = RecordStatus::kSkipped});
  return settings.render ? renderDocument(input.path, output) : convertSong(input.path, output, settings);
}

std::string oneDecimal(double value) {
  const auto tenths = static_cast<std::uint64_t>(std::max(0.0, value) * 10 + 0.5);
  return decimal(tenths, 10);
}

void printText(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// The inputs handed out to the pool's threads one at a time, from a shared
// counter, and their outcomes taken back in input order.  A thread takes an
// input only while it is less than a window ahead of the first outcome not
// yet printed, so that outcomes waiting for an earlier, longer song stay few;
// each holds its figures, never a document.  The outputs are put in place by
// threads of their own, several flushes to the disk at once, which the file
// system then commits together.
class Pool {
 public:
  Pool(const std::vector<BatchInput>& inputs, const std::vector<std::string>& outputs, const Settings& settings,
       int threads)
      : inputs_(inputs),
        outputs_(outputs),
        settings_(settings),
        window_(std::max<std::size_t>(64, 8 * static_cast<std::size_t>(threads))) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    for (int i = 0; i < (threads > 0 ? kFinishers : 0); ++i) finishers_.emplace_back([this] { finishOutputs(); });
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    for (std::thread& thread : threads_) thread.join();
    {
      const std::lock_guard lock(mutex_);
      converting_ = false;
    }
    toFinishChanged_.notify_all();
    for (std::thread& thread : finishers_) thread.join();
  }

  // The outcomes that follow the ones taken so far in input order, after
  // waiting up to wait for the next; fewer (or none) when it is not ready.
  std::vector<Outcome> take(Clock::duration wait) {
    std::vector<Outcome> ready;
    {
      std::unique_lock lock(mutex_);
      finishedChanged_.wait_for(lock, wait, [this] { return done_.contains(taken_); });
      for (auto next = done_.find(taken_); next != done_.end(); next = done_.find(taken_)) {
        ready.push_back(std::move(next->second));
        done_.erase(next);
        ++taken_;
      }
    }
    if (!ready.empty()) roomChanged_.notify_all();
    return ready;
  }

  // Finished so far, in any order, and how many of them were refused.
  std::pair<std::size_t, std::size_t> finished() {
    const std::lock_guard lock(mutex_);
    return {finished_, refusedSoFar_};
  }

 private:
  void work() {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex_);
        roomChanged_.wait(lock, [this] {
          return next_ >= inputs_.size() || (next_ < taken_ + window_ && toFinish_.size() < kFinishing);
        });
        if (next_ >= inputs_.size()) return;
        index = next_++;
      }
      Converted converted = runOne(inputs_[index], outputs_[index], settings_);
      if (!converted.unfinished) {
        done(index, std::move(converted.outcome));
        continue;
      }
      {
        const std::lock_guard lock(mutex_);
        toFinish_.emplace_back(index, std::move(converted));
      }
      toFinishChanged_.notify_one();
    }
  }

  void finishOutputs() {
    for (;;) {
      std::unique_lock lock(mutex_);
      toFinishChanged_.wait(lock, [this] { return !toFinish_.empty() || !converting_; });
      if (toFinish_.empty()) return;
      auto [index, converted] = std::move(toFinish_.front());
      toFinish_.pop_front();
      lock.unlock();
      roomChanged_.notify_all();
      finish(converted);
      done(index, std::move(converted.outcome));
    }
  }

  void done(std::size_t index, Outcome&& outcome) {
    {
      const std::lock_guard lock(mutex_);
      ++finished_;
      if (outcome.status == RecordStatus::kRefused) ++refusedSoFar_;
      done_.emplace(index, std::move(outcome));
    }
    finishedChanged_.notify_one();
  }

  // Flushes at once: enough for the file system to commit many together.
  static constexpr int kFinishers = 8;
  // Outputs written but not yet in place, each an open file: a bound on them
  // keeps the run inside the open files a process may have.
  static constexpr std::size_t kFinishing = 64;

  const std::vector<BatchInput>& inputs_;
  const std::vector<std::string>& outputs_;
  const Settings& settings_;
  const std::size_t window_;
  std::mutex mutex_;
  std::condition_variable roomChanged_;      // the printed outcomes moved on
  std::condition_variable finishedChanged_;  // an outcome came in
  std::size_t next_ = 0;                     // the next input to hand out
  std::size_t taken_ = 0;                    // outcomes taken back, in order
  std::size_t finished_ = 0;
  std::size_t refusedSoFar_ = 0;
  std::map<std::size_t, Outcome> done_;  // finished, not taken back yet
  std::deque<std::pair<std::size_t, Converted>> toFinish_;
  std::condition_variable toFinishChanged_;
  bool converting_ = true;            // the finishers stop once it is over and nothing is left
  std::vector<std::thread> threads_;  // last: started once everything above is ready
  std::vector<std::thread> finishers_;
};

// The line redrawn in place on a terminal: files done of all, files per
// second, the time left at that pace, refusals so far.
std::string progressLine(std::size_t done, std::size_t total, std::size_t refusedSoFar, double seconds) {
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  const std::string left = rate > 0 ? oneDecimal(static_cast<double>(total - done) / rate) : std::string("?");
  return filled(messages::kProgress,
                {std::to_string(done), std::to_string(total), oneDecimal(rate), left, std::to_string(refusedSoFar)});
}

}  // namespace

int runBatch(const CommandLine& commandLine) {
  const Clock::time_point start = Clock::now();
  const std::string& outDir = *commandLine.outDir;
  const auto inputs = collectBatchInputs(commandLine.files, commandLine.render, outDir);
  if (!inputs) {
    printText(inputs.error());
    printText("\n");
    return kExitFailed;
  }
  if (!makeFolders(outDir)) {
    printText(filled(messages::kOutDirNotMade, {outDir}) + "\n");
    return kExitFailed;
  }
  std::vector<std::string> outputs;
  outputs.reserve(inputs.value().size());
  for (const BatchInput& input : inputs.value()) outputs.push_back(joinPath(outDir, input.output));

  const bool json = commandLine.jsonReport && !commandLine.render;
  std::optional<OutputTarget> jsonLines;
  if (json) {
    jsonLines.emplace(OutputTarget::file(joinPath(outDir, messages::kReportFileName)));
    if (const Status kept = jsonLines->refuseReplacingSource(false); !kept) {
      printText(kept.error() + "\n");
      return kExitFailed;
    }
  }

  const Settings settings{.options = commandLine.options,
                          .render = commandLine.render,
                          .hear = commandLine.showReport || commandLine.jsonReport,
                          .update = commandLine.update};
  const std::size_t total = inputs.value().size();
  const int threads = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(commandLine.jobs.value_or(cpusAvailable())), total));
  const bool terminal = ::isatty(STDERR_FILENO) != 0;
  constexpr auto kRedraw = std::chrono::milliseconds(100);

  std::size_t converted = 0;
  std::size_t refusedCount = 0;
  std::size_t skipped = 0;
  bool outputFailed = false;
  bool progressShown = false;
  Clock::time_point drawn = start;
  {
    Pool pool(inputs.value(), outputs, settings, threads);
    for (std::size_t printed = 0; printed < total;) {
      std::vector<Outcome> ready = pool.take(kRedraw);
      std::string text;
      for (Outcome& outcome : ready) {
        const std::string& path = inputs.value()[printed].path;
        switch (outcome.status) {
          case RecordStatus::kConverted: ++converted; break;
          case RecordStatus::kRefused: ++refusedCount; break;
          case RecordStatus::kSkipped: ++skipped; break;
        }
        outputFailed = outputFailed || outcome.outputFailed;
        if (outcome.status == RecordStatus::kRefused) {
          text += filled(messages::kInputLine, {path, outcome.reason}) + "\n";
        }
        if (commandLine.showReport && outcome.report) {
          const std::string lines = reportText(*outcome.report);
          for (std::size_t at = 0, end = 0; at < lines.size(); at = end + 1) {
            end = std::min(lines.find('\n', at), lines.size());
            text += filled(messages::kInputLine, {path, std::string_view(lines).substr(at, end - at)}) + "\n";
          }
        }
        if (jsonLines) {
          const std::string record =
              reportRecord(path,
                           outcome.status == RecordStatus::kRefused && inputs.value()[printed].output.empty()
                               ? std::string_view()
                               : std::string_view(outputs[printed]),
                           outcome.status, outcome.reason, outcome.report ? &*outcome.report : nullptr);
          (void)jsonLines->write(record + "\n");  // a failed write is kept, and reported at the end
        }
        ++printed;
      }
      if (terminal && progressShown && !text.empty()) text.insert(0, messages::kClearLine);
      const Clock::time_point now = Clock::now();
      const bool due = !progressShown || now - drawn >= kRedraw || !text.empty();
      if (terminal && due && printed < total) {
        const auto [done, refusedSoFar] = pool.finished();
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
