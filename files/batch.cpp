/*
 * Turns a list of inputs into files beneath an output folder, using converting threads and
 * finishing threads. A converting thread draws an index from next_, takes that input through
 * runOne() and passes the result to handOn(), which queues a written output in toFinish_ or, with
 * nothing left to put in place, records the outcome. Outcomes gather in done_ under their input's
 * index, and take() releases them in unbroken order. mutex_ guards the counters, both collections
 * and the stop flags; conversion and flushing run outside it. The caller must keep calling take(),
 * because a large batch starts further inputs only as taken_ advances.
 */
#include "files/batch.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <string_view>

#include "core/convert.h"
#include "core/option_table.h"
#include "files/input.h"
#include "files/messages.h"
#include "files/output_folder.h"
#include "files/paths.h"
#include "render/renderer.h"

namespace midimacro {
namespace {

// What a render's record says it was made with: rendering has no options.
constexpr std::string_view kRenderWords = "--render";

// The report and line stay empty: runOne() adds the line afterwards, while finish(), which runs
// later than that, writes its own.
FileOutcome refused(std::string reason, bool outputFailed = false) {
  return FileOutcome{.status = RecordStatus::kRefused, .reason = std::move(reason), .outputFailed = outputFailed};
}

// The output's folder is made only once there is something to put in it, so
// that a refused song leaves no empty folder behind: the target makes it at
// its first write.
Status refuseOutput(const OutputTarget& target, const std::optional<FileIdentity>& input, bool writingMidi) {
  // Asked before the look at the contents, so that a file named as its own output is refused
  // whatever its first bytes are. An input without an identity, such as a pipe, skips this test.
  if (input && target.isFile(*input)) {
    return Failure{std::string(messages::kOutputFilePrefix) + shownName(target.path()) +
                   std::string(messages::kOutputIsInputSuffix)};
  }
  return target.refuse(writingMidi);
}

// Whether the output stands beneath the folder as a regular file.
bool outputExists(OutputFolder& folder, const std::string& relative) {
  const auto reached = folder.reach(parentOf(relative), false);
  struct stat info {};
  // A symbolic link under the name is not followed and so does not count: the input is then
  // converted again, and the target refuses the link.
  return reached && reached.value().found() &&
         ::fstatat(reached.value().get(), std::string(fileNameOf(relative)).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode);
}

// An eighth of the open-file limit, held between 1 and 64: a limit of 256 gives 32, 1024 gives 128
// and so 64, and 4 gives 0 and so 1. The floor matters because work() waits for a queue shorter
// than this number, which 0 would never allow.
std::size_t outputsToFinishAtOnce() {
  constexpr std::size_t kMost = 64;
  struct rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return kMost;
  return std::clamp<std::size_t>(static_cast<std::size_t>(files.rlim_cur / 8), 1, kMost);
}

}  // namespace

// The window is eight inputs per converting thread and at least 64: 4 threads get 64, 16 get 128.
// It is computed before the body corrects threads, so it applies its own lower bound.
BatchRun::BatchRun(const std::vector<BatchInput>& inputs, OutputFolder& folder, const BatchSettings& settings,
                   const Records& previous, int threads)
    : inputs_(inputs),
      folder_(folder),
      settings_(settings),
      previous_(previous),
      optionWords_(settings.render ? std::string(kRenderWords) : optionWords(settings.options)),
      window_(std::max<std::size_t>(64, 8 * static_cast<std::size_t>(std::max(threads, 1)))),
      finishing_(outputsToFinishAtOnce()) {
  threads = std::max(threads, 1);
  // A system that refuses more threads (a limit on processes) leaves the
  // run with those it has: without a converting thread the caller's thread
  // converts in take(), without a finishing one the converting thread puts
  // its output in place itself.
  try {
    // Finishing threads come first because handOn() reads finishers_ without the lock: the vector
    // must have stopped growing before a converting thread can look at it.
    for (int i = 0; i < kFinishers; ++i) finishers_.emplace_back([this] { finishOutputs(); });
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
  }
}

BatchRun::~BatchRun() { stop(); }

void BatchRun::stop() {
  // A caller that stops taking outcomes early (it is unwinding) must not
  // leave the threads waiting for room: no further input is handed out.
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  roomChanged_.notify_all();
  // Converting threads may still add to toFinish_, so they are joined before converting_ is
  // cleared. The finishing threads leave only at an empty queue, and an output already queued is
  // still put in place.
  for (std::thread& thread : threads_) thread.join();
  {
    const std::lock_guard lock(mutex_);
    converting_ = false;
  }
  toFinishChanged_.notify_all();
  for (std::thread& thread : finishers_) thread.join();
}

std::vector<FileOutcome> BatchRun::take(std::chrono::steady_clock::duration wait) {
  if (threads_.empty()) {
    std::optional<std::size_t> index;
    {
      const std::lock_guard lock(mutex_);
      if (!stopping_ && next_ < inputs_.size()) index = next_++;
    }
    // Runs without the lock, so that finishing threads can record their outcomes meanwhile. One
    // call converts at most one input this way.
    if (index) handOn(*index, runOne(inputs_[*index]));
  }
  std::vector<FileOutcome> ready;
  {
    std::unique_lock lock(mutex_);
    finishedChanged_.wait_for(lock, wait, [this] { return done_.contains(taken_); });
    // Stops at the first gap: with taken_ at 3 and outcomes 3, 4 and 6 present, it returns 3 and
    // 4, leaves taken_ at 5 and keeps 6 for a later call.
    for (auto next = done_.find(taken_); next != done_.end(); next = done_.find(taken_)) {
      ready.push_back(std::move(next->second));
      done_.erase(next);
      ++taken_;
    }
  }
  if (!ready.empty()) roomChanged_.notify_all();
  return ready;
}

std::pair<std::size_t, std::size_t> BatchRun::finished() {
  // One lock covers both numbers, so they belong to the same moment. They include outcomes still
  // waiting in done_ and can run ahead of what take() has returned.
  const std::lock_guard lock(mutex_);
  return {finished_, refusedSoFar_};
}

void BatchRun::work() {
  for (;;) {
    std::size_t index = 0;
    {
      std::unique_lock lock(mutex_);
      roomChanged_.wait(lock, [this] {
        // With taken_ at 10 and a window of 64, indexes up to 73 may start. The two ending
        // conditions stand beside the limits so that a thread waiting for room also wakes to
        // leave.
        return stopping_ || next_ >= inputs_.size() || (next_ < taken_ + window_ && toFinish_.size() < finishing_);
      });
      if (stopping_ || next_ >= inputs_.size()) return;
      index = next_++;
    }
    handOn(index, runOne(inputs_[index]));
  }
}

void BatchRun::handOn(std::size_t index, Converted&& converted) {
  // A refused or skipped input has no output to put in place and goes straight to done(), without
  // waiting behind queued flushes.
  if (converted.unfinished && !finishers_.empty()) {
    {
      const std::lock_guard lock(mutex_);
      toFinish_.emplace_back(index, std::move(converted));
    }
    toFinishChanged_.notify_one();
    return;
  }
  finish(index, converted);
  done(index, std::move(converted.outcome));
}

void BatchRun::finishOutputs() {
  for (;;) {
    std::unique_lock lock(mutex_);
    toFinishChanged_.wait(lock, [this] { return !toFinish_.empty() || !converting_; });
    // An empty queue here means that converting_ is false as well, so nothing can be added any
    // more.
    if (toFinish_.empty()) return;
    auto [index, converted] = std::move(toFinish_.front());
    toFinish_.pop_front();
    lock.unlock();
    // The queue just became shorter, which may be the room a converting thread waits for in
    // work().
    roomChanged_.notify_all();
    finish(index, converted);
    done(index, std::move(converted.outcome));
  }
}

void BatchRun::done(std::size_t index, FileOutcome&& outcome) {
  {
    const std::lock_guard lock(mutex_);
    ++finished_;
    if (outcome.status == RecordStatus::kRefused) ++refusedSoFar_;
    done_.emplace(index, std::move(outcome));
  }
  finishedChanged_.notify_one();
}

void BatchRun::finish(std::size_t index, Converted& converted) {
  if (!converted.unfinished) return;
  if (const Status put = converted.unfinished->finish(); !put) {
    // Replaces the whole outcome, its report included. A line made earlier says the input was
    // converted, so a new one is needed here.
    converted.outcome = refused(put.error(), true);
    if (settings_.lines) {
      const BatchInput& input = inputs_[index];
      converted.outcome.line = reportRecord(input.path, joinPath(folder_.path(), input.output), RecordStatus::kRefused,
                                            converted.outcome.reason, nullptr);
    }
  }
  // Destroys the target before the outcome is published; after a failure this removes the
  // temporary file it still holds.
  converted.unfinished.reset();
}

BatchRun::Converted BatchRun::runOne(const BatchInput& input) {
  // An input without an output name gets an empty path, not the folder's own.
  const std::string output = input.output.empty() ? std::string() : joinPath(folder_.path(), input.output);
  Converted converted = attempt(input, output);
  // Lines that carry a source, or repeat an earlier record, were made on the way and are kept.
  if (settings_.lines && converted.outcome.line.empty()) {
    converted.outcome.line = reportRecord(input.path, output, converted.outcome.status, converted.outcome.reason,
                                          converted.outcome.report ? &*converted.outcome.report : nullptr);
  }
  return converted;
}

BatchRun::Converted BatchRun::attempt(const BatchInput& input, const std::string& output) {
  switch (input.kind) {
    case BatchInput::Kind::kUnreadableFolder:
      return Converted{.outcome = refused(std::string(messages::kFileOpenError)), .unfinished = std::nullopt};
    case BatchInput::Kind::kNotRegular:
      return Converted{
          .outcome = FileOutcome{.status = RecordStatus::kSkipped, .reason = std::string(messages::kNotRegularInput)},
          .unfinished = std::nullopt};
    case BatchInput::Kind::kNamed:
    case BatchInput::Kind::kFound: break;
  }
  if (settings_.update) {
    const auto record = previous_.find(output);
    // The four conditions must all hold, and those needing no file access come first. A record
    // with heard figures serves a run with or without hear; one lacking them is remade when hear
    // is set.
    if (record != previous_.end() && record->second.options == optionWords_ &&
        (record->second.heard || !settings_.hear) && inputStampOf(input.path) == record->second.input &&
        outputExists(folder_, input.output)) {
      FileOutcome skipped{.status = RecordStatus::kSkipped};
      if (settings_.lines) skipped.line = skippedLine(record->second, input.path);
      return Converted{.outcome = std::move(skipped), .unfinished = std::nullopt};
    }
  }
  // An exception leaving a thread's function would end the process, so running out of memory
  // refuses this input alone.
  try {
    return settings_.render ? renderDocument(input, output) : convertSong(input, output);
  } catch (const std::bad_alloc&) {
    return Converted{.outcome = refused(std::string(messages::kOutOfMemory)), .unfinished = std::nullopt};
  }
}

BatchRun::Converted BatchRun::convertSong(const BatchInput& input, const std::string& output) {
  const InputOrigin origin = input.kind == BatchInput::Kind::kFound ? InputOrigin::kFound : InputOrigin::kNamed;
  auto read = readInputFile(input.path, origin);
  if (!read) return Converted{.outcome = refused(read.error()), .unfinished = std::nullopt};
  OutputTarget target = OutputTarget::beneath(folder_, input.output);
  // Checked before converting, so that a refused output costs no conversion.
  if (const Status kept = refuseOutput(target, read.value().identity, false); !kept) {
    return Converted{.outcome = refused(kept.error(), true), .unfinished = std::nullopt};
  }
  const std::optional<InputStamp> stamp = read.value().stamp;
  auto conversion =
      convert(std::move(read.value().bytes), settings_.options, Wanted{.document = &target, .hear = settings_.hear});
  // Returning here destroys the target, which removes any temporary file it had begun.
  if (!conversion) return Converted{.outcome = refused(conversion.error()), .unfinished = std::nullopt};
  Converted converted;
  converted.outcome.report = std::move(conversion.value().report);
  // The stamp dates from the opening of the input, before its first byte was read, so a later
  // change to the size or modification time shows up against the record in an update run.
  if (settings_.lines && stamp) {
    const RecordSource source{.options = optionWords_, .inputSize = stamp->size, .inputModifiedNs = stamp->modifiedNs};
    converted.outcome.line =
        reportRecord(input.path, output, RecordStatus::kConverted, "", &*converted.outcome.report, &source);
  }
  converted.unfinished.emplace(std::move(target));
  return converted;
}

BatchRun::Converted BatchRun::renderDocument(const BatchInput& input, const std::string& output) {
  const InputOrigin origin = input.kind == BatchInput::Kind::kFound ? InputOrigin::kFound : InputOrigin::kNamed;
  auto reader = InputReader::open(input.path, origin);
  if (!reader) return Converted{.outcome = refused(reader.error()), .unfinished = std::nullopt};
  OutputTarget target = OutputTarget::beneath(folder_, input.output);
  if (const Status kept = refuseOutput(target, reader.value().identity(), true); !kept) {
    return Converted{.outcome = refused(kept.error(), true), .unfinished = std::nullopt};
  }
  MmlRenderer renderer;
  for (;;) {
    const auto block = reader.value().next();
    if (!block) return Converted{.outcome = refused(block.error()), .unfinished = std::nullopt};
    // An empty block is the end of the input, not a pause in it.
    if (block.value().empty()) break;
    const Status read =
        renderer.feed(std::string_view(reinterpret_cast<const char*>(block.value().data()), block.value().size()));
    if (!read) return Converted{.outcome = refused(read.error()), .unfinished = std::nullopt};
  }
  // The target is first written after the whole document has rendered, so a failure up to here
  // leaves an existing output untouched and makes no folder.
  const auto midi = renderer.finish();
  if (!midi) return Converted{.outcome = refused(midi.error()), .unfinished = std::nullopt};
  (void)target.write(std::string_view(reinterpret_cast<const char*>(midi.value().data()), midi.value().size()));
  Converted converted;
  if (settings_.lines && reader.value().stamp()) {
    const InputStamp& stamp = *reader.value().stamp();
    const RecordSource source{.options = optionWords_, .inputSize = stamp.size, .inputModifiedNs = stamp.modifiedNs};
    converted.outcome.line = reportRecord(input.path, output, RecordStatus::kConverted, "", nullptr, &source);
  }
  converted.unfinished.emplace(std::move(target));  // the target keeps a failed write, which finish reports
  return converted;
}

std::vector<FileOutcome> convertBatch(const std::vector<BatchInput>& inputs, OutputFolder& folder,
                                      const BatchSettings& settings, const Records& previous) {
  std::vector<FileOutcome> outcomes;
  outcomes.reserve(inputs.size());
  BatchRun run(inputs, folder, settings, previous, 1);
  // Counts outcomes because take() may return none when its wait runs out. Empty inputs never
  // reach take(), which would wait the full hour for an outcome that cannot come.
  while (outcomes.size() < inputs.size()) {
    for (FileOutcome& outcome : run.take(std::chrono::hours(1))) outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

}  // namespace midimacro
