#include "split/held_notes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/random.h"

namespace midimacro {
namespace {

// The held notes as the plain list in note-on order that the router's rules
// are written for, walked from the front for every operation.
struct ReferenceList {
  std::vector<HeldNote> notes;

  std::int32_t lowestFreeSubTrack(std::int32_t voiceCount) const {
    std::int32_t index = 0;
    while (index < voiceCount &&
           std::any_of(notes.begin(), notes.end(), [&](const HeldNote& n) { return n.subTrackIndex == index; })) {
      ++index;
    }
    return index;
  }
  HeldNote removeOldest() {
    std::size_t victim = 0;
    for (std::size_t i = 1; i < notes.size(); ++i) {
      if (notes[i].startTime <= notes[victim].startTime) victim = i;
    }
    const HeldNote note = notes[victim];
    notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(victim));
    return note;
  }
  void releaseNote(std::int32_t note) {
    for (HeldNote& n : notes) {
      if (n.note == note) n.released = 1;
    }
  }
  std::vector<HeldNote> removeIf(bool released, std::int32_t note) {
    std::vector<HeldNote> ended;
    std::erase_if(notes, [&](const HeldNote& n) {
      const bool ends = released ? n.released != 0 : n.note == note;
      if (ends) ended.push_back(n);
      return ends;
    });
    return ended;
  }
};

std::vector<HeldNote> listed(const HeldNoteList& list) { return {list.begin(), list.end()}; }

// Random runs of every operation, with few note numbers and sub-tracks so that
// notes share both, and with removals that reuse pool slots while the pedal
// still holds records of the notes that were there.  Notes come in time order
// (often several at one time), as the router appends them, or in any order,
// as a library caller might.
TEST(HeldNoteList, BehavesLikeThePlainListInNoteOnOrder) {
  for (const bool inTimeOrder : {true, false}) {
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
      test::Random random(seed);
      HeldNoteList list;
      ReferenceList reference;
      std::uint32_t time = 0;
      for (int step = 0; step < 400; ++step) {
        time = inTimeOrder ? time + random.below(3) : random.below(20);
        const auto note = static_cast<std::int32_t>(random.below(6));
        switch (random.below(6)) {
          case 0:
          case 1: {
            const HeldNote held{
                .startTime = time, .subTrackIndex = static_cast<std::int32_t>(random.below(kMaxVoices)), .note = note};
            list.append(held);
            reference.notes.push_back(held);
            break;
          }
          case 2: {
            std::vector<HeldNote> ended;
            list.removeNote(note, [&](const HeldNote& n) { ended.push_back(n); });
            ASSERT_EQ(ended, reference.removeIf(false, note))
                << "in time order " << inTimeOrder << ", seed " << seed << " step " << step;
            break;
          }
          case 3:
            list.releaseNote(note);
            reference.releaseNote(note);
            break;
          case 4: {
            std::vector<HeldNote> ended;
            list.removeReleased([&](const HeldNote& n) { ended.push_back(n); });
            ASSERT_EQ(ended, reference.removeIf(true, 0))
                << "in time order " << inTimeOrder << ", seed " << seed << " step " << step;
            break;
          }
          default:
            if (!reference.notes.empty()) {
              ASSERT_EQ(list.removeOldest(), reference.removeOldest())
                  << "in time order " << inTimeOrder << ", seed " << seed << " step " << step;
            }
            break;
        }
        ASSERT_EQ(listed(list), reference.notes)
            << "in time order " << inTimeOrder << ", seed " << seed << " step " << step;
        ASSERT_EQ(list.size(), reference.notes.size());
        const auto voices = static_cast<std::int32_t>(1 + random.below(kMaxVoices));
        ASSERT_EQ(list.lowestFreeSubTrack(voices), reference.lowestFreeSubTrack(voices))
            << "in time order " << inTimeOrder << ", seed " << seed << " step " << step;
      }
    }
  }
}

// A pedal-held note is cut short and its slot in the pool goes to the
// note that cut it short at once; the pedal's release must not end that new note.
TEST(HeldNoteList, ReleasedNoteCutShortLeavesItsSuccessorAlone) {
  HeldNoteList list;
  list.append({.startTime = 0, .subTrackIndex = 0, .note = 60});
  list.releaseNote(60);
  const HeldNote oldest = list.removeOldest();
  EXPECT_EQ(oldest.note, 60);
  list.append({.startTime = 10, .subTrackIndex = 0, .note = 62});
  std::vector<HeldNote> ended;
  list.removeReleased([&](const HeldNote& n) { ended.push_back(n); });
  EXPECT_TRUE(ended.empty());
  EXPECT_EQ(listed(list), (std::vector<HeldNote>{{.startTime = 10, .subTrackIndex = 0, .note = 62}}));
}

}  // namespace
}  // namespace midimacro
