#include "split/command.h"

namespace midimacro {

void CommandLog::addBlock() {
  blocks_.emplace_back(new std::byte[kBlockSize * sizeof(Command)]);
  free_ = blocks_.back().get();
  freeEnd_ = free_ + kBlockSize * sizeof(Command);
}

}  // namespace midimacro
