/*
 * Builds a table of broken MIDI files, each paired with the message the reader must give for it.
 * Most rows start from one small valid file that is patched, cut or wrapped, or from a good header
 * followed by a hand-written track. The hand-written rows come first; two loops then append the
 * generated ones, for the letters of the identifiers and for every possible cut. The expected
 * messages are written out here rather than computed by the reader, so they also fix the order in
 * which it must make its checks.
 */
#include "tests/support/damaged_files.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "midi/messages.h"

namespace midimacro::test {
namespace {

// The vector is taken by value, so patching a shared file such as valid leaves it whole for the
// next row. at() throws when the index lies past the end.
ByteVector withByte(ByteVector bytes, std::size_t index, std::uint8_t value) {
  bytes.at(index) = value;
  return bytes;
}

// The declared length matches the bytes given and no end-of-track event is added, so a fault lies
// in the events and not in the chunk around them.
ByteVector trackOf(std::initializer_list<std::uint8_t> events) { return TrackBuilder().raw(events).chunk(); }

// Only the eight bytes before the events, so a row can declare a length that its data does not
// have, such as 100 with 4 bytes following.
ByteVector chunkHeader(std::uint32_t length) { return concat({{'M', 'T', 'r', 'k'}, bigEndian32(length)}); }

// A thousand tempos deep into track 1 a data byte stands where a status
// belongs; track 2 runs short at time 0.  Read in file order, track 1's
// damage is met first, whatever the times.
ByteVector lateDamageThenEarlyDamage() {
  TrackBuilder tempos;
  // Each tempo moves 10 ticks on, which puts the stray byte at tick 10000. Tempos are meta events,
  // so they leave no running status that would make the byte legal.
  for (int i = 0; i < 1000; ++i) tempos.tempo(10, 500000);
  tempos.raw({0x00, 0x3C, 0x40});
  // Track 2 holds one whole note-on, then a second status byte with no data. A reader that merged
  // tracks by time would meet this at tick 0, before the damage in track 1.
  return concat({smfHeader(2), tempos.chunk(), trackOf({0x00, 0x90, 60, 100, 0x00, 0x90})});
}

}  // namespace

// The order of the rows matters outside this function: make_damaged_files numbers its output files
// by it, so a row inserted in the middle renames the files after it.
std::vector<DamagedFile> damagedFiles() {
  TrackBuilder note;
  note.noteOn(0, 0, 60, 100).endOfTrack();
  // 30 bytes: the header at 0 to 13, the track id at 14 to 17, its length (8) at 18 to 21 and two
  // events of 4 bytes each. The offsets and cut sizes below depend on this layout.
  const ByteVector valid = smfFile({note});
  const ByteVector header = smfHeader(1);
  // The header declares one track, so the single chunk appended here satisfies the count and the
  // reader gets as far as the events.
  const auto withTrack = [&](std::initializer_list<std::uint8_t> events) { return concat({header, trackOf(events)}); };
  namespace m = messages;

  // Bytes 4 to 7 of the header hold the length 00 00 00 06, so setting byte 6 to 1 gives 0x106 and
  // byte 4 gives 0x1000006; both still end in 06 and catch a check of the low byte alone. The meta
  // length 8F FF FF FF 7F decodes to 15 * 2^28 + 0x0FFFFFFF = 0xFFFFFFFF, which would overflow a
  // 32-bit position if added to it. Where a row has damage in two places, the message belongs to
  // the one met first in file order.
  std::vector<DamagedFile> files = {
      {"track chunk where the header belongs", concat({note.chunk(), valid}), m::kHeaderChunkIllegal},
      {"header length 5", withByte(valid, 7, 5), m::kHeaderChunkLengthIllegal},
      {"header length 7", withByte(valid, 7, 7), m::kHeaderChunkLengthIllegal},
      {"header length 0x106", withByte(valid, 6, 1), m::kHeaderChunkLengthIllegal},
      {"header length 0x1000006", withByte(valid, 4, 1), m::kHeaderChunkLengthIllegal},
      {"division 0", smfFile({note}, 0), m::kDivisionIllegal},
      {"division 0x8000", smfFile({note}, 0x8000), m::kDivisionIllegal},
      {"SMPTE division of 25 frames without ticks", smfFile({note}, 0xE700), m::kDivisionIllegal},
      {"no track chunk at all", header, m::kTrackChunkTooShort},
      {"fewer chunks than declared", concat({smfHeader(2), note.chunk()}), m::kTrackChunkTooShort},
      {"short chunk header", concat({header, {'M', 'T', 'r', 'k', 0, 0}}), m::kTrackChunkTooShort},
      {"second track id \"MTrK\"", withByte(smfFile({note, note}), valid.size() + 3, 'K'), m::kTrackChunkIllegal},
      {"chunk length one past the end", concat({header, {'M', 'T', 'r', 'k', 0, 0, 0, 5, 0x00, 0x90, 60, 100}}),
       m::kTrackChunkLengthIllegal},
      {"chunk length 0xFFFFFFFF", concat({header, {'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x90, 60, 100}}),
       m::kTrackChunkLengthIllegal},
      {"delta-time running off the end", withTrack({0x81}), m::kTrackDataTooShort},
      {"long delta-time running off the end", withTrack({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), m::kTrackDataTooShort},
      {"delta-time without a message", withTrack({0x00}), m::kTrackDataTooShort},
      {"meta type missing", withTrack({0x00, 0xFF}), m::kTrackDataTooShort},
      {"meta length running off the end", withTrack({0x00, 0xFF, 0x01, 0x81}), m::kTrackDataTooShort},
      {"meta data past the end", withTrack({0x00, 0xFF, 0x01, 0x05, 'a', 'b'}), m::kTrackDataTooShort},
      {"meta length 0xFFFFFFFF", withTrack({0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}), m::kTrackDataTooShort},
      {"tempo data past the end", withTrack({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1}), m::kTrackDataTooShort},
      {"sysex length missing", withTrack({0x00, 0xF0}), m::kTrackDataTooShort},
      {"sysex data past the end", withTrack({0x00, 0xF0, 0x05, 0x01}), m::kTrackDataTooShort},
      {"note-on without data bytes", withTrack({0x00, 0x90}), m::kTrackDataTooShort},
      {"note-on without its second data byte", withTrack({0x00, 0x90, 0x3C}), m::kTrackDataTooShort},
      {"program change without its data byte", withTrack({0x00, 0xC0}), m::kTrackDataTooShort},
      {"running-status message cut short", withTrack({0x00, 0x90, 0x3C, 0x40, 0x00, 0x3E}), m::kTrackDataTooShort},
      {"data byte before any status", withTrack({0x00, 0x3C, 0x40}), m::kRunningStatusIllegal},
      {"data byte after only a meta event", withTrack({0x00, 0xFF, 0x01, 0x00, 0x00, 0x3C, 0x40}),
       m::kRunningStatusIllegal},
      {"data byte after only a sysex event", withTrack({0x00, 0xF0, 0x01, 0xF7, 0x00, 0x3C, 0x40}),
       m::kRunningStatusIllegal},
      {"running status does not carry into the next track",
       concat({smfHeader(2), trackOf({0x00, 0x90, 60, 100}), trackOf({0x00, 61, 100})}), m::kRunningStatusIllegal},
      {"a later track cut short", concat({smfHeader(2), note.chunk(), trackOf({0x00, 0x90})}), m::kTrackDataTooShort},
      {"damage in track 1 before an illegal chunk 3 header",
       concat({smfHeader(3), trackOf({0x00, 0x3C, 0x40}), note.chunk(), withByte(note.chunk(), 3, 'X')}),
       m::kRunningStatusIllegal},
      {"damage in track 1 before a track 2 that runs off the end",
       concat({smfHeader(2), trackOf({0x00, 0x3C, 0x40}), trackOf({0x00, 0x90, 60, 100, 0x00, 0x90})}),
       m::kRunningStatusIllegal},
      {"damage late in track 1 before damage early in track 2", lateDamageThenEarlyDamage(), m::kRunningStatusIllegal},
      {"RIFF wrapper", concat({{'R', 'I', 'F', 'F'}, valid}), m::kHeaderChunkIllegal},
      // RIFF MIDI (.rmi) is read as the file in its "data" chunk, when it has a whole one.
      {"RIFF form of another type", riffForm("WAVE", {riffChunk("data", valid)}), m::kHeaderChunkIllegal},
      {"RIFF MIDI without a data chunk", riffForm("RMID", {riffChunk("DISP", {1, 0, 0, 0})}), m::kHeaderChunkIllegal},
      {"RIFF MIDI without any chunk", riffForm("RMID", {}), m::kHeaderChunkIllegal},
      {"RIFF MIDI data chunk running off the end",
       riffForm("RMID", {riffChunk("data", valid, static_cast<std::uint32_t>(valid.size() + 1))}),
       m::kHeaderChunkIllegal},
      {"RIFF MIDI chunk before the data running off the end",
       riffForm("RMID", {riffChunk("LIST", {'I', 'N', 'F', 'O'}, 0xFFFFFFFF), riffChunk("data", valid)}),
       m::kHeaderChunkIllegal},
      {"RIFF MIDI data chunk header cut short", concat({riffForm("RMID", {}), {'d', 'a', 't', 'a', 0x10, 0}}),
       m::kHeaderChunkIllegal},
      {"RIFF MIDI data holding no MIDI file", riffForm("RMID", {riffChunk("data", {'R', 'M', 'I', 'D'})}),
       m::kHeaderChunkIllegal},
      {"RIFF MIDI data holding a damaged file", riffForm("RMID", {riffChunk("data", header)}), m::kTrackChunkTooShort},
      {"header length 0", withByte(valid, 7, 0), m::kHeaderChunkLengthIllegal},
      {"header length 0xFFFFFFFF",
       concat({{'M', 'T', 'h', 'd', 0xFF, 0xFF, 0xFF, 0xFF}, ByteVector(valid.begin() + 8, valid.end())}),
       m::kHeaderChunkLengthIllegal},
      {"chunk length one past the end, counted from the chunk",
       concat({header, chunkHeader(100), {0x00, 0x90, 60, 100}}), m::kTrackChunkLengthIllegal},
      {"delta-time of continuation bytes only", concat({header, TrackBuilder().raw(ByteVector(64, 0xFF)).chunk()}),
       m::kTrackDataTooShort},
      {"meta length 0x0FFFFFFF", withTrack({0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}), m::kTrackDataTooShort},
  };
  // Each identifier byte in the other letter case.
  for (std::size_t i = 0; i < 4; ++i) {
    // Bit 0x20 is the case bit of ASCII letters: 'M' (0x4D) becomes 'm' (0x6D), and 'h' becomes
    // 'H'. The index counts from the start of the file.
    const auto flipped = [&](std::size_t at) {
      return withByte(valid, at, static_cast<std::uint8_t>(valid[at] ^ 0x20));
    };
    files.push_back({"header id byte " + std::to_string(i), flipped(i), m::kHeaderChunkIllegal});
    // The track id begins right after the 14-byte header, so i = 3 flips the 'k' at byte 17.
    files.push_back({"track id byte " + std::to_string(i), flipped(14 + i), m::kTrackChunkIllegal});
  }
  // Every cut of a well-formed file, from the empty file on.
  for (std::size_t size = 0; size < valid.size(); ++size) {
    // The limits are the ends of the header id, header length, header data and track chunk header.
    // At 13 bytes the header data is one short; from 22 on the chunk header is whole and declares
    // 8 bytes, of which at most 7 follow.
    const std::string_view message = size < 4    ? m::kHeaderChunkIllegal
                                     : size < 8  ? m::kHeaderChunkLengthIllegal
                                     : size < 14 ? m::kHeaderChunkTooShort
                                     : size < 22 ? m::kTrackChunkTooShort
                                                 : m::kTrackChunkLengthIllegal;
    // The loop stops before the full 30 bytes, since that file is valid and has no message to
    // expect.
    files.push_back({"first " + std::to_string(size) + " bytes",
                     ByteVector(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(size)), message});
  }
  return files;
}

}  // namespace midimacro::test
