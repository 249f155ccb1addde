#include "midi/smf_reader.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <numeric>
#include <string_view>
#include <utility>
#include <vector>

#include "midi/messages.h"

namespace midimacro {
namespace {

constexpr std::size_t kHeaderSize = 14;
constexpr std::size_t kChunkHeaderSize = 8;
constexpr std::uint8_t kMetaEvent = 0xFF;
constexpr std::uint8_t kMetaTempo = 0x51;
// Beyond this many file ticks every time is already past the 32-bit range, so
// the position stops growing instead of risking a 64-bit overflow.
constexpr std::uint64_t kTickCeiling = std::uint64_t{1} << 40;
constexpr std::uint64_t kLastTick = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kSmpteFlag = 0x8000;
constexpr std::uint32_t kDropFrameRate = 29;  // 30000 frames in 1001 seconds

bool hasId(Bytes bytes, std::string_view id) {
  return std::equal(bytes.begin(), bytes.begin() + 4, id.begin(),
                    [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); });
}

// Merges two neighbouring runs, the first winning ties.  Which run gives the
// next event is close to a coin toss when tracks take turns, so the choice is
// made without a branch.
Event* mergeTwoRuns(const Event* a, const Event* aEnd, const Event* b, const Event* bEnd, Event* out) {
  while (a != aEnd && b != bEnd) {
    const bool takeSecond = b->time < a->time;
    *out++ = takeSecond ? *b : *a;
    b += takeSecond ? 1 : 0;
    a += takeSecond ? 0 : 1;
  }
  out = std::copy(a, aEnd, out);
  return std::copy(b, bEnd, out);
}

// Each track's events are already in time order, so merging neighbouring runs
// (the earlier track winning ties) gives exactly what a stable sort of the
// whole list would, in O(n log tracks).
void mergeTrackRuns(std::vector<Event>& events, std::vector<std::size_t> bounds) {
  if (bounds.size() <= 2) return;
  std::vector<Event> scratch;
  scratch.reserve(events.size() + 1);  // either buffer may end up holding the song, then its end marker
  scratch.resize(events.size());
  while (bounds.size() > 2) {
    std::vector<std::size_t> merged{bounds.front()};
    for (std::size_t i = 0; i + 1 < bounds.size(); i += 2) {
      const std::size_t endIndex = i + 2 < bounds.size() ? bounds[i + 2] : bounds[i + 1];
      mergeTwoRuns(events.data() + bounds[i], events.data() + bounds[i + 1], events.data() + bounds[i + 1],
                   events.data() + endIndex, scratch.data() + bounds[i]);
      merged.push_back(endIndex);
    }
    events.swap(scratch);
    bounds = std::move(merged);
  }
}

// Meta events carry a type byte before their length; system-exclusive and
// every other system byte go straight to it.  Running status survives.  Only
// a tempo is kept.
Expected<std::size_t> readSystemEvent(Bytes image, std::size_t pos, std::uint32_t time, Song& song) {
  const std::uint8_t b = image[pos];
  const std::size_t typeBytes = b == kMetaEvent ? 1 : 0;
  const auto type = takeBytes(image, pos + 1, typeBytes);
  const auto length = readVlq(image, pos + 1 + typeBytes);
  if (!type || !length) return Failure{messages::kTrackDataTooShort};
  const std::size_t dataPos = pos + 1 + typeBytes + length->length;
  const auto data = takeBytes(image, dataPos, length->value);
  if (!data) return Failure{messages::kTrackDataTooShort};
  if (b == kMetaEvent && (*type)[0] == kMetaTempo && data->size() >= 3 && !song.smpte) {
    const std::uint32_t microseconds = bigEndian(data->first(3));
    if (microseconds != 0) {
      Event tempo{.time = time, .channel = kSystemTempo, .status = kStatusSystem};
      tempo.setValue(tempoFromMicroseconds(microseconds));
      song.events.push_back(tempo);
    }
  }
  return dataPos + data->size();
}

// The body of readEvent, which readSong's loop calls directly so that it is
// compiled into the loop: a call per event cost a seventh of the reading.
inline Expected<std::size_t> readMessage(Bytes image, std::size_t pos, TrackState& track, TickScale scale,
                                         Song& song) {
  const std::uint32_t time = convertTicks(track.ticks, scale);
  if (pos >= image.size()) return Failure{messages::kTrackDataTooShort};
  const std::uint8_t b = image[pos];
  if (b >= 0xF0) return readSystemEvent(image, pos, time, song);

  if (b >= 0x80) {
    track.runningStatus = b;
    ++pos;
  } else if (track.runningStatus == 0) {
    return Failure{messages::kRunningStatusIllegal};
  }
  const std::uint8_t status = track.runningStatus;
  const std::uint8_t n = kChannelDataLength[status >> 4];
  if (n > image.size() - pos) return Failure{messages::kTrackDataTooShort};
  const std::uint8_t first = image[pos];
  const std::uint8_t second = n == 2 ? image[pos + 1] : 0;

  Event event{.time = time,
              .channel = static_cast<std::uint8_t>(status & 0x0F),
              .status = static_cast<std::uint8_t>(status & 0xF0),
              .data1 = first,
              .data2 = second};
  if (event.status == kStatusNoteOn && second == 0) {
    event.status = kStatusNoteOff;
  } else if (event.status == kStatusPitchBend) {
    event.setValue(static_cast<std::uint16_t>(second * 128 + first - 8192));
  }
  song.events.push_back(event);
  return pos + n;
}

}  // namespace

