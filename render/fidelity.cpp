#include "render/fidelity.h"

#include <algorithm>
#include <limits>

#include "render/mml_reader.h"
#include "split/quantize.h"

namespace midimacro {
namespace {

constexpr std::uint32_t kOpen = std::numeric_limits<std::uint32_t>::max();  // the length of a note still sounding
constexpr std::size_t kNoteNumbers = 256;                                   // data bytes are taken as they come
constexpr std::uint8_t kControllerHold = 64;

enum Heard : std::uint8_t { kNotHeard, kKept, kMoved, kCutShort };

struct SongNote {
  std::uint32_t start = 0;  // where the document should play it: on its grid point under -q
  std::uint32_t length = kOpen;
  std::uint32_t songStart = 0;  // where the song has it
  std::uint8_t channel = 0;
  std::uint8_t pitch = 0;
  Heard heard = kNotHeard;
};
static_assert(sizeof(SongNote) == 16, "a note of the song costs 16 bytes while the document streams out");

// The song's notes by channel and pitch, each run in the order of starts.
constexpr std::size_t kRuns = kMidiChannels * kNoteNumbers;
constexpr std::size_t runOf(std::size_t channel, std::size_t pitch) { return channel * kNoteNumbers + pitch; }

struct SongNotes {
  std::vector<SongNote> notes;
  std::array<std::uint32_t, kRuns + 1> runStart{};  // where each run begins in notes
};

// The song's notes as a player hears them: a note sounds from its note-on to
// the next note-off of its pitch on its channel, or, while the pedal is down,
// to the pedal's release; a re-struck pitch ends the held ones under
// --retrigger; what still sounds ends with the song.  Under -q the times are
// the converter's grid points (a note rounded to nothing lasts one step).
class SongListening {
 public:
  SongListening(const Song& song, const HearingOptions& options) : options_(options) {
    // The converter quantizes a copy; note-ons keep their order, so the n-th
    // of the copy is the n-th of the song.
    for (const Event& event : song.events) {
      if (event.status == kStatusNoteOn && event.channel < kMidiChannels) songStarts_.push_back(event.time);
    }
    if (options.quantizeStep == 0) {
      listen(song);
    } else {
      listen(quantize(song, options.quantizeStep).song);
    }
    std::erase_if(notes_, [](const SongNote& note) { return note.length == 0; });
  }

  SongNotes notes() && {
    SongNotes runs;
    const auto key = [](const SongNote& note) {
      return (std::uint64_t{runOf(note.channel, note.pitch)} << 32) | note.start;
    };
    std::sort(notes_.begin(), notes_.end(), [&](const SongNote& a, const SongNote& b) { return key(a) < key(b); });
    std::size_t at = 0;
    for (std::size_t run = 0; run <= kRuns; ++run) {
      while (at < notes_.size() && runOf(notes_[at].channel, notes_[at].pitch) < run) ++at;
      runs.runStart[run] = static_cast<std::uint32_t>(at);
    }
    runs.notes = std::move(notes_);
    return runs;
  }

 private:
  struct Channel {
    bool pedal = false;
    std::array<std::vector<std::uint32_t>, kNoteNumbers> sounding;  // by pitch, some ended by the pedal since
    std::vector<std::uint32_t> released;                            // keys let go under the pedal
  };

  void end(std::uint32_t index, std::uint32_t time) {
    SongNote& note = notes_[index];
    if (note.length == kOpen) note.length = time - note.start;
  }

  void endAll(std::vector<std::uint32_t>& indices, std::uint32_t time) {
    for (const std::uint32_t index : indices) end(index, time);
    indices.clear();
  }

  void keyDown(Channel& channel, const Event& event) {
    std::vector<std::uint32_t>& sounding = channel.sounding[event.data1];
    if (options_.retrigger) endAll(sounding, event.time);
    sounding.push_back(static_cast<std::uint32_t>(notes_.size()));
    notes_.push_back(SongNote{.start = event.time,
                              .length = kOpen,
                              .songStart = songStarts_[nextStart_++],
                              .channel = event.channel,
                              .pitch = event.data1,
                              .heard = kNotHeard});
    released_.push_back(false);
  }

  void keyUp(Channel& channel, const Event& event) {
    std::vector<std::uint32_t>& sounding = channel.sounding[event.data1];
    if (!channel.pedal) {
      endAll(sounding, event.time);
      return;
    }
    std::erase_if(sounding, [this](std::uint32_t index) { return notes_[index].length != kOpen; });
    for (const std::uint32_t index : sounding) {
      if (released_[index]) continue;
      released_[index] = true;
      channel.released.push_back(index);
    }
  }

  void pedal(Channel& channel, const Event& event) {
    channel.pedal = event.data2 != 0;
    if (!channel.pedal) endAll(channel.released, event.time);
  }

  void listen(const Song& song) {
    std::vector<Channel> channels(kMidiChannels);
    for (const Event& event : song.events) {
      if (event.status == kStatusSystem) {
        if (event.channel == kSystemEnd) {
          for (std::uint32_t i = 0; i < notes_.size(); ++i) end(i, event.time);
        }
        continue;
      }
      if (event.channel >= kMidiChannels) continue;
      Channel& channel = channels[event.channel];
      if (event.status == kStatusNoteOn) keyDown(channel, event);
      if (event.status == kStatusNoteOff) keyUp(channel, event);
      if (event.status == kStatusControl && event.data1 == kControllerHold && options_.hold) pedal(channel, event);
    }
  }

  HearingOptions options_;
  std::vector<std::uint32_t> songStarts_;
  std::size_t nextStart_ = 0;
  std::vector<SongNote> notes_;
  std::vector<bool> released_;  // by note, while the song is heard
};

}  // namespace

// Hears the document's notes and finds each among the song's.
class ListeningSink::Hearer final : public MmlListener {
 public:
  void expect(SongNotes notes) { song_ = std::move(notes); }

  void note(int channel, int /*macro*/, const HeardNote& note) override {
    const std::size_t run = runOf(static_cast<std::size_t>(channel - 1), note.pitch);
    const auto runEnd = song_.notes.begin() + song_.runStart[run + 1];
    const auto first = std::lower_bound(song_.notes.begin() + song_.runStart[run], runEnd, note.start,
                                        [](const SongNote& a, std::uint32_t start) { return a.start < start; });
    auto last = first;
    while (last != runEnd && last->start == note.start) ++last;
    // Of the song's notes that start here, the longest the heard note covers
    // whole; else the shortest, which it cuts short.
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
  if (!read_) return Failure{read_.error()};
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
