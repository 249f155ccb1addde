#include "core/overlapped_split.h"

#include <utility>

#include "midi/smf_reader.h"

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define MIDIMACRO_NO_THREADS 1
#else
#include <atomic>
#include <cassert>
#include <cstdint>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>

#include "core/released_thread.h"
#if __has_include(<sched.h>)
#include <sched.h>
#endif
#endif

namespace midimacro {
namespace {

Expected<OverlappedSplit> readThenSplit(Bytes midi, const SplitOptions& options,
                                        const std::function<void()>& readDone) {
  auto song = readSong(midi);
  if (readDone) readDone();
  if (!song) return Failure{song.error()};
  const std::optional<SmpteDivision> smpte = song.value().smpte;
  return OverlappedSplit{.split = split(std::move(song).value(), options), .smpte = smpte};
}

}  // namespace
}  // namespace midimacro

#ifdef MIDIMACRO_NO_THREADS

namespace midimacro {

unsigned cpusAvailable() { return 1; }

Expected<OverlappedSplit> readWhileSplitting(Bytes midi, const SplitOptions& options,
                                             const std::function<void()>& readDone) {
  return readThenSplit(midi, options, readDone);
}

}  // namespace midimacro

#else

namespace midimacro {
namespace {

// What the reading thread tells the splitting one: a count of events in
// place, or one of these.
constexpr std::uint64_t kReadDone = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kReadRestarts = kReadDone - 1;
// Events told at a time: a waiting splitter wakes once for this many (256
// KiB of them), not once for every block the reader merges.
constexpr std::size_t kTellEvery = std::size_t{1} << 15;

enum class Acknowledgement : std::uint8_t { kNone, kGiven, kSplitterGone };

// The one word the reader writes and the splitter waits on, and the one the
// splitter answers a restart with.  Apart, so that neither side's writes
// evict the other's line.
class Handoff final : public ReadWatcher {
 public:
  // The reader's side.
  void merged(Event* events, std::size_t count) override {
    if (count - told_ < kTellEvery) return;  // the rest comes with the next, or with the whole song
    assert(events_.load(std::memory_order_relaxed) == nullptr || events_.load(std::memory_order_relaxed) == events);
    events_.store(events, std::memory_order_relaxed);
    told_ = count;
    publish(count);
  }
  void restarting() override {
    told_ = 0;
    publish(kReadRestarts);
    // The splitter may still be reading the array, or giving its pages back.
    answer_.wait(Acknowledgement::kNone, std::memory_order_acquire);
    Acknowledgement given = Acknowledgement::kGiven;
    answer_.compare_exchange_strong(given, Acknowledgement::kNone, std::memory_order_relaxed);
  }
  void done() { publish(kReadDone); }

  // The splitter's side.
  [[nodiscard]] std::uint64_t newsAfter(std::uint64_t seen) const {
    news_.wait(seen, std::memory_order_acquire);
    return news_.load(std::memory_order_acquire);
  }
  [[nodiscard]] Event* events() const { return events_.load(std::memory_order_relaxed); }
  [[nodiscard]] bool readingDone() const { return news_.load(std::memory_order_acquire) == kReadDone; }
  void acknowledge() { answer(Acknowledgement::kGiven); }
  // Whatever comes after this, the reader never waits for the splitter again.
  void leave() { answer(Acknowledgement::kSplitterGone); }

 private:
  void publish(std::uint64_t news) {
    news_.store(news, std::memory_order_release);
    news_.notify_one();
  }
  void answer(Acknowledgement acknowledgement) {
    answer_.store(acknowledgement, std::memory_order_release);
    answer_.notify_one();
  }

  std::size_t told_ = 0;  // the reader's own
  alignas(64) std::atomic<std::uint64_t> news_{0};
  std::atomic<Event*> events_{nullptr};
  alignas(64) std::atomic<Acknowledgement> answer_{Acknowledgement::kNone};
};

}  // namespace

unsigned cpusAvailable() {
#ifdef CPU_COUNT
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
  return std::thread::hardware_concurrency();
}

Expected<OverlappedSplit> readWhileSplitting(Bytes midi, const SplitOptions& options,
                                             const std::function<void()>& readDone) {
  Handoff handoff;
  std::optional<Expected<Song> > song;
  std::exception_ptr thrown;
  std::thread thread;
  try {
    thread = std::thread([&] {
      try {
        song.emplace(readSong(midi, &handoff));
      } catch (...) {
        thrown = std::current_exception();
      }
      handoff.done();
    });
  } catch (const std::system_error&) {
    return readThenSplit(midi, options, readDone);
  }
  ReleasedThread<Handoff> reader(handoff, std::move(thread));

  FollowingSplit follower(options);
  // The file's bytes go as soon as the reader is done with them, not once
  // the splitter has caught up: its output grows meanwhile.
  bool letGo = false;
  const auto letGoOnceRead = [&] {
    if (letGo || !handoff.readingDone()) return;
    letGo = true;
    if (readDone) readDone();
  };
  for (std::uint64_t news = 0; news != kReadDone;) {
    news = handoff.newsAfter(news);
    if (news == kReadRestarts) {
      follower.restart();
      handoff.acknowledge();
      continue;
    }
    if (news != kReadDone) follower.take(handoff.events(), news, false, letGoOnceRead);
  }
  reader.join();
  letGoOnceRead();
  if (thrown) std::rethrow_exception(thrown);
  if (!song->ok()) return Failure{song->error()};
  Song& read = song->value();
  follower.take(read.events.data(), read.events.size(), true);
  return OverlappedSplit{.split = std::move(follower).finish(std::move(read.events)), .smpte = read.smpte};
}

}  // namespace midimacro

#endif
