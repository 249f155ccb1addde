/*
 * Slides a window of spare bytes along behind the routed end, giving back to the system what drops
 * out untaken.
 */
#include "split/spare_room.h"

#include "base/pages.h"

namespace midimacro {

void SpareRoom::routedUpTo(std::byte* begin, std::byte* routedEnd) {
  if (next_ == nullptr) next_ = begin;
  end_ = routedEnd;
  if (static_cast<std::size_t>(end_ - next_) <= kKept) return;
  std::byte* const kept = end_ - kKept;
  releasePages(next_, static_cast<std::size_t>(kept - next_));
  // Moves past the released pages so that take cannot hand them out.
  next_ = kept;
}

void SpareRoom::releaseRest() {
  releasePages(next_, static_cast<std::size_t>(end_ - next_));
  next_ = end_;
}

}  // namespace midimacro
