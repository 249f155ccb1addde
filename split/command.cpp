#include "split/command.h"

namespace midimacro {

void CommandLog::addBlock() {
  if (!pool_) pool_ = std::make_shared<BlockPool>(kBlockBytes);
  blocks_.push_back(pool_->take());
  free_ = blocks_.back();
  freeEnd_ = free_ + kBlockBytes;
}

}  // namespace midimacro
