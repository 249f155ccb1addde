#pragma once

// How much of a song its document plays: the song's notes, as a player hears
// them under the conversion's options, against the notes heard back from the
// document as it streams out.  Only a compact list of the song's notes is
// kept (start, length, pitch), never the document's text.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "midi/event.h"
#include "mml/text_out.h"
#include "split/split_song.h"

namespace midimacro {

class MmlReader;

// What decides how long a song's note sounds, and where it starts.
struct HearingOptions {
  bool hold = true;                // the hold pedal sustains released notes (no -h)
  bool retrigger = false;          // a re-struck note ends the held one (--retrigger)
  std::uint32_t quantizeStep = 0;  // -q: notes start on this grid; 0 without -q

  friend bool operator==(const HearingOptions&, const HearingOptions&) = default;
};

// Per channel, each of the song's notes that has a length in one class.
struct ChannelFidelity {
  std::uint64_t notes = 0;     // the song's notes with a length
  std::uint64_t kept = 0;      // heard at their time and pitch, for their whole length
  std::uint64_t moved = 0;     // heard at another time (their grid point under -q), for their whole length
  std::uint64_t cutShort = 0;  // heard from where they start, but shorter
  std::uint64_t lost = 0;      // not heard at all

  friend bool operator==(const ChannelFidelity&, const ChannelFidelity&) = default;
};

using Fidelity = std::array<ChannelFidelity, kMidiChannels>;

// Listens to a document on its way out: every byte goes on to the next sink
// unchanged, and is read as it passes.
class ListeningSink final : public TextSink {
 public:
  explicit ListeningSink(TextSink& next);
  ListeningSink(const ListeningSink&) = delete;
  ListeningSink& operator=(const ListeningSink&) = delete;
  ~ListeningSink() override;

  // The song's notes, taken before its document is written.
  void expect(const Song& song, const HearingOptions& options);

  [[nodiscard]] Status write(std::string_view bytes) override;

  // After the last byte: the figures, or why the document could not be heard.
  [[nodiscard]] Expected<Fidelity> finish();

 private:
  class Hearer;
  TextSink& next_;
  std::unique_ptr<Hearer> hearer_;
  std::unique_ptr<MmlReader> reader_;
  Status read_ = Done{};  // the reader's refusal, once it has refused
};

// The same for a whole document at once.
[[nodiscard]] Expected<Fidelity> hearDocument(const Song& song, const HearingOptions& options,
                                              std::string_view document);

}  // namespace midimacro
