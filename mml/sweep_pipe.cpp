#include "mml/sweep_pipe.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "base/expected.h"

namespace midimacro {

SweepPipe::SweepPipe(std::size_t textBytes, std::size_t steps)
    : textCapacity_(textBytes), stepCapacity_(steps), ring_(new char[textBytes]), steps_(new Sweep[steps]), in_(*this) {
  assert(textBytes > 0 && steps > 0);
}

// Steps are told with the text that follows them, before it is copied: the
// reading side then knows where each step's text ends however long it is.
Status SweepPipe::write(std::string_view bytes) {
  publishSteps();
  while (!bytes.empty()) {
    if (written_ - textFreed_ == textCapacity_) {
      textFreed_ = textOut_.load(std::memory_order_acquire);
      if (textFreed_ == kAbandoned) return Failure{"abandoned"};
      if (written_ - textFreed_ == textCapacity_) {
        textOut_.wait(textFreed_, std::memory_order_acquire);
        continue;
      }
    }
    const std::size_t at = written_ % textCapacity_;
    const std::size_t room = textCapacity_ - static_cast<std::size_t>(written_ - textFreed_);
    const std::size_t n = std::min({bytes.size(), room, textCapacity_ - at});
    std::memcpy(ring_.get() + at, bytes.data(), n);
    written_ += n;
    bytes.remove_prefix(n);
    textIn_.store(written_, std::memory_order_release);
    tell();
  }
  return Done{};
}

std::uint64_t SweepPipe::mark(SweepKind kind, std::uint32_t sweeps) {
  while (marked_ - stepsFreed_ == stepCapacity_) {
    stepsFreed_ = stepsOut_.load(std::memory_order_acquire);
    if (stepsFreed_ == kAbandoned) return marked_;
    if (marked_ - stepsFreed_ < stepCapacity_) break;
    // The reading side may be waiting for these steps' text, still in the
    // buffer: it goes first.
    (void)in_.flush();
    publishSteps();
    stepsOut_.wait(stepsFreed_, std::memory_order_acquire);
  }
  steps_[marked_ % stepCapacity_] = Sweep{kind, sweeps, in_.bytesPut()};
  ++marked_;
  if (kind == SweepKind::kChannelStart || kind == SweepKind::kChannelDone) {
    // The reading side would otherwise wait at the channel's edge until the
    // next channel's text fills the buffer.
    (void)in_.flush();
    publishSteps();
  }
  return marked_ - 1;
}

void SweepPipe::handOver(int channel, std::shared_ptr<const ChannelIndex> index) {
  indexes_[static_cast<std::size_t>(channel)] = std::move(index);
}

bool SweepPipe::waitUntilTaken(std::uint64_t step) {
  for (;;) {
    stepsFreed_ = stepsOut_.load(std::memory_order_acquire);
    if (stepsFreed_ == kAbandoned) return false;
    if (stepsFreed_ > step) return true;
    stepsOut_.wait(stepsFreed_, std::memory_order_acquire);
  }
}

std::shared_ptr<const ChannelIndex> SweepPipe::takeOver(int channel) {
  return std::move(indexes_[static_cast<std::size_t>(channel)]);
}

void SweepPipe::close() {
  (void)in_.flush();
  publishSteps(kClosed);
}

void SweepPipe::publishSteps(std::uint64_t closed) {
  stepsIn_.store(marked_ | closed, std::memory_order_release);
  tell();
}

void SweepPipe::tell() {
  news_.store(++told_, std::memory_order_release);
  news_.notify_one();
}

// Takes in what the writing side has told, waiting for news when there is
// none; false once the pipe is closed and nothing is left to come.  The news
// is loaded first: whatever was told after it wakes the wait.
bool SweepPipe::look() {
  const std::uint64_t news = news_.load(std::memory_order_acquire);
  const std::uint64_t text = textIn_.load(std::memory_order_acquire);
  const std::uint64_t steps = stepsIn_.load(std::memory_order_acquire);
  if (text != textSeen_ || steps != stepsSeen_) {
    textSeen_ = text;
    stepsSeen_ = steps;
    return true;
  }
  if (closed()) return false;
  giveBack();
  news_.wait(news, std::memory_order_acquire);
  return true;
}

// The reading side tells what it has freed a quarter of a ring at a time,
// and always before it waits: the writing side may be waiting for it.
void SweepPipe::giveBack() {
  if (read_ != readTold_) {
    readTold_ = read_;
    textOut_.store(read_, std::memory_order_release);
    textOut_.notify_one();
  }
  if (taken_ != takenTold_) {
    takenTold_ = taken_;
    stepsOut_.store(taken_, std::memory_order_release);
    stepsOut_.notify_one();
  }
}

Sweep SweepPipe::next() {
  while (taken_ == stepsPublished()) {
    if (!look()) return Sweep{};
  }
  const Sweep sweep = steps_[taken_ % stepCapacity_];
  ++taken_;
  // The writing side waits for a channel's start to be taken before it
  // builds the next channel's index.
  if (sweep.kind == SweepKind::kChannelStart || taken_ - takenTold_ >= stepCapacity_ / 4) giveBack();
  return sweep;
}

void SweepPipe::copyUpTo(std::uint64_t end, TextOut& out) {
  while (read_ < end) {
    const std::size_t at = read_ % textCapacity_;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(end - read_, textCapacity_ - at));
    out.put(std::string_view(ring_.get() + at, n));
    read_ += n;
    if (read_ - readTold_ >= textCapacity_ / 4) giveBack();
  }
}

// The step's text ends where the next step starts.  Until that step is
// told, all text that arrives is this step's.
void SweepPipe::putLines(TextOut& out) {
  for (;;) {
    if (taken_ < stepsPublished()) {
      const std::uint64_t end = steps_[taken_ % stepCapacity_].start;
      copyUpTo(std::min(end, textSeen_), out);
      if (read_ == end) return;
    } else {
      copyUpTo(textSeen_, out);
    }
    if (!look()) return;  // the writing side stopped in the middle of the sweep
  }
}

void SweepPipe::leave() {
  textOut_.store(kAbandoned, std::memory_order_release);
  textOut_.notify_one();
  stepsOut_.store(kAbandoned, std::memory_order_release);
  stepsOut_.notify_one();
}

}  // namespace midimacro
