#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "base/pages.h"

namespace midimacro {

// Blocks of one size, cut from 2 MiB chunks that ask for huge pages: lists
// that grow a block at a time (one per MIDI channel, say) then fill chunk
// after chunk together, so that a page fault brings a huge page rather than
// 4 KiB, and a later walk through the blocks misses the TLB less.  The first
// chunk is small and asks for nothing, so that a small song does not pay
// for a huge page (a fuzzer converts many).  At most one chunk is partly
// used.  The blocks go back with the pool.
class BlockPool {
 public:
  static constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
  static constexpr std::size_t kFirstChunkBytes = std::size_t{256} << 10;

  // blockBytes divides kFirstChunkBytes.
  explicit BlockPool(std::size_t blockBytes) : blockBytes_(blockBytes) {}

  [[nodiscard]] std::byte* take() {
    if (next_ == end_) addChunk();
    std::byte* const block = next_;
    next_ += blockBytes_;
    return block;
  }

 private:
  struct FreeChunk {
    void operator()(std::byte* chunk) const { ::operator delete[](chunk, std::align_val_t{kChunkBytes}); }
  };

  void addChunk() {
    // Aligned, so that the whole chunk is one huge page; left untouched, so
    // that without huge pages only what is used costs memory.
    const std::size_t bytes = chunks_.empty() ? kFirstChunkBytes : kChunkBytes;
    chunks_.emplace_back(static_cast<std::byte*>(::operator new[](bytes, std::align_val_t{kChunkBytes})));
    next_ = chunks_.back().get();
    end_ = next_ + bytes;
    if (bytes == kChunkBytes) adviseHugePages(next_, bytes);
  }

  std::size_t blockBytes_;
  std::vector<std::unique_ptr<std::byte, FreeChunk>> chunks_;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
};

}  // namespace midimacro
