/*
 * Reduces both sides of a check to tuples of pitch, start and length and compares the lists. An
 * empty string means success; the first difference found ends the check with a message.
 * renderedPlaysDocument compares in playing order, one track against one macro, while sameNotes
 * pools the notes of a channel and sorts them, so that a note may move between macros. There
 * samePitchContact decides, block by block, whether the lists must be equal or merely free of new
 * starts.
 */
#include "tests/render/round_trip_checks.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "tests/render/rendered_tracks.h"

namespace midimacro::test {
namespace {

using Note = std::tuple<int, std::uint32_t, std::uint32_t>;  // pitch, start, length

std::uint32_t endOf(const HeardNote& note) { return note.start + note.length; }

std::string describe(const std::vector<Note>& notes) {
  std::string text;
  // Six notes keep a failure message short, so a difference further on does not show in it.
  for (std::size_t i = 0; i < notes.size() && i < 6; ++i) {
    const auto& [pitch, start, length] = notes[i];
    text += " " + std::to_string(pitch) + "@" + std::to_string(start) + "+" + std::to_string(length);
  }
  return text;
}

// The pointers lead into the block, which must outlive the result.
std::vector<const ReadMacro*> inLetterOrder(const ReadBlock& block) {
  std::vector<const ReadMacro*> macros;
  for (const ReadMacro& macro : block.macros) macros.push_back(&macro);
  std::sort(macros.begin(), macros.end(), [](const ReadMacro* a, const ReadMacro* b) { return a->letter < b->letter; });
  return macros;
}

std::map<int, std::vector<Note>> notesPerChannel(const ReadDocument& document) {
  std::map<int, std::vector<Note>> notes;
  for (const ReadBlock& block : document.blocks) {
    for (const ReadMacro& macro : block.macros) {
      for (const HeardNote& note : macro.notes) notes[block.channel].emplace_back(note.pitch, note.start, note.length);
    }
    // Indexing creates the channel's entry even when its block has no notes; sameNotes relies on
    // that when it calls at().
    std::sort(notes[block.channel].begin(), notes[block.channel].end());
  }
  return notes;
}

}  // namespace

bool samePitchContact(const ReadBlock& block) {
  for (std::size_t x = 0; x < block.macros.size(); ++x) {
    for (std::size_t y = x + 1; y < block.macros.size(); ++y) {
      for (const HeardNote& a : block.macros[x].notes) {
        for (const HeardNote& b : block.macros[y].notes) {
          // Both comparisons include equality, so notes that merely touch count: 0+10 and 10+5
          // give 0 <= 15 and 10 <= 10.
          if (a.pitch == b.pitch && a.start <= endOf(b) && b.start <= endOf(a)) return true;
        }
      }
    }
  }
  return false;
}

std::string renderedPlaysDocument(const ByteVector& midi, const ReadDocument& document) {
  const TrackEvents tracks = renderedTrackEvents(midi);
  if (!tracks.error.empty()) return "the rendered file cannot be read: " + tracks.error;
  std::uint32_t end = 0;
  for (const ReadBlock& block : document.blocks) {
    for (const ReadMacro& macro : block.macros) end = std::max(end, macro.endTime);
  }
  std::size_t track = 0;
  for (const ReadBlock& block : document.blocks) {
    for (const ReadMacro* macro : inLetterOrder(block)) {
      if (track >= tracks.tracks.size()) return "fewer tracks than macros";
      std::vector<Note> played;
      bool sounding = false;
      Event on;
      for (const Event& event : tracks.tracks[track]) {
        if (event.status != kStatusNoteOn && event.status != kStatusNoteOff) continue;
        // Event channels count from 0, block channels from 1.
        if (event.channel + 1 != block.channel) return "a note on another channel than its block's";
        // The next note event ends the sounding note whatever its pitch: with 60 struck at 0 and
        // 62 at 48, the 60 gets length 48.
        if (sounding) played.emplace_back(on.data1, on.time, event.time - on.time);
        sounding = event.status == kStatusNoteOn;
        on = event;
      }
      if (sounding) played.emplace_back(on.data1, on.time, end - on.time);
      std::vector<Note> written;
      for (const HeardNote& note : macro->notes) written.emplace_back(note.pitch, note.start, note.length);
      if (played != written) {
        return "channel " + std::to_string(block.channel) + " macro " + macro->letter + " plays" + describe(played) +
               " for" + describe(written);
      }
      ++track;
    }
  }
  return {};
}

std::string sameNotes(const ReadDocument& first, const ReadDocument& second, ChannelCount& count) {
  const auto before = notesPerChannel(first);
  auto after = notesPerChannel(second);
  for (const ReadBlock& block : first.blocks) {
    ++count.channels;
    const std::vector<Note>& was = before.at(block.channel);
    // A channel that the second document lacks becomes an empty list here, which is why that map
    // is not const.
    const std::vector<Note>& is = after[block.channel];
    if (!samePitchContact(block)) {
      if (is != was) {
        return "channel " + std::to_string(block.channel) + " plays" + describe(is) + " for" + describe(was);
      }
      continue;
    }
    ++count.channelsWithContact;
    // Each start can be matched once, so two equal starts in the second document need two in the
    // first. Lengths are not compared, and starts left over are accepted.
    std::multiset<std::pair<int, std::uint32_t>> starts;
    for (const auto& [pitch, start, length] : was) starts.emplace(pitch, start);
    for (const auto& [pitch, start, length] : is) {
      const auto found = starts.find({pitch, start});
      if (found == starts.end()) {
        return "channel " + std::to_string(block.channel) + " gains a note " + std::to_string(pitch) + "@" +
               std::to_string(start);
      }
      starts.erase(found);
    }
  }
  for (const auto& [channel, notes] : after) {
    if (before.count(channel) == 0 && !notes.empty()) return "a new channel " + std::to_string(channel);
  }
  return {};
}

}  // namespace midimacro::test
