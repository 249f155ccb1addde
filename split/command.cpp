#include "split/command.h"

namespace midimacro {

void CommandLog::addBlock() {
  free_ = blocks_.emplace_back(std::allocator<Command>().allocate(kBlockSize)).get();
  freeEnd_ = free_ + kBlockSize;
}

}  // namespace midimacro
