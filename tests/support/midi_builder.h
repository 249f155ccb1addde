#pragma once

// Tiny builders for the bytes of Standard MIDI Files and for event lists, so
// that every test shows its input instead of hiding it in a binary fixture.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "midi/event.h"

namespace midimacro::test {

using ByteVector = std::vector<std::uint8_t>;

[[nodiscard]] ByteVector vlq(std::uint32_t value);
[[nodiscard]] ByteVector bigEndian32(std::uint32_t value);

// The events of one track chunk; every message takes the delta-time before it.
class TrackBuilder {
 public:
  TrackBuilder& raw(std::initializer_list<std::uint8_t> bytes);
  TrackBuilder& raw(const ByteVector& bytes);
  TrackBuilder& delta(std::uint32_t ticks);
  TrackBuilder& noteOn(std::uint32_t delta, int channel, int note, int velocity);
  TrackBuilder& noteOff(std::uint32_t delta, int channel, int note, int velocity = 0);
  TrackBuilder& control(std::uint32_t delta, int channel, int controller, int value);
  TrackBuilder& program(std::uint32_t delta, int channel, int program);
  // value is the signed bend, -8192 to 8191.
  TrackBuilder& pitchBend(std::uint32_t delta, int channel, int value);
  TrackBuilder& tempo(std::uint32_t delta, std::uint32_t microsecondsPerQuarter);
  TrackBuilder& meta(std::uint32_t delta, std::uint8_t type, const ByteVector& data);
  TrackBuilder& endOfTrack(std::uint32_t delta = 0);

  [[nodiscard]] const ByteVector& bytes() const { return bytes_; }
  // "MTrk", the length of the event bytes, and the event bytes.
  [[nodiscard]] ByteVector chunk() const;

 private:
  ByteVector bytes_;
};

// A whole file: "MThd", length 6, format, track count and division, then one
// chunk per track.
[[nodiscard]] ByteVector smfFile(const std::vector<TrackBuilder>& tracks, std::uint16_t division = 480,
                                 std::uint16_t format = 1);
// Only the 14-byte header, declaring trackCount tracks.
[[nodiscard]] ByteVector smfHeader(std::uint16_t trackCount, std::uint16_t division = 480, std::uint16_t format = 1);
[[nodiscard]] ByteVector concat(std::initializer_list<ByteVector> parts);

// A RIFF chunk: the id, the body's length little-endian (or the one given,
// to damage it), the body and a pad byte after an odd length.
[[nodiscard]] ByteVector riffChunk(std::string_view id, const ByteVector& body);
[[nodiscard]] ByteVector riffChunk(std::string_view id, const ByteVector& body, std::uint32_t declaredLength);
// A RIFF form: "RIFF", the length of what follows, the form type and the chunks.
[[nodiscard]] ByteVector riffForm(std::string_view type, std::initializer_list<ByteVector> chunks);

// Events for the splitter, built from a table; the end marker is appended at
// the time of the last event, as the reader does.
[[nodiscard]] Event noteOnEvent(std::uint32_t time, int channel, int note, int velocity = 100);
[[nodiscard]] Event noteOffEvent(std::uint32_t time, int channel, int note);
[[nodiscard]] Event controlEvent(std::uint32_t time, int channel, int controller, int value);
[[nodiscard]] Event programEvent(std::uint32_t time, int channel, int program);
[[nodiscard]] Event bendEvent(std::uint32_t time, int channel, int value);
[[nodiscard]] Event tempoEvent(std::uint32_t time, int bpm);
[[nodiscard]] Event endMarkerEvent(std::uint32_t time);
[[nodiscard]] Song songOf(std::vector<Event> events);

}  // namespace midimacro::test
