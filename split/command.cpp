/*
 * Hands out raw blocks by moving a pointer through the newest chunk, allocating another once that
 * is used up. Logs sharing a store interleave their blocks there, and the memory is freed only
 * with the store.
 */
#include "split/command.h"

#include "base/pages.h"

namespace midimacro {
namespace {

constexpr std::size_t kBlockBytes = CommandLog::kBlockSize * sizeof(Command);
constexpr std::size_t kHugeChunk = std::size_t{2} << 20;

}  // namespace

Command* CommandStore::newBlock() {
  // Equality is enough: a block is 64 KiB, so a huge chunk holds exactly 32.
  if (next_ == end_) {
    const std::size_t bytes = huge_ ? kHugeChunk : kBlockBytes;
    const std::size_t alignment = huge_ ? kHugeChunk : alignof(Command);
    Chunk& chunk = chunks_.emplace_back(new (std::align_val_t{alignment}) std::byte[bytes], Free{alignment});
    if (huge_) adviseHugePages(chunk.get(), bytes);
    next_ = chunk.get();
    end_ = next_ + bytes;
  }
  // Raw storage for the commands, which push_back makes in place.
  auto* const block = reinterpret_cast<Command*>(next_);
  next_ += kBlockBytes;
  return block;
}

void CommandLog::addBlock() {
  if (!store_) store_ = std::make_shared<CommandStore>();
  free_ = blocks_.emplace_back(store_->newBlock());
  freeEnd_ = free_ + kBlockSize;
}

}  // namespace midimacro
