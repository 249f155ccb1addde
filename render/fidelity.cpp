#include "render/fidelity.h"

#include <algorithm>
#include <limits>

#include "mml/mml_reader.h"
#include "split/quantize.h"

namespace midimacro {
namespace {

constexpr std::uint32_t kOpen = std::numeric_limits<std::uint32_t>::max();  // the length of a note still sounding
constexpr std::size_t kNoteNumbers = 256;                                   // data bytes are taken as they come
constexpr std::uint8_t kControllerHold = 64;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();  // the end of a list of notes

enum Heard : std::uint8_t { kNotHeard, kKept, kMoved, kCutShort };

struct SongNote {
  std::uint32_t start = 0;  // where the document should play it: on its grid point under -q
  std::uint32_t length = kOpen;
  std::uint32_t songStart = 0;  // where the song has it
  std::uint8_t channel = 0;
  std::uint8_t pitch = 0;
  Heard heard = kNotHeard;
  bool released = false;  // let go under the pedal, while the song is heard
};
static_assert(sizeof(SongNote) == 16, "a note of the song costs 16 bytes while the document streams out");

// The song's notes by channel and pitch, each run in the order of starts.
constexpr std::size_t kRuns = kMidiChannels * kNoteNumbers;
constexpr std::size_t runOf(std::size_t channel, std::size_t pitch) { return channel * kNoteNumbers + pitch; }

struct SongNotes {
  std::vector<SongNote> notes;
  std::vector<std::uint32_t> runStart;  // where each run begins in notes, and the end after the last
};

bool isNoteOn(const Event& event) { return event.status == kStatusNoteOn && event.channel < kMidiChannels; }

// The song's notes as a player hears them: a note sounds from its note-on to
// the next note-off of its pitch on its channel, or, while the pedal is down,
// to the pedal's release; a re-struck pitch ends the held ones under
// --retrigger; what still sounds ends with the song.  Under -q the times are
// the converter's grid points (a note rounded to nothing lasts one step).
//
// Each note is put straight into its run: the events come in time order, so
// a run's notes arrive in the order of their starts, and ties in the song's.
class SongListening {
 public:
  SongListening(const Song& song, const HearingOptions& options) : options_(options) {
    if (options.quantizeStep == 0) {
      listen(song);
    } else {
      // The converter quantizes a copy; note-ons keep their order, so the n-th
      // of the copy is the n-th of the song.
      for (const Event& event : song.events) {
        if (isNoteOn(event)) songStarts_.push_back(event.time);
      }
      listen(quantize(song, options.quantizeStep).song);
    }
    dropSilent();
  }

  SongNotes notes() && { return std::move(song_); }

 private:
  struct Channel {
    bool pedal = false;
    std::vector<std::uint32_t> released;  // keys let go under the pedal
  };

  void end(std::uint32_t index, std::uint32_t time) {
    SongNote& note = song_.notes[index];
    if (note.length == kOpen) note.length = time - note.start;
  }

  // Ends the notes of a run's sounding list and empties it.
  void endSounding(std::size_t run, std::uint32_t time) {
    for (std::uint32_t index = sounding_[run]; index != kNone; index = nextSounding_[index]) end(index, time);
    sounding_[run] = kNone;
  }

  void keyDown(const Event& event) {
    const std::size_t run = runOf(event.channel, event.data1);
    if (options_.retrigger) endSounding(run, event.time);
    const std::uint32_t index = free_[run]++;
    song_.notes[index] = SongNote{.start = event.time,
                                  .length = kOpen,
                                  .songStart = songStarts_.empty() ? event.time : songStarts_[nextStart_++],
                                  .channel = event.channel,
                                  .pitch = event.data1,
                                  .heard = kNotHeard,
                                  .released = false};
    nextSounding_[index] = sounding_[run];
    sounding_[run] = index;
  }

  void keyUp(Channel& channel, const Event& event) {
    const std::size_t run = runOf(event.channel, event.data1);
    if (!channel.pedal) {
      endSounding(run, event.time);
      return;
    }
    // Under the pedal the keys' notes sound on: drop those that have ended
    // since, and mark the others let go.
    std::uint32_t* link = &sounding_[run];
    while (*link != kNone) {
      SongNote& note = song_.notes[*link];
      if (note.length != kOpen) {
        *link = nextSounding_[*link];
        continue;
      }
      if (!note.released) {
        note.released = true;
        channel.released.push_back(*link);
      }
      link = &nextSounding_[*link];
    }
  }

  void pedal(Channel& channel, const Event& event) {
    channel.pedal = event.data2 != 0;
    if (channel.pedal) return;
    for (const std::uint32_t index : channel.released) end(index, event.time);
    channel.released.clear();
  }

  void listen(const Song& song) {
    song_.runStart.assign(kRuns + 1, 0);
    for (const Event& event : song.events) {
      if (isNoteOn(event)) ++song_.runStart[runOf(event.channel, event.data1) + 1];
    }
    for (std::size_t run = 0; run < kRuns; ++run) song_.runStart[run + 1] += song_.runStart[run];
    song_.notes.resize(song_.runStart[kRuns]);
    free_.assign(song_.runStart.begin(), song_.runStart.end() - 1);
    sounding_.assign(kRuns, kNone);
    nextSounding_.resize(song_.notes.size());

    std::array<Channel, kMidiChannels> channels{};
    for (const Event& event : song.events) {
      if (event.status == kStatusSystem) {
        if (event.channel == kSystemEnd) {
          // Every note still sounding is in a run's list.
          for (std::size_t run = 0; run < kRuns; ++run) endSounding(run, event.time);
        }
        continue;
      }
      if (event.channel >= kMidiChannels) continue;
      Channel& channel = channels[event.channel];
      if (event.status == kStatusNoteOn) keyDown(event);
      if (event.status == kStatusNoteOff) keyUp(channel, event);
      if (event.status == kStatusControl && event.data1 == kControllerHold && options_.hold) pedal(channel, event);
    }
  }

