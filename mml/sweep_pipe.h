#pragma once

// The bar lines of a channel's later sub-tracks, written on a second thread
// and handed to the thread that writes the document.  A channel's text goes
// sweep by sweep (one bar line of every sub-track, in letter order), so the
// later sub-tracks' part of each sweep can be written apart and put after the
// earlier ones' part: the two threads never hold more than the pipe's bounded
// text between them, whatever the size of the song.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "mml/text_out.h"
#include "split/split_song.h"

namespace midimacro {

// What one step of the later sub-tracks' writing is.
enum class SweepKind : std::uint8_t {
  kChannelStart,  // the channel's index is handed over (handOver)
  kLines,         // their lines of one sweep: the text from here to the next step
  kSilent,        // `sweeps` sweeps in which every one of them rests the whole bar
  kChannelDone,   // every one of them has written its last line
  kGone,          // the writing side stopped early: nothing more comes
};

struct Sweep {
  SweepKind kind = SweepKind::kGone;
  std::uint32_t sweeps = 0;
  std::uint64_t start = 0;  // how much text was put before the step
};

// A single-producer, single-consumer pipe of text and the steps it belongs
// to.  The writing side marks each step before putting its text into
// text(); the reading side takes the steps in order, and the text of each
// kLines step as it arrives: a line can be longer than the pipe.  Either
// side waits on an atomic while the pipe is full or empty.
class SweepPipe final : private TextSink {
 public:
  static constexpr std::size_t kTextBytes = std::size_t{1} << 20;
  static constexpr std::size_t kSteps = std::size_t{1} << 14;

  explicit SweepPipe(std::size_t textBytes = kTextBytes, std::size_t steps = kSteps);
  SweepPipe(const SweepPipe&) = delete;
  SweepPipe& operator=(const SweepPipe&) = delete;
  ~SweepPipe() override = default;

  // The writing side.  Its text goes into text(); once the reading side has
  // abandoned the pipe, the text is refused (text().failed()) and marks are
  // dropped.  close says that nothing more comes, and delivers the rest.
  [[nodiscard]] TextOut& text() { return in_; }
  // Returns the step's number, counted from 0.
  std::uint64_t mark(SweepKind kind, std::uint32_t sweeps = 0);
  void close();
  // A channel's index, built on the writing side, for the reading side to
  // take over once it has taken the channel's kChannelStart step (marked
  // after this).  waitUntilTaken waits until the reading side has taken the
  // given step, false if it has left instead: the writing side builds the
  // next channel's index only once the reading side has started on this
  // one, so that no more than two indexes live at once.
  void handOver(int channel, std::shared_ptr<const ChannelIndex> index);
  [[nodiscard]] bool waitUntilTaken(std::uint64_t step);

  // The reading side.  next waits for the next step: kGone once the writing
  // side has closed the pipe with no step left.  putLines copies the text of
  // the kLines step just taken into out.  leave stops reading: a writing
  // side waiting for room goes on, and finds its text refused.
  [[nodiscard]] Sweep next();
  void putLines(TextOut& out);
  [[nodiscard]] std::shared_ptr<const ChannelIndex> takeOver(int channel);
  void leave();

 private:
  static constexpr std::uint64_t kAbandoned = ~std::uint64_t{0};
  static constexpr std::uint64_t kClosed = std::uint64_t{1} << 63;

  [[nodiscard]] Status write(std::string_view bytes) override;
  void publishSteps(std::uint64_t closed = 0);
  void tell();
  [[nodiscard]] std::uint64_t stepsPublished() const { return stepsSeen_ & ~kClosed; }
  [[nodiscard]] bool closed() const { return (stepsSeen_ & kClosed) != 0; }
  bool look();
  void copyUpTo(std::uint64_t end, TextOut& out);
  void giveBack();

  const std::size_t textCapacity_;
  const std::size_t stepCapacity_;
  std::unique_ptr<char[]> ring_;
  std::unique_ptr<Sweep[]> steps_;
  std::array<std::shared_ptr<const ChannelIndex>, kMidiChannels> indexes_;

  // The writing side's own: what it has put into the rings, and how much of
  // them the reading side had freed when it last looked.
  std::uint64_t written_ = 0;
  std::uint64_t marked_ = 0;
  std::uint64_t textFreed_ = 0;
  std::uint64_t stepsFreed_ = 0;
  std::uint64_t told_ = 0;
  TextOut in_;

  // The reading side's own: what it has taken, what of that it has told the
  // writing side, and what the writing side had put when it last looked.
  std::uint64_t read_ = 0;
  std::uint64_t taken_ = 0;
  std::uint64_t readTold_ = 0;
  std::uint64_t takenTold_ = 0;
  std::uint64_t textSeen_ = 0;
  std::uint64_t stepsSeen_ = 0;

  // What each side tells the other, apart so that one side's writes do not
  // evict the other's line.  The reading side waits for either text or
  // steps, so the writing side counts every telling in news_.
  alignas(64) std::atomic<std::uint64_t> textIn_{0};
  std::atomic<std::uint64_t> stepsIn_{0};  // with kClosed once closed
  std::atomic<std::uint64_t> news_{0};
  alignas(64) std::atomic<std::uint64_t> textOut_{0};
  std::atomic<std::uint64_t> stepsOut_{0};  // both kAbandoned once abandoned
};

}  // namespace midimacro
