#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "split/split_song.h"

namespace midimacro {

// A note that has started and not yet ended, sounding or held by the pedal.
struct HeldNote {
  std::uint32_t startTime = 0;
  std::int32_t subTrackIndex = 0;
  std::int32_t note = 0;
  std::int32_t released = 0;  // its note-off came while the pedal was down

  friend bool operator==(const HeldNote&, const HeldNote&) = default;
};

// The notes of one channel that have started and not yet ended, in note-on
// order.  Usually a handful, but once controller 55 has lowered the voice
// count under sounding notes a file can pile up any number of them, so every
// operation costs time in what it changes, not in how many notes are held:
// the list lives in a pool, with a chain per note number for note-offs, a
// count per sub-track for finding a free one, and a record of the notes the
// pedal holds.
class HeldNoteList {
 public:
  HeldNoteList();

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }

  // By value, like CommandLog::push_back, so that the note arrives in registers.
  void append(HeldNote note) {
    assert(note.subTrackIndex >= 0 && note.subTrackIndex < kMaxVoices);
    Index i = freeHead_;
    if (i == kNone) {
      i = static_cast<Index>(nodes_.size());
      nodes_.emplace_back();
    } else {
      freeHead_ = nodes_[i].next;
    }
    if (tail_ != kNone && note.startTime < nodes_[tail_].note.startTime) inStartOrder_ = false;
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
    busySubTracks_ |= 1U << note.subTrackIndex;
    ++size_;
    if (note.released != 0) released_.push_back({i, node.order});
  }

  // The lowest sub-track below voiceCount that carries no held note, or
  // voiceCount itself when every one of them does.
  [[nodiscard]] std::int32_t lowestFreeSubTrack(std::int32_t voiceCount) const {
    return std::min(std::countr_one(busySubTracks_), voiceCount);
  }

  // Whether a note of this number is held, sounding or by the pedal.
  [[nodiscard]] bool holds(std::int32_t note) const { return sameHead_[slotOf(note)] != kNone; }

  // How many held notes the sub-track carries.
  [[nodiscard]] std::int32_t notesOn(std::int32_t subTrack) const {
    return notesPerSubTrack_[static_cast<std::size_t>(subTrack)];
  }

  // Removes and returns the note with the smallest start time, the last listed
  // among equal ones.  Notes come in time order, so that is the last of the
  // notes struck together with the first; only a list appended out of time
  // order is walked whole.
  HeldNote removeOldest();

  // Marks every held note of this number released; a note marked already stays as it was.
  void releaseNote(std::int32_t note);

  // Removes every held note of this number, in note-on order, handing each to ended.
  template <typename Ended>
  void removeNote(std::int32_t note, Ended ended) {
    for (Index i = sameHead_[slotOf(note)]; i != kNone;) {
      const Index next = nodes_[i].nextSame;
      ended(nodes_[i].note);
      unlink(i);
      i = next;
    }
  }

  // Removes every released note, in note-on order, handing each to ended.
  template <typename Ended>
  void removeReleased(Ended ended) {
    sortReleased();
    for (const ReleasedNote& r : released_) {
      ended(nodes_[r.node].note);
      unlink(r.node);
    }
    released_.clear();
  }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = HeldNote;
    using difference_type = std::ptrdiff_t;
    using pointer = const HeldNote*;
    using reference = const HeldNote&;

    const_iterator() = default;
    reference operator*() const { return list_->nodes_[index_].note; }
    pointer operator->() const { return &list_->nodes_[index_].note; }
    const_iterator& operator++() {
      index_ = list_->nodes_[index_].next;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }

   private:
    friend class HeldNoteList;
    const_iterator(const HeldNoteList* list, std::uint32_t index) : list_(list), index_(index) {}
    const HeldNoteList* list_ = nullptr;
    std::uint32_t index_ = std::numeric_limits<std::uint32_t>::max();
  };

  [[nodiscard]] const_iterator begin() const { return {this, head_}; }
  [[nodiscard]] const_iterator end() const { return {this, kNone}; }

 private:
  using Index = std::uint32_t;
  static constexpr Index kNone = std::numeric_limits<Index>::max();
  static constexpr std::uint64_t kUnused = std::numeric_limits<std::uint64_t>::max();
  static constexpr std::size_t kNoteNumbers = 256;  // data bytes are taken as they come

  struct Node {
    HeldNote note;
    std::uint64_t order = kUnused;  // note-on order; kUnused while the node is free
    Index prev = kNone;
    Index next = kNone;
    Index prevSame = kNone;  // neighbours among the notes of the same number
    Index nextSame = kNone;
  };
  struct ReleasedNote {
    Index node;
    std::uint64_t order;  // tells a node reused since from the note that was released
  };

  static std::size_t slotOf(std::int32_t note) { return static_cast<std::size_t>(note) % kNoteNumbers; }
  // Takes the node out of both chains and onto the free ones.  Here, with
  // append, so that a note-on or note-off does not pay two calls.
  void unlink(Index i) {
    Node& node = nodes_[i];
    (node.prev == kNone ? head_ : nodes_[node.prev].next) = node.next;
    (node.next == kNone ? tail_ : nodes_[node.next].prev) = node.prev;
    const std::size_t same = slotOf(node.note.note);
    (node.prevSame == kNone ? sameHead_[same] : nodes_[node.prevSame].nextSame) = node.nextSame;
    (node.nextSame == kNone ? sameTail_[same] : nodes_[node.nextSame].prevSame) = node.prevSame;
    if (--notesPerSubTrack_[static_cast<std::size_t>(node.note.subTrackIndex)] == 0) {
      busySubTracks_ &= ~(1U << node.note.subTrackIndex);
    }
    if (--size_ == 0) inStartOrder_ = true;
    node.order = kUnused;
    node.next = freeHead_;
    freeHead_ = i;
  }
  void dropEndedReleases();
  void sortReleased();  // the records of notes still held, in note-on order

  std::vector<Node> nodes_;
  Index head_ = kNone;
  Index tail_ = kNone;
  Index freeHead_ = kNone;  // free nodes, chained through next
  std::size_t size_ = 0;
  std::uint64_t nextOrder_ = 0;
  bool inStartOrder_ = true;  // no note listed starts before one listed ahead of it
  std::array<Index, kNoteNumbers> sameHead_;
  std::array<Index, kNoteNumbers> sameTail_;
  std::array<std::int32_t, kMaxVoices> notesPerSubTrack_{};
  // Bit j: sub-track j carries a held note.  The lowest free one is then
  // found in one instruction, however many voices are busy.
  std::uint32_t busySubTracks_ = 0;
  std::vector<ReleasedNote> released_;  // in the order of release, may hold ended notes
};

}  // namespace midimacro