  // A note of no length is no note: it goes, each run keeping its order.
  void dropSilent() {
    std::vector<SongNote>& notes = song_.notes;
    std::size_t kept = 0;
    for (std::size_t run = 0; run < kRuns; ++run) {
      const std::size_t first = song_.runStart[run];
      const std::size_t last = song_.runStart[run + 1];
      song_.runStart[run] = static_cast<std::uint32_t>(kept);
      for (std::size_t i = first; i < last; ++i) {
        if (notes[i].length != 0) notes[kept++] = notes[i];
      }
    }
    song_.runStart[kRuns] = static_cast<std::uint32_t>(kept);
    notes.resize(kept);
  }

  HearingOptions options_;
  std::vector<std::uint32_t> songStarts_;  // under -q: the song's own note-on times, in order
  std::size_t nextStart_ = 0;
  SongNotes song_;
  std::vector<std::uint32_t> free_;          // by run: where its next note goes
  std::vector<std::uint32_t> sounding_;      // by run: the first of its notes that may still sound, or kNone
  std::vector<std::uint32_t> nextSounding_;  // by note: the next in its run's sounding list
};

}  // namespace

// Hears the document's notes and finds each among the song's.
class ListeningSink::Hearer final : public MmlListener {
 public:
  void expect(SongNotes notes) {
    song_ = std::move(notes);
    near_.assign(kRuns, 0);
  }

  void note(int channel, int /*macro*/, const HeardNote& note) override {
    const std::size_t run = runOf(static_cast<std::size_t>(channel - 1), note.pitch);
    const auto runEnd = song_.notes.begin() + song_.runStart[run + 1];
    const auto first = startingAt(run, note.start);
    auto last = first;
    while (last != runEnd && last->start == note.start) ++last;
    // Of the song's notes that start here, the longest the heard note covers
    // whole; else the shortest, which it cuts short.  Of two alike, the one
    // struck first in the song.
    SongNote* whole = nullptr;
    SongNote* shortest = nullptr;
    for (auto it = first; it != last; ++it) {
      if (it->heard != kNotHeard) continue;
      if (it->length <= note.length) {
        if (whole == nullptr || it->length > whole->length) whole = &*it;
      } else if (shortest == nullptr || it->length < shortest->length) {
        shortest = &*it;
      }
    }
    if (whole != nullptr) {
      whole->heard = whole->start == whole->songStart ? kKept : kMoved;
    } else if (shortest != nullptr) {
      shortest->heard = kCutShort;
    }
  }

  // The first of a run's notes that starts at or after start.  The document
  // comes bar by bar, so a run's next note lies near the last one found: the
  // search starts there and widens, either way.
  std::vector<SongNote>::iterator startingAt(std::size_t run, std::uint32_t start) {
    const auto begin = song_.notes.begin() + song_.runStart[run];
    const std::size_t size = song_.runStart[run + 1] - song_.runStart[run];
    std::size_t at = near_[run];
    std::size_t low = 0;
    std::size_t high = 0;
    std::size_t step = 1;
    if (at < size && begin[at].start < start) {
      while (at + step < size && begin[at + step].start < start) {
        at += step;
        step *= 2;
      }
      low = at + 1;
      high = std::min(at + step, size);
    } else {
      while (at >= step && begin[at - step].start >= start) {
        at -= step;
        step *= 2;
      }
      low = at >= step ? at - step + 1 : 0;
      high = at;
    }
    const auto found = std::lower_bound(begin + low, begin + high, start,
                                        [](const SongNote& a, std::uint32_t time) { return a.start < time; });
    near_[run] = static_cast<std::uint32_t>(found - begin);
    return found;
  }

  [[nodiscard]] Fidelity figures() const {
    Fidelity fidelity{};
    for (const SongNote& note : song_.notes) {
      ChannelFidelity& channel = fidelity[note.channel];
      ++channel.notes;
      switch (note.heard) {
        case kKept: ++channel.kept; break;
        case kMoved: ++channel.moved; break;
        case kCutShort: ++channel.cutShort; break;
        case kNotHeard: ++channel.lost; break;
      }
    }
    return fidelity;
  }

 private:
  SongNotes song_;
  std::vector<std::uint32_t> near_;  // by run: where its last search ended
};

ListeningSink::ListeningSink(TextSink& next)
    : next_(next), hearer_(std::make_unique<Hearer>()), reader_(std::make_unique<MmlReader>(*hearer_)) {}
ListeningSink::~ListeningSink() = default;

void ListeningSink::expect(const Song& song, const HearingOptions& options) {
  hearer_->expect(SongListening(song, options).notes());
}

Status ListeningSink::write(std::string_view bytes) {
  // The reader is not fed again once it has refused; the bytes still go on.
  if (read_) read_ = reader_->feed(bytes);
  return next_.write(bytes);
}

Expected<Fidelity> ListeningSink::finish() {
  if (read_) read_ = reader_->finish();
  if (!read_) return read_.failure();
  return hearer_->figures();
}

namespace {

class NoSink final : public TextSink {
 public:
  [[nodiscard]] Status write(std::string_view /*bytes*/) override { return Done{}; }
};

}  // namespace

Expected<Fidelity> hearDocument(const Song& song, const HearingOptions& options, std::string_view document) {
  NoSink ignored;
  ListeningSink listener(ignored);
  listener.expect(song, options);
  (void)listener.write(document);  // the sink takes everything
  return listener.finish();
}

}  // namespace midimacro