TickScale tickScaleFor(std::uint32_t division, std::uint32_t target) {
  const std::uint32_t common = std::gcd(division, target);
  return TickScale{.multiplier = target / common, .divisor = division / common};
}

TickScale smpteTickScale(SmpteDivision smpte, std::uint32_t target) {
  const bool dropFrame = smpte.framesPerSecond == kDropFrameRate;
  const std::uint64_t perSecond = std::uint64_t{2} * target * (dropFrame ? 1001 : 1);
  const std::uint64_t framesTimesTicks =
      std::uint64_t{dropFrame ? 30000U : smpte.framesPerSecond} * smpte.ticksPerFrame;
  const std::uint64_t common = std::gcd(perSecond, framesTimesTicks);
  return TickScale{.multiplier = perSecond / common, .divisor = framesTimesTicks / common};
}

std::uint32_t convertTicks(std::uint64_t ticks, TickScale scale) {
  assert(scale.divisor != 0 && scale.divisor <= kLastTick);
  // A product past 64 bits, divided by a 32-bit divisor, is past the last
  // tick anyway.  The first test spares every usual file a division.
  const bool productFits = (ticks | scale.multiplier) <= kLastTick || scale.multiplier == 0 ||
                           ticks <= std::numeric_limits<std::uint64_t>::max() / scale.multiplier;
  if (!productFits) return static_cast<std::uint32_t>(kLastTick);
  const std::uint64_t scaled = ticks * scale.multiplier;
  const std::uint64_t time = scale.divisor == 1 ? scaled : scaled / scale.divisor;
  return static_cast<std::uint32_t>(std::min(time, kLastTick));
}

std::uint16_t tempoFromMicroseconds(std::uint32_t microseconds) {
  const std::uint32_t bpm = 60000000U / microseconds;
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(bpm, 0xFFFF));
}

Expected<Song> SmfReader::readSong(Bytes image, std::uint32_t resolution) {
  targetResolution = resolution;
  const auto id = takeBytes(image, 0, 4);
  if (!id || !hasId(*id, "MThd")) return Failure{messages::kHeaderChunkIllegal};
  const auto length = takeBytes(image, 4, 4);
  if (!length || bigEndian(*length) != 6) return Failure{messages::kHeaderChunkLengthIllegal};
  const auto header = takeBytes(image, 8, 6);
  if (!header) return Failure{messages::kHeaderChunkTooShort};

  const std::uint32_t trackCount = bigEndian(header->subspan(2, 2));
  const std::uint32_t division = bigEndian(header->subspan(4, 2));
  song = Song{};
  song.resolution = division & 0x7FFFU;
  if ((division & kSmpteFlag) != 0) {
    const SmpteDivision smpte{.framesPerSecond = 256 - (division >> 8), .ticksPerFrame = division & 0xFFU};
    if (smpte.ticksPerFrame == 0) return Failure{messages::kDivisionIllegal};
    song.smpte = smpte;
    tickScale = smpteTickScale(smpte, targetResolution);
  } else {
    if (song.resolution == 0) return Failure{messages::kDivisionIllegal};
    tickScale = tickScaleFor(song.resolution, targetResolution);
  }

  // Every kept event takes at least two bytes of the image (a delta-time and
  // a data byte), so the list never outgrows this bound (with room for the
  // SMPTE tempo and the end marker) and is never copied to a larger one.
  // What is not filled costs address space only: its pages are never touched.
  song.events.reserve((image.size() - kHeaderSize) / 2 + 2);
  std::vector<std::size_t> runBounds{0};
  if (song.smpte) {
    // A run of its own ahead of the first track, so the merge keeps it first.
    Event tempo{.time = 0, .channel = kSystemTempo, .status = kStatusSystem};
    tempo.setValue(kSmpteTempo);
    song.events.push_back(tempo);
    runBounds.push_back(song.events.size());
  }
  std::size_t pos = kHeaderSize;
  for (std::uint32_t t = 0; t < trackCount; ++t) {
    const auto chunk = takeBytes(image, pos, kChunkHeaderSize);
    if (!chunk) return Failure{messages::kTrackChunkTooShort};
    if (!hasId(*chunk, "MTrk")) return Failure{messages::kTrackChunkIllegal};
    const std::uint32_t dataLength = bigEndian(chunk->subspan(4, 4));
    pos += kChunkHeaderSize;
    if (!takeBytes(image, pos, dataLength)) return Failure{messages::kTrackChunkLengthIllegal};

    // A message may run on past the chunk's end (the next chunk header is then
    // looked for where it stops), but never past the image.
    const std::size_t end = pos + dataLength;
    TrackState track;
    while (pos < end) {
      const auto delta = readVlq(image, pos);
      if (!delta) return Failure{messages::kTrackDataTooShort};
      pos += delta->length;
      track.ticks = std::min(track.ticks + delta->value, kTickCeiling);
      auto next = readMessage(image, pos, track, tickScale, song);
      if (!next) return Failure{next.error()};
      pos = next.value();
    }
    if (song.events.size() != runBounds.back()) runBounds.push_back(song.events.size());
  }

  mergeTrackRuns(song.events, std::move(runBounds));
  Event end{.time = song.events.empty() ? 0 : song.events.back().time,
            .channel = kSystemEnd,
            .status = kStatusSystem};
  end.setValue(kEndMarkerValue);
  song.events.push_back(end);
  song.resolution = targetResolution;
  return std::move(song);
}

Expected<std::size_t> SmfReader::readEvent(Bytes image, std::size_t pos, TrackState& track) {
  return readMessage(image, pos, track, tickScale, song);
}

}  // namespace midimacro
