#include "split/held_notes.h"

#include <algorithm>
#include <cassert>

namespace midimacro {

HeldNoteList::HeldNoteList() {
  sameHead_.fill(kNone);
  sameTail_.fill(kNone);
}

void HeldNoteList::append(HeldNote note) {
  assert(note.subTrackIndex >= 0 && note.subTrackIndex < kMaxVoices);
  Index i = 0;
  if (freeNodes_.empty()) {
    i = static_cast<Index>(nodes_.size());
    nodes_.emplace_back();
  } else {
    i = freeNodes_.back();
    freeNodes_.pop_back();
  }
  Node& node = nodes_[i];
  node.note = note;
  node.order = nextOrder_++;
  node.prev = tail_;
  node.next = kNone;
  (tail_ == kNone ? head_ : nodes_[tail_].next) = i;
  tail_ = i;

  const std::size_t same = slotOf(note.note);
  node.prevSame = sameTail_[same];
  node.nextSame = kNone;
  (sameTail_[same] == kNone ? sameHead_[same] : nodes_[sameTail_[same]].nextSame) = i;
  sameTail_[same] = i;

  ++notesPerSubTrack_[static_cast<std::size_t>(note.subTrackIndex)];
  ++size_;
  if (note.released != 0) released_.push_back({i, node.order});
}

void HeldNoteList::unlink(Index i) {
  Node& node = nodes_[i];
  (node.prev == kNone ? head_ : nodes_[node.prev].next) = node.next;
  (node.next == kNone ? tail_ : nodes_[node.next].prev) = node.prev;
  const std::size_t same = slotOf(node.note.note);
  (node.prevSame == kNone ? sameHead_[same] : nodes_[node.prevSame].nextSame) = node.nextSame;
  (node.nextSame == kNone ? sameTail_[same] : nodes_[node.nextSame].prevSame) = node.prevSame;
  --notesPerSubTrack_[static_cast<std::size_t>(node.note.subTrackIndex)];
  --size_;
  node.order = kUnused;
  freeNodes_.push_back(i);
}

std::int32_t HeldNoteList::lowestFreeSubTrack(std::int32_t voiceCount) const {
  std::int32_t index = 0;
  while (index < voiceCount && notesPerSubTrack_[static_cast<std::size_t>(index)] != 0) ++index;
  return index;
}

HeldNote HeldNoteList::removeOldest() {
  assert(head_ != kNone);
  Index victim = head_;
  for (Index i = nodes_[head_].next; i != kNone; i = nodes_[i].next) {
    if (nodes_[i].note.startTime <= nodes_[victim].note.startTime) victim = i;
  }
  const HeldNote note = nodes_[victim].note;
  unlink(victim);
  return note;
}

void HeldNoteList::releaseNote(std::int32_t note) {
  for (Index i = sameHead_[slotOf(note)]; i != kNone; i = nodes_[i].nextSame) {
    if (nodes_[i].note.released != 0) continue;
    nodes_[i].note.released = 1;
    released_.push_back({i, nodes_[i].order});
  }
  // Notes stolen while the pedal is down leave their records behind; drop
  // them before they outnumber the notes still held.
  if (released_.size() > 2 * size_ + 64) dropEndedReleases();
}

void HeldNoteList::dropEndedReleases() {
  std::erase_if(released_, [this](const ReleasedNote& r) { return nodes_[r.node].order != r.order; });
}

void HeldNoteList::sortReleased() {
  dropEndedReleases();
  std::sort(released_.begin(), released_.end(),
            [](const ReleasedNote& a, const ReleasedNote& b) { return a.order < b.order; });
}

}  // namespace midimacro
