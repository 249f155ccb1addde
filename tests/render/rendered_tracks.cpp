/*
 * Cuts a MIDI file's bytes into track chunks, has readSong read each as a small file, and turns
 * the events into lines that tests compare. readRenderedFile takes the format and division from
 * the header and leaves the cutting to renderedTrackEvents. A failure travels in the error field,
 * beside the tracks read before it.
 */
#include "tests/render/rendered_tracks.h"

#include "midi/smf_reader.h"

namespace midimacro::test {
namespace {

// Channels are counted from 0 in the event and from 1 in the text. A system event other than a
// tempo comes out as "end".
std::string describe(const Event& event) {
  const std::string at = std::to_string(event.time) + " ";
  const std::string channel = "ch" + std::to_string(event.channel + 1) + " ";
  switch (event.status) {
    case kStatusNoteOn: return at + channel + "on " + std::to_string(event.data1) + " v" + std::to_string(event.data2);
    case kStatusNoteOff: return at + channel + "off " + std::to_string(event.data1);
    case kStatusControl:
      return at + channel + "control " + std::to_string(event.data1) + " " + std::to_string(event.data2);
    case kStatusProgram: return at + channel + "program " + std::to_string(event.data1);
    case kStatusPitchBend: return at + channel + "bend " + std::to_string(event.signedValue());
    case kStatusSystem:
      if (event.channel == kSystemTempo) return at + "tempo " + std::to_string(event.value());
      return at + "end";
    default: return at + "status " + std::to_string(event.status);
  }
}

}  // namespace

TrackEvents renderedTrackEvents(const ByteVector& midi) {
  TrackEvents result;
  if (midi.size() < 14) {
    result.error = "no header";
    return result;
  }
  // Each chunk is read as a file of its own, so that its events keep their track.
  for (std::size_t pos = 14; pos + 8 <= midi.size();) {
    // Big-endian length; widening to size_t before the shift keeps a top byte past 127 from
    // overflowing int.
    const std::size_t length = (std::size_t{midi[pos + 4]} << 24) | (std::size_t{midi[pos + 5]} << 16) |
                               (std::size_t{midi[pos + 6]} << 8) | midi[pos + 7];
    if (pos + 8 + length > midi.size()) {
      result.error = "a track chunk runs past the file";
      return result;
    }
    // The division is carried over so that the times stay in the file's own ticks.
    ByteVector one = smfHeader(1, static_cast<std::uint16_t>((midi[12] << 8) | midi[13]), 0);
    one.insert(one.end(), midi.begin() + static_cast<std::ptrdiff_t>(pos),
               midi.begin() + static_cast<std::ptrdiff_t>(pos + 8 + length));
    auto song = readSong(one);
    if (!song) {
      result.error = song.error();
      return result;
    }
    result.tracks.push_back(std::move(song).value().events);
    pos += 8 + length;
  }
  return result;
}

RenderedFile readRenderedFile(const ByteVector& midi) {
  RenderedFile file;
  // A file shorter than its header keeps format -1 and division 0.
  if (midi.size() >= 14) {
    file.format = (midi[8] << 8) | midi[9];
    file.division = (midi[12] << 8) | midi[13];
  }
  const TrackEvents events = renderedTrackEvents(midi);
  file.error = events.error;
  for (const std::vector<Event>& track : events.tracks) {
    std::vector<std::string> lines;
    for (const Event& event : track) lines.push_back(describe(event));
    file.tracks.push_back(std::move(lines));
  }
  return file;
}

}  // namespace midimacro::test
