#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace midimacro {

inline constexpr int kMaxVoices = 26;  // sub-tracks of a channel, A to Z

// What the writer prints for a sub-track, one kind per meaning.
enum class CommandKind : std::uint8_t {
  kNoteOn,   // value: note number (low byte) and velocity (high byte)
  kNoteOff,  // ends whatever note sounds in the sub-track; value: why (NoteEnd)
  kProgram,  // value: program number
  kVolume,   // value: volume and expression combined, 0 to 127
  kPan,      // value: the pan controller, 0 to 127 (64 is the centre)
  kBend,     // value: the bend already scaled by the bend range, signed
  kTempo,    // value: beats per minute
  kLoopRun,  // in a channel's list only: value loop points in a row, their times in SplitSong::loopTimes
  kLoop,     // one loop point, as a sub-track sees it
  kEnd,      // the end of the song, as a sub-track sees it; always last
};

// Why a note ended; the writer does not care, a picture of the split does.
enum class NoteEnd : std::uint8_t {
  kNoteOff,      // its own note-off
  kPedal,        // the hold pedal came up
  kCutShort,     // a later note took its sub-track
  kRetriggered,  // the same note struck again, with --retrigger
  kLengthened,   // its own note-off, moved one grid step on by -q so that the note is not lost
  // Never in a command, only in NoteSpans:
  kNextNote,  // a later note on the same sub-track (past a lowered voice count) began
  kSongEnd,   // the song ended while it sounded
};

// One thing a sub-track does at a time.  In a channel's list, target says
// which sub-tracks it is for: the sub-track of a note command, or for the
// commands that concern the whole channel the number of sub-tracks (from A)
// that were active when it came, which is what the voice count was then.
struct Command {
  std::uint32_t time = 0;
  CommandKind kind = CommandKind::kEnd;
  std::uint8_t target = 0;
  std::uint16_t value = 0;

  [[nodiscard]] static constexpr Command noteOn(std::uint32_t time, int subTrack, std::uint8_t note,
                                                std::uint8_t velocity) {
    return {time, CommandKind::kNoteOn, static_cast<std::uint8_t>(subTrack),
            static_cast<std::uint16_t>(note | (velocity << 8))};
  }
  [[nodiscard]] static constexpr Command noteOff(std::uint32_t time, int subTrack, NoteEnd why = NoteEnd::kNoteOff) {
    return {time, CommandKind::kNoteOff, static_cast<std::uint8_t>(subTrack), static_cast<std::uint16_t>(why)};
  }
  // A command for the first activeSubTracks sub-tracks of a channel.
  [[nodiscard]] static constexpr Command forChannel(std::uint32_t time, CommandKind kind, int activeSubTracks,
                                                    std::uint16_t value) {
    return {time, kind, static_cast<std::uint8_t>(activeSubTracks), value};
  }

  [[nodiscard]] constexpr bool isNote() const { return kind == CommandKind::kNoteOn || kind == CommandKind::kNoteOff; }
  [[nodiscard]] constexpr std::uint8_t note() const { return static_cast<std::uint8_t>(value & 0xFF); }
  [[nodiscard]] constexpr std::uint8_t velocity() const { return static_cast<std::uint8_t>(value >> 8); }
  [[nodiscard]] constexpr std::int16_t signedValue() const { return static_cast<std::int16_t>(value); }
  [[nodiscard]] constexpr NoteEnd noteEnd() const { return static_cast<NoteEnd>(value); }

  friend constexpr bool operator==(const Command&, const Command&) = default;
};
static_assert(sizeof(Command) == 8, "a command is as small as the event it comes from");

// Whom a command in a channel's list is for: a note its sub-track, anything
// else the whole channel, as a group after the sub-tracks' own.
inline constexpr std::size_t kChannelGroup = kMaxVoices;
inline constexpr std::size_t kCommandGroups = kMaxVoices + 1;
[[nodiscard]] constexpr std::size_t groupOf(const Command& command) {
  return command.isNote() ? std::min<std::size_t>(command.target, kChannelGroup - 1) : kChannelGroup;
}

