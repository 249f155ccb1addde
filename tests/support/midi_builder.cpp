/*
 * Assembles MIDI and RIFF files byte by byte, and event lists for tests that skip the file format.
 * A TrackBuilder collects event bytes through chained calls, chunk() puts the id and length before
 * them, and smfFile() sets a header before the chunks. Values are narrowed to bytes without range
 * checks, so the same builders can produce damaged input. The event functions at the end build
 * decoded events directly, and songOf() closes such a list with an end marker.
 */
#include "tests/support/midi_builder.h"

#include <utility>

namespace midimacro::test {

// Splits the value into groups of 7 bits, highest first, with the top bit set on all but the last.
// 480 has the low group 0x60 and the rest 3, giving 83 60. Zero still gives one byte, and a full
// 32-bit value takes five.
ByteVector vlq(std::uint32_t value) {
  ByteVector groups{static_cast<std::uint8_t>(value & 0x7F)};
  while ((value >>= 7) != 0) groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
  return groups;
}

ByteVector bigEndian32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Lets callers pass a braced list directly. The bytes go in unchecked, which is how tests write
// running status or events cut short.
TrackBuilder& TrackBuilder::raw(std::initializer_list<std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes);
  return *this;
}

TrackBuilder& TrackBuilder::raw(const ByteVector& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

TrackBuilder& TrackBuilder::delta(std::uint32_t ticks) { return raw(vlq(ticks)); }

namespace {
// Keeps the low 8 bits only, so a data value above 127 is not caught and would read as a status
// byte. The cast also permits ints inside braced byte lists, where narrowing is an error.
std::uint8_t byte(int value) { return static_cast<std::uint8_t>(value); }
}  // namespace

// The channel is ORed into the low half of the status byte, so it must be 0 to 15: channel 9 gives
// 0x99. The status is written every time, never left to running status.
TrackBuilder& TrackBuilder::noteOn(std::uint32_t d, int channel, int note, int velocity) {
  return delta(d).raw({byte(0x90 | channel), byte(note), byte(velocity)});
}

TrackBuilder& TrackBuilder::noteOff(std::uint32_t d, int channel, int note, int velocity) {
  return delta(d).raw({byte(0x80 | channel), byte(note), byte(velocity)});
}

TrackBuilder& TrackBuilder::control(std::uint32_t d, int channel, int controller, int value) {
  return delta(d).raw({byte(0xB0 | channel), byte(controller), byte(value)});
}

TrackBuilder& TrackBuilder::program(std::uint32_t d, int channel, int program) {
  return delta(d).raw({byte(0xC0 | channel), byte(program)});
}

TrackBuilder& TrackBuilder::pitchBend(std::uint32_t d, int channel, int value) {
  // Shifts the signed bend to 0 to 16383, then sends the low 7 bits first: no bend is 8192,
  // written 00 40, and 8191 becomes 7F 7F.
  const int raw14 = value + 8192;
  return delta(d).raw({byte(0xE0 | channel), byte(raw14 & 0x7F), byte(raw14 >> 7)});
}

// Three bytes, highest first: 500000 is 0x07A120 and gives 07 A1 20. Bits above the 24th are
// dropped.
TrackBuilder& TrackBuilder::tempo(std::uint32_t d, std::uint32_t microseconds) {
  return meta(d, 0x51,
              {byte(static_cast<int>(microseconds >> 16)), byte(static_cast<int>(microseconds >> 8)),
               byte(static_cast<int>(microseconds))});
}

// The length comes from the data, so it cannot disagree with it; a false length has to be written
// with raw().
TrackBuilder& TrackBuilder::meta(std::uint32_t d, std::uint8_t type, const ByteVector& data) {
  delta(d).raw({0xFF, type});
  raw(vlq(static_cast<std::uint32_t>(data.size())));
  return raw(data);
}

TrackBuilder& TrackBuilder::endOfTrack(std::uint32_t d) { return meta(d, 0x2F, {}); }

// The length is counted at the time of the call, so a builder can be extended and asked again. No
// end-of-track event is added.
ByteVector TrackBuilder::chunk() const {
  ByteVector out{'M', 'T', 'r', 'k'};
  const ByteVector length = bigEndian32(static_cast<std::uint32_t>(bytes_.size()));
  out.insert(out.end(), length.begin(), length.end());
  out.insert(out.end(), bytes_.begin(), bytes_.end());
  return out;
}

// The track count is written as given, so a test can declare more tracks than it supplies.
ByteVector smfHeader(std::uint16_t trackCount, std::uint16_t division, std::uint16_t format) {
  return {'M',
          'T',
          'h',
          'd',
          0,
          0,
          0,
          6,
          static_cast<std::uint8_t>(format >> 8),
          static_cast<std::uint8_t>(format),
          static_cast<std::uint8_t>(trackCount >> 8),
          static_cast<std::uint8_t>(trackCount),
          static_cast<std::uint8_t>(division >> 8),
          static_cast<std::uint8_t>(division)};
}

ByteVector smfFile(const std::vector<TrackBuilder>& tracks, std::uint16_t division, std::uint16_t format) {
  ByteVector out = smfHeader(static_cast<std::uint16_t>(tracks.size()), division, format);
  for (const TrackBuilder& track : tracks) {
    const ByteVector chunk = track.chunk();
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

ByteVector concat(std::initializer_list<ByteVector> parts) {
  ByteVector out;
  for (const ByteVector& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

namespace {

// RIFF stores its lengths lowest byte first, the reverse of MIDI chunks.
ByteVector littleEndian32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

}  // namespace

// The pad byte follows the real body size, not the declared one, so a false length changes nothing
// but the length field.
ByteVector riffChunk(std::string_view id, const ByteVector& body, std::uint32_t declaredLength) {
  ByteVector chunk(id.begin(), id.end());
  const ByteVector length = littleEndian32(declaredLength);
  chunk.insert(chunk.end(), length.begin(), length.end());
  chunk.insert(chunk.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) chunk.push_back(0);
  return chunk;
}

ByteVector riffChunk(std::string_view id, const ByteVector& body) {
  return riffChunk(id, body, static_cast<std::uint32_t>(body.size()));
}

// The length counts the 4 bytes of the form type as well: a form without chunks declares 4.
ByteVector riffForm(std::string_view type, std::initializer_list<ByteVector> chunks) {
  ByteVector rest(type.begin(), type.end());
  for (const ByteVector& chunk : chunks) rest.insert(rest.end(), chunk.begin(), chunk.end());
  return concat({{'R', 'I', 'F', 'F'}, littleEndian32(static_cast<std::uint32_t>(rest.size())), rest});
}

Event noteOnEvent(std::uint32_t time, int channel, int note, int velocity) {
  return Event{time, byte(channel), kStatusNoteOn, byte(note), byte(velocity)};
}

Event noteOffEvent(std::uint32_t time, int channel, int note) {
  return Event{time, byte(channel), kStatusNoteOff, byte(note), 0};
}

Event controlEvent(std::uint32_t time, int channel, int controller, int value) {
  return Event{time, byte(channel), kStatusControl, byte(controller), byte(value)};
}

Event programEvent(std::uint32_t time, int channel, int program) {
  return Event{time, byte(channel), kStatusProgram, byte(program), 0};
}

// The bend is stored as passed, without the 8192 that pitchBend() adds for the file format.
Event bendEvent(std::uint32_t time, int channel, int value) {
  Event event{time, byte(channel), kStatusPitchBend, 0, 0};
  event.setValue(static_cast<std::uint16_t>(value));
  return event;
}

// Takes beats per minute, while TrackBuilder::tempo() takes microseconds per quarter note.
Event tempoEvent(std::uint32_t time, int bpm) {
  Event event{time, kSystemTempo, kStatusSystem, 0, 0};
  event.setValue(static_cast<std::uint16_t>(bpm));
  return event;
}

Event endMarkerEvent(std::uint32_t time) {
  Event event{time, kSystemEnd, kStatusSystem, 0, 0};
  event.setValue(kEndMarkerValue);
  return event;
}

Song songOf(std::vector<Event> events) {
  // Uses the last event's time, not the greatest, so the list must already be in time order. An
  // empty list ends at 0.
  const std::uint32_t end = events.empty() ? 0 : events.back().time;
  events.push_back(endMarkerEvent(end));
  Song song;
  song.events = std::move(events);
  return song;
}

}  // namespace midimacro::test
