#include "split/command.h"

namespace midimacro {

void CommandLog::addBlock() {
  constexpr std::size_t kBlockBytes = kBlockSize * sizeof(Command);
  std::byte* block = room_ != nullptr ? room_->take(kBlockBytes) : nullptr;
  if (block == nullptr) block = owned_.emplace_back(new std::byte[kBlockBytes]).get();
  blocks_.push_back(block);
  free_ = block;
  freeEnd_ = free_ + kBlockSize * sizeof(Command);
}

}  // namespace midimacro
