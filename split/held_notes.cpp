/*
 * Picks the note to steal and keeps the records of notes released under the pedal. A record pairs
 * a node index with the note's order, so it stops matching once that node is freed or reused.
 */
#include "split/held_notes.h"

#include <algorithm>
#include <cassert>

namespace midimacro {

HeldNoteList::HeldNoteList() {
  sameHead_.fill(kNone);
  sameTail_.fill(kNone);
}

HeldNote HeldNoteList::removeOldest() {
  assert(head_ != kNone);
  Index victim = head_;
  const std::uint32_t first = nodes_[head_].note.startTime;
  if (inStartOrder_) {
    for (Index i = nodes_[head_].next; i != kNone && nodes_[i].note.startTime == first; i = nodes_[i].next) victim = i;
  } else {
    for (Index i = nodes_[head_].next; i != kNone; i = nodes_[i].next) {
      // An equal start time replaces the victim too: starts of 5, 3, 3 remove the third note.
      if (nodes_[i].note.startTime <= nodes_[victim].note.startTime) victim = i;
    }
  }
  const HeldNote note = nodes_[victim].note;
  unlink(victim);
  return note;
}

void HeldNoteList::releaseNote(std::int32_t note) {
  for (Index i = sameHead_[slotOf(note)]; i != kNone; i = nodes_[i].nextSame) {
    // A second record for the same note would make removeReleased unlink its node twice.
    if (nodes_[i].note.released != 0) continue;
    nodes_[i].note.released = 1;
    released_.push_back({i, nodes_[i].order});
  }
  // Notes cut short while the pedal is down leave their records behind; drop
  // them before they outnumber the notes still held.
  if (released_.size() > 2 * size_ + 64) dropEndedReleases();
}

void HeldNoteList::dropEndedReleases() {
  std::erase_if(released_, [this](const ReleasedNote& r) { return nodes_[r.node].order != r.order; });
}

void HeldNoteList::sortReleased() {
  // Ended notes must go first, since removeReleased unlinks the node of every record left here.
  dropEndedReleases();
  std::sort(released_.begin(), released_.end(),
            [](const ReleasedNote& a, const ReleasedNote& b) { return a.order < b.order; });
}

}  // namespace midimacro