// Where the commands of a song live: blocks of CommandLog::kBlockSize
// commands.  A large song's blocks are carved, for all its channels, from
// chunks of 2 MiB on huge pages, so that its commands cost one page fault per
// 2 MiB instead of one per 4 KiB; a small song's each have their own, which
// are touched only as they fill.
class CommandStore {
 public:
  // From this many commands on, a song's blocks come from huge pages.
  static constexpr std::size_t kHugeFrom = std::size_t{1} << 19;

  explicit CommandStore(std::size_t expectedCommands = 0) : huge_(expectedCommands >= kHugeFrom) {}

  // Room for kBlockSize commands, none of them made yet; it stays until the
  // store goes.
  [[nodiscard]] Command* newBlock();

 private:
  struct Free {
    std::size_t alignment;
    void operator()(std::byte* chunk) const { ::operator delete[](chunk, std::align_val_t{alignment}); }
  };
  using Chunk = std::unique_ptr<std::byte[], Free>;

  bool huge_;
  std::vector<Chunk> chunks_;
  std::byte* next_ = nullptr;  // [next_, end_) of the last chunk is not carved yet
  std::byte* end_ = nullptr;
};

// The commands of one channel, in the order their events were routed.  Stored
// in fixed blocks, so that growing never copies what is there (a copy would
// hold the list twice just when memory peaks), and left uninitialised, so
// that a block's pages are touched only as it fills.
class CommandLog {
 public:
  static constexpr std::size_t kBlockSize = 8192;  // 64 KiB

  // The logs of one song share a store; a log made without one makes its own
  // at its first command.
  CommandLog() = default;
  explicit CommandLog(std::shared_ptr<CommandStore> store) : store_(std::move(store)) {}

  // By value: the caller's command arrives in a register.  Through a
  // reference it would be stored field by field and loaded back whole, a load
  // that waits for the stores to reach the cache.
  void push_back(Command command) {
    if (free_ == freeEnd_) addBlock();
    std::construct_at(free_++, command);
    ++size_;
    ++groupSizes_[groupOf(command)];
  }
  [[nodiscard]] const Command& back() const { return free_[-1]; }
  // Changes the last command's value; what it is and whom it is for stay.
  void setLastValue(std::uint16_t value) { free_[-1].value = value; }
  [[nodiscard]] const Command& operator[](std::size_t i) const { return blocks_[i / kBlockSize][i % kBlockSize]; }
  [[nodiscard]] std::size_t size() const { return size_; }
  // How many commands are for each group (groupOf): counted as they come, so
  // that an index of the list needs a single walk.
  [[nodiscard]] const std::array<std::uint32_t, kCommandGroups>& groupSizes() const { return groupSizes_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }

  // Walks the log from its first command, a block at a time.
  class Cursor {
   public:
    explicit Cursor(const CommandLog& log) : log_(&log) {}
    // The next command, or nullptr after the last.
    [[nodiscard]] const Command* next() {
      if (here_ == blockEnd_ && !nextBlock()) return nullptr;
      return here_++;
    }

   private:
    bool nextBlock() {
      const std::size_t done = block_ * kBlockSize;
      if (done >= log_->size_) return false;
      here_ = log_->blocks_[block_];
      blockEnd_ = here_ + std::min(kBlockSize, log_->size_ - done);
      ++block_;
      return true;
    }

    const CommandLog* log_;
    std::size_t block_ = 0;
    const Command* here_ = nullptr;
    const Command* blockEnd_ = nullptr;
  };

 private:
  // Out of line: once in 8192 commands, and push_back stays small enough to
  // be inlined where commands are made.
  void addBlock();

  std::shared_ptr<CommandStore> store_;
  std::vector<Command*> blocks_;  // in the store
  std::size_t size_ = 0;
  std::array<std::uint32_t, kCommandGroups> groupSizes_{};
  Command* free_ = nullptr;  // where the next command goes, in the last block
  Command* freeEnd_ = nullptr;
};

}  // namespace midimacro
