#include "midi/smf_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fill.h"
#include "base/pages.h"
#include "midi/messages.h"

namespace midimacro {
namespace {

constexpr std::size_t kIdSize = 4;
constexpr std::size_t kLengthSize = 4;
constexpr std::uint32_t kHeaderLength = 6;
constexpr std::uint8_t kMetaEvent = 0xFF;
constexpr std::uint8_t kMetaTempo = 0x51;
// Beyond this many file ticks every time is already past the 32-bit range, so
// the position stops growing instead of risking a 64-bit overflow.
constexpr std::uint64_t kTickCeiling = std::uint64_t{1} << 40;
constexpr std::uint64_t kLastTick = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kSmpteFlag = 0x8000;

// Data bytes of a channel message, by the high nibble of its status byte.
constexpr std::array<std::uint8_t, 16> kChannelDataLength = {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 1, 1, 2, 0};

bool hasId(Bytes bytes, std::string_view id) {
  return std::equal(bytes.begin(), bytes.end(), id.begin(), id.end(),
                    [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); });
}

std::uint32_t littleEndian(Bytes bytes) {
  std::uint32_t value = 0;
  for (auto b = bytes.rbegin(); b != bytes.rend(); ++b) value = (value << 8) | *b;
  return value;
}

// RIFF MIDI (.rmi) carries a Standard MIDI File whole in its "data" chunk,
// among chunks of its own (INFO lists, DISP) before or after it.  Its sizes
// are little-endian, and a chunk of odd size is followed by a pad byte.  The
// form's own size is not needed to find one chunk, and files that get it
// wrong still play elsewhere, so the chunks are walked to the file's end.
// Nothing when no whole "data" chunk is there.
std::optional<Bytes> riffMidiData(Bytes image) {
  ByteCursor file(image);
  (void)file.take(kIdSize + kLengthSize + kIdSize);  // "RIFF", its size, "RMID"
  for (;;) {
    const auto header = file.take(kIdSize + kLengthSize);
    if (!header) return std::nullopt;
    const std::uint32_t length = littleEndian(header->subspan(kIdSize));
    const auto body = file.take(length);
    if (!body) return std::nullopt;
    if (hasId(header->first(kIdSize), "data")) return body;
    if (length % 2 != 0 && !file.take(1)) return std::nullopt;
  }
}

bool isRiffMidi(Bytes image) {
  return image.size() >= kIdSize + kLengthSize + kIdSize && hasId(image.first(kIdSize), "RIFF") &&
         hasId(image.subspan(kIdSize + kLengthSize, kIdSize), "RMID");
}

// The one place that knows how the header's division becomes the song's time
// base, ticks per quarter note or frames per second; nothing when the
// division gives no time at all.
std::optional<TickScale> timeBaseOf(std::uint16_t division, const std::optional<SmpteDivision>& smpte) {
  if (smpte) {
    if (smpte->ticksPerFrame == 0) return std::nullopt;
    return smpteTickScale(*smpte, kResolution);
  }
  const std::uint32_t ticksPerQuarter = division & 0x7FFFU;
  if (ticksPerQuarter == 0) return std::nullopt;
  return tickScaleFor(ticksPerQuarter, kResolution);
}

// How the tracks' ticks become times, and whether their tempo events count.
struct Timing {
  TickScale scale;
  bool fileTempos = true;                            // not in frame time
  std::vector<AskedTempo>* inexactTempos = nullptr;  // where a tempo rounded to whole beats per minute is told
};

// What reading on in a track met.  kSkipped (a message that is not kept)
// never leaves TrackCursor::read.
enum class TrackStep : std::uint8_t { kEvent, kSkipped, kEnd, kDataTooShort, kRunningStatusIllegal };

bool isDamage(TrackStep step) { return step == TrackStep::kDataTooShort || step == TrackStep::kRunningStatusIllegal; }

std::string_view messageFor(TrackStep damage) {
  return damage == TrackStep::kRunningStatusIllegal ? messages::kRunningStatusIllegal : messages::kTrackDataTooShort;
}

// A refusal of the header (or of what stands before it), which starts at byte 0.
Failure headerRefusal(std::string_view line, std::string_view words) {
  return Failure{line, Reason{.words = std::string(words), .byte = 0}};
}

// A refusal of track `track` (from 1), whose chunk header starts at `byte`.
Failure trackRefusal(std::string_view line, std::string_view words, std::uint32_t track, std::size_t byte) {
  return Failure{line, Reason{.words = filled(words, {std::to_string(track)}), .track = track, .byte = byte}};
}

Failure damageRefusal(TrackStep damage, std::uint32_t track, std::size_t byte) {
  const bool status = damage == TrackStep::kRunningStatusIllegal;
  return trackRefusal(messageFor(damage),
                      status ? messages::words::kRunningStatusIllegal : messages::words::kTrackDataTooShort, track,
                      byte);
}

// A meta event carries a type byte before its length; system-exclusive and
// every other system byte go straight to it.  Only a tempo is kept, and only
// when the file's tempos count.
TrackStep readSystemMessage(ByteCursor& bytes, std::uint32_t time, const Timing& timing, Event& event) {
  const bool meta = bytes.byte() == kMetaEvent;
  const auto type = meta ? bytes.byte() : std::optional<std::uint8_t>{0};
  if (!type) return TrackStep::kDataTooShort;
  const auto length = bytes.vlq();
  if (!length) return TrackStep::kDataTooShort;
  const auto data = bytes.take(*length);
  if (!data) return TrackStep::kDataTooShort;
  if (!meta || *type != kMetaTempo || data->size() < 3 || !timing.fileTempos) return TrackStep::kSkipped;
  const std::uint32_t microseconds = bigEndian(data->first(3));
  if (microseconds == 0) return TrackStep::kSkipped;
  event = Event{.time = time, .channel = kSystemTempo, .status = kStatusSystem};
  const std::uint16_t bpm = tempoFromMicroseconds(microseconds);
  event.setValue(bpm);
  if (timing.inexactTempos != nullptr && std::uint64_t{bpm} * microseconds != kMicrosecondsPerMinute) {
    timing.inexactTempos->push_back(AskedTempo{.time = time, .microseconds = microseconds});
  }
  return TrackStep::kEvent;
}

// What a track gave when asked for events: how many, and why it stopped
// (kEvent: the room was full, more may follow).
struct Batch {
  std::size_t count = 0;
  TrackStep stop = TrackStep::kEvent;
};

// One track chunk, read a batch of kept events at a time.  The events end at
// the chunk's declared length, except that the last message may run on past
// it (the next chunk header is then looked for where it stopped); nothing is
// ever read past the image.
class TrackCursor {
 public:
  // The declared end is where remainingAtEnd bytes of the image are left.
  TrackCursor(ByteCursor events, std::size_t remainingAtEnd) : bytes_(events), remainingAtEnd_(remainingAtEnd) {}

  // Reads the next channel messages and tempo changes into room until it is
  // full, the track ends or damage stops it.  Running status survives system
  // messages; a data byte where the status belongs is the first data byte of
  // a message with the running status.
  Batch read(std::span<Event> room, Timing timing) {
    // Most files count 480 ticks to the quarter already: their ticks are the
    // times, and the loop for them has no conversion in it.
    const bool ticksAreTimes = timing.scale.multiplier == 1 && timing.scale.divisor == 1;
    return ticksAreTimes ? readBatch<true>(room, timing) : readBatch<false>(room, timing);
  }

  // Where reading stopped: after the track's end, where the next chunk starts.
  [[nodiscard]] const ByteCursor& bytes() const { return bytes_; }
  [[nodiscard]] bool stoppedAtDeclaredEnd() const { return bytes_.remaining() == remainingAtEnd_; }

 private:
  template <bool kTicksAreTimes>
  Batch readBatch(std::span<Event> room, Timing timing) {
    // Worked on in locals, through a plain pointer: an event's bytes may
    // alias anything, which would send the state through memory at every
    // byte read.  Every read below is checked against the image's end.
    const Bytes rest = bytes_.rest();
    const std::uint8_t* p = rest.data();
    const std::uint8_t* const end = p + rest.size();
    const std::uint8_t* const declaredEnd = end - remainingAtEnd_;
    std::uint64_t ticks = ticks_;
    std::uint8_t runningStatus = runningStatus_;
    Event* out = room.data();
    Event* const full = out + room.size();
    TrackStep stop = TrackStep::kEvent;
    while (out != full) {
      if (p >= declaredEnd) {
        stop = TrackStep::kEnd;
        break;
      }
      // Most delta-times are a single byte, which takes one test.
      std::uint32_t delta = *p;
      if (delta < 0x80) {
        ++p;
      } else {
        ByteCursor bytes(Bytes(p, static_cast<std::size_t>(end - p)));
        const auto value = bytes.vlq();
        if (!value) {
          stop = TrackStep::kDataTooShort;
          break;
        }
        delta = *value;
        p += bytes.position();
      }
      ticks = std::min(ticks + delta, kTickCeiling);
      if (p == end) {
        stop = TrackStep::kDataTooShort;
        break;
      }
      const std::uint32_t time =
          kTicksAreTimes ? static_cast<std::uint32_t>(std::min(ticks, kLastTick)) : convertTicks(ticks, timing.scale);
      const std::uint8_t lead = *p;
      if (lead >= 0xF0) {
        ByteCursor bytes(Bytes(p, static_cast<std::size_t>(end - p)));
        const TrackStep step = readSystemMessage(bytes, time, timing, *out);
        p += bytes.position();
        if (step == TrackStep::kEvent) {
          ++out;
        } else if (step != TrackStep::kSkipped) {
          stop = step;
          break;
        }
        continue;
      }
      if (lead >= 0x80) {
        runningStatus = lead;
        ++p;
      } else if (runningStatus == 0) {
        stop = TrackStep::kRunningStatusIllegal;
        break;
      }
      const std::size_t length = kChannelDataLength[runningStatus >> 4];
      if (static_cast<std::size_t>(end - p) < length) {
        stop = TrackStep::kDataTooShort;
        break;
      }
      const std::uint8_t first = p[0];
      const std::uint8_t second = length == 2 ? p[1] : 0;
      p += length;
      // Built whole before it is stored: one store instead of one per field.
      Event kept{.time = time,
                 .channel = static_cast<std::uint8_t>(runningStatus & 0x0F),
                 .status = static_cast<std::uint8_t>(runningStatus & 0xF0),
                 .data1 = first,
                 .data2 = second};
      if (kept.status == kStatusNoteOn && second == 0) {
        kept.status = kStatusNoteOff;
      } else if (kept.status == kStatusPitchBend) {
        kept.setValue(static_cast<std::uint16_t>(second * 128 + first - 8192));
      }
      *out++ = kept;
    }
    (void)bytes_.take(static_cast<std::size_t>(p - rest.data()));
    ticks_ = ticks;
    runningStatus_ = runningStatus;
    return Batch{.count = static_cast<std::size_t>(out - room.data()), .stop = stop};
  }

  ByteCursor bytes_;
  std::size_t remainingAtEnd_;
  // Kept in 64 bits (and saturated) so that a long track can never wrap
  // around to an early time.
  std::uint64_t ticks_ = 0;
  std::uint8_t runningStatus_ = 0;
};

// Reads the 8-byte header of the track chunk at the cursor and leaves the
// cursor at the chunk's declared end.
// Track is the chunk's number from 1, for the refusals.
Expected<TrackCursor> readTrackChunk(ByteCursor& file, std::uint32_t track) {
  const std::size_t at = file.position();
  const auto header = file.take(kIdSize + kLengthSize);
  if (!header) return trackRefusal(messages::kTrackChunkTooShort, messages::words::kTrackChunkTooShort, track, at);
  if (!hasId(header->first(kIdSize), "MTrk")) {
    return trackRefusal(messages::kTrackChunkIllegal, messages::words::kTrackChunkIllegal, track, at);
  }
  const ByteCursor events = file;
  if (!file.take(bigEndian(header->subspan(kIdSize)))) {
    return trackRefusal(messages::kTrackChunkLengthIllegal, messages::words::kTrackChunkLengthIllegal, track, at);
  }
  return TrackCursor(events, file.remaining());
}

// The tracks where their chunk headers say they are: each chunk straight
// after the previous one's declared end.  Nothing when a header there is not
// sound, which only the walk below can explain.
std::optional<std::vector<TrackCursor>> tracksAsDeclared(ByteCursor file, std::uint16_t trackCount) {
  std::vector<TrackCursor> tracks;
  tracks.reserve(trackCount);
  for (std::uint32_t t = 0; t < trackCount; ++t) {
    auto track = readTrackChunk(file, t + 1);
    if (!track) return std::nullopt;
    tracks.push_back(track.value());
  }
  return tracks;
}

// Events read ahead per track, at most: reading runs in a tight loop of its
// own over a batch, and all batches together stay small enough for the cache
// (at least a whole group and the event after it a track).
constexpr std::size_t kBatchEvents = 256;
constexpr std::size_t kReadAheadEvents = 8192;
// Merged events gathered before they go to the song's array in one copy.
constexpr std::size_t kMergedBlock = 512;
// Events of one track at one time (a chord) are merged as one group of at
// most this many: a group is always copied whole with this many events, of
// which only its own are kept, so that its size costs no branch.
constexpr std::size_t kGroupEvents = 4;

// Reads the tracks one after another, each chunk header looked for where the
// previous track stopped, and keeps nothing: it finds the first damage in
// file order, or where the tracks really are.
Expected<std::vector<TrackCursor>> walkTracks(ByteCursor file, std::uint16_t trackCount, Timing timing) {
  std::vector<TrackCursor> tracks;
  tracks.reserve(trackCount);
  std::vector<Event> unused(kBatchEvents);
  for (std::uint32_t t = 0; t < trackCount; ++t) {
    const std::size_t at = file.position();
    auto track = readTrackChunk(file, t + 1);
    if (!track) return track.failure();
    TrackCursor walker = track.value();
    Batch batch;
    while (batch.stop == TrackStep::kEvent) batch = walker.read(unused, timing);
    if (batch.stop != TrackStep::kEnd) return damageRefusal(batch.stop, t + 1, at);
    tracks.push_back(track.value());
    file = walker.bytes();
  }
  return tracks;
}

// Merge keys: the time above the track's number, so that one comparison puts
// equal times in track order.  A track has at most 16 bits of number.
constexpr std::uint64_t kTrackBits = 16;
constexpr std::uint64_t kTrackMask = (std::uint64_t{1} << kTrackBits) - 1;
constexpr std::uint64_t kNoMore = std::numeric_limits<std::uint64_t>::max();

constexpr std::uint64_t mergeKey(std::uint32_t time, std::size_t track) {
  return (std::uint64_t{time} << kTrackBits) | track;
}

// The events of one track read ahead and not merged yet: [head, end) of
// room, head starting the group that is in the tree.  The room ends in
// kGroupEvents - 1 spare events that a group's copy may read.
struct Lane {
  const Event* head = nullptr;
  const Event* end = nullptr;
  std::span<Event> room;
  TrackStep stop = TrackStep::kEvent;
  std::size_t group = 0;  // events at the head that share its time
  // The key of the event after the group, at hand before the group wins: the
  // next match then waits for one load instead of two in a row.
  std::uint64_t following = kNoMore;
};

// The group at the head and the key after it, when at least one event
// follows the longest group in what is read ahead.  Times never fall within
// a track, so the events at the head's time are the first ones.
void groupAtHead(Lane& lane, std::size_t t) {
  const Event* head = lane.head;
  const std::uint32_t time = head[0].time;
  lane.group =
      1 + std::size_t{head[1].time == time} + std::size_t{head[2].time == time} + std::size_t{head[3].time == time};
  lane.following = mergeKey(head[lane.group].time, t);
}
static_assert(kGroupEvents == 4, "groupAtHead compares the head with the three events after it");

// Reads on once the events read ahead may end within the head's group or
// right after it (moving them to the start of the room), then finds the
// group and the key after it.
void readFollowing(Lane& lane, TrackCursor& track, Timing timing, std::size_t t) {
  auto staged = static_cast<std::size_t>(lane.end - lane.head);
  if (staged <= kGroupEvents && lane.stop == TrackStep::kEvent) {
    Event* const start = lane.room.data();
    if (lane.head != start) std::copy(lane.head, lane.end, start);
    const std::size_t batchEvents = lane.room.size() - (kGroupEvents - 1);
    const Batch batch = track.read(lane.room.subspan(staged, batchEvents - staged), timing);
    lane.head = start;
    lane.end = start + staged + batch.count;
    lane.stop = batch.stop;
    staged = static_cast<std::size_t>(lane.end - lane.head);
  }
  if (staged > kGroupEvents) {
    groupAtHead(lane, t);
    return;
  }
  // The track's last events.
  std::size_t group = staged == 0 ? 0 : 1;
  while (group < staged && lane.head[group].time == lane.head[0].time) ++group;
  lane.group = group;
  lane.following = staged > lane.group ? mergeKey(lane.head[lane.group].time, t) : kNoMore;
}

// A loser tree over the tracks' keys: the leaves are padded to a power of
// two, so that every replay climbs the same number of levels; node i > 0
// holds the key that lost the match there, node 0 the winner.
class LoserTree {
 public:
  explicit LoserTree(const std::vector<std::uint64_t>& leafKeys)
      : leaves_(std::bit_ceil(std::max<std::size_t>(leafKeys.size(), 1))), nodes_(leaves_, kNoMore) {
    std::vector<std::uint64_t> winners(2 * leaves_, kNoMore);
    std::copy(leafKeys.begin(), leafKeys.end(), winners.begin() + static_cast<std::ptrdiff_t>(leaves_));
    for (std::size_t node = leaves_ - 1; node > 0; --node) {
      nodes_[node] = std::max(winners[2 * node], winners[2 * node + 1]);
      winners[node] = std::min(winners[2 * node], winners[2 * node + 1]);
    }
    nodes_[0] = winners[1];
  }

  [[nodiscard]] std::uint64_t winner() const { return nodes_[0]; }

  // Gives the leaf a new key and plays its matches again, without a branch
  // that could be mispredicted.
  void replay(std::size_t leaf, std::uint64_t key) {
    for (std::size_t node = (leaves_ + leaf) / 2; node > 0; node /= 2) {
      const std::uint64_t loser = nodes_[node];
      const bool lost = loser < key;
      nodes_[node] = lost ? key : loser;
      key = lost ? loser : key;
    }
    nodes_[0] = key;
  }

 private:
  std::size_t leaves_;
  std::vector<std::uint64_t> nodes_;
};

// Merges the tracks' events into out: exactly a stable sort by time of all
// tracks' events taken in track order, since each track is in time order
// already.  Each track is read only a batch ahead of the merge, and the
// events go from there into a small block and on into their final place a
// block at a time (stored one by one into the vector, each would reload its
// end: an event's bytes may alias it).
// Returns kEnd when every track is merged, or the first damage met.
TrackStep mergeTracks(std::vector<TrackCursor>& tracks, Timing timing, std::vector<Event>& out) {
  const std::size_t count = tracks.size();
  const std::size_t fairShare = kReadAheadEvents / std::max<std::size_t>(count, 1);
  // A read fills a batch unless the track ends, so the group and the event
  // after it are always in sight.
  const std::size_t batchEvents = std::clamp<std::size_t>(fairShare, kGroupEvents + 1, kBatchEvents);
  const std::size_t roomEvents = batchEvents + kGroupEvents - 1;
  std::vector<Event> readAhead(count * roomEvents);
  std::vector<Lane> lanes(count);
  std::vector<std::uint64_t> firstKeys(count, kNoMore);
  for (std::size_t t = 0; t < count; ++t) {
    Lane& lane = lanes[t];
    lane.room = std::span(readAhead).subspan(t * roomEvents, roomEvents);
    readFollowing(lane, tracks[t], timing, t);
    if (isDamage(lane.stop)) return lane.stop;
    if (lane.head != lane.end) firstKeys[t] = mergeKey(lane.head->time, t);
  }

  LoserTree tree(firstKeys);
  // Room for a whole group's copy after the last merged event that fits.
  std::array<Event, kMergedBlock + kGroupEvents - 1> block;
  Event* merged = block.data();
  for (std::uint64_t winner = tree.winner(); winner != kNoMore; winner = tree.winner()) {
    const std::size_t t = winner & kTrackMask;
    Lane& lane = lanes[t];
    const std::uint64_t key = lane.following;
    std::copy_n(lane.head, kGroupEvents, merged);
    merged += lane.group;
    lane.head += lane.group;
    if (lane.end - lane.head > static_cast<std::ptrdiff_t>(kGroupEvents)) {
      groupAtHead(lane, t);
    } else {
      readFollowing(lane, tracks[t], timing, t);
      if (isDamage(lane.stop)) return lane.stop;
    }
    tree.replay(t, key);
    // A whole block at a time, a copy of known size; the events of a group
    // that ran past it start the next one.
    Event* const full = block.data() + kMergedBlock;
    if (merged >= full) {
      out.insert(out.end(), block.data(), full);
      std::copy_n(full, kGroupEvents - 1, block.data());
      merged = block.data() + (merged - full);
    }
  }
  out.insert(out.end(), block.data(), merged);
  return TrackStep::kEnd;
}

}  // namespace

TickScale tickScaleFor(std::uint32_t division, std::uint32_t target) {
  const std::uint32_t common = std::gcd(division, target);
  return TickScale{.multiplier = target / common, .divisor = division / common};
}

TickScale smpteTickScale(SmpteDivision smpte, std::uint32_t target) {
  // Drop-frame time code runs at 30000 frames in 1001 seconds.
  const bool dropFrame = smpte.dropsFrames();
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
  // Not "divisor == 1 ? scaled : ...": compilers see that both arms are equal
  // then, and divide every time.
  const std::uint64_t time = scale.divisor > 1 ? scaled / scale.divisor : scaled;
  return static_cast<std::uint32_t>(std::min(time, kLastTick));
}

std::uint16_t tempoFromMicroseconds(std::uint32_t microseconds) {
  const std::uint32_t bpm = kMicrosecondsPerMinute / microseconds;
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(bpm, 0xFFFF));
}

Expected<SmfHeader> parseHeader(ByteCursor& file) {
  const auto id = file.take(kIdSize);
  if (!id || !hasId(*id, "MThd")) {
    return headerRefusal(messages::kHeaderChunkIllegal, messages::words::kHeaderChunkIllegal);
  }
  const auto length = file.take(kLengthSize);
  if (!length || bigEndian(*length) != kHeaderLength) {
    return headerRefusal(messages::kHeaderChunkLengthIllegal, messages::words::kHeaderChunkLengthIllegal);
  }
  const auto body = file.take(kHeaderLength);
  if (!body) return headerRefusal(messages::kHeaderChunkTooShort, messages::words::kHeaderChunkTooShort);

  const auto division = static_cast<std::uint16_t>(bigEndian(body->subspan(4, 2)));
  std::optional<SmpteDivision> smpte;
  if ((division & kSmpteFlag) != 0) {
    smpte = SmpteDivision{.framesPerSecond = 256U - (division >> 8), .ticksPerFrame = division & 0xFFU};
  }
  const auto timeBase = timeBaseOf(division, smpte);
  if (!timeBase) return headerRefusal(messages::kDivisionIllegal, messages::words::kDivisionIllegal);
  return SmfHeader{.format = static_cast<std::uint16_t>(bigEndian(body->subspan(0, 2))),
                   .trackCount = static_cast<std::uint16_t>(bigEndian(body->subspan(2, 2))),
                   .division = division,
                   .smpte = smpte,
                   .timeBase = *timeBase};
}

Expected<Song> readSong(Bytes image) {
  if (isRiffMidi(image)) {
    const auto data = riffMidiData(image);
    if (!data) return headerRefusal(messages::kHeaderChunkIllegal, messages::words::kHeaderChunkIllegal);
    image = *data;
  }
  ByteCursor file(image);
  const auto header = parseHeader(file);
  if (!header) return header.failure();
  const std::uint16_t trackCount = header.value().trackCount;
  Song song;
  song.smpte = header.value().smpte;
  const Timing timing{
      .scale = header.value().timeBase, .fileTempos = !song.smpte, .inexactTempos = &song.inexactTempos};

  // Every kept event takes at least two bytes after the header (a delta-time
  // and a data byte), so the list never outgrows this bound (with room for the
  // SMPTE tempo and the end marker) and is never copied to a larger one.
  // What is not filled costs address space only: its pages are never touched.
  song.events.reserve(file.remaining() / 2 + 2);
  adviseHugePages(song.events.data(), song.events.capacity() * sizeof(Event));
  // Frame time runs at 120 beats per minute, which stands ahead of every
  // track's events.
  const auto start = [&song] {
    song.events.clear();
    song.inexactTempos.clear();
    if (!song.smpte) return;
    Event tempo{.time = 0, .channel = kSystemTempo, .status = kStatusSystem};
    tempo.setValue(kSmpteTempo);
    song.events.push_back(tempo);
  };

  // Almost every file has each track end exactly where its chunk header says,
  // and then its tracks can be merged straight from where the headers put
  // them.  Anything else (damage anywhere, or a last message that runs on
  // past its chunk, which moves every later chunk) is settled by reading the
  // tracks in file order first, as the format's readers do, so that the first
  // damage in the file is the one reported.
  bool merged = false;
  if (auto tracks = tracksAsDeclared(file, trackCount)) {
    start();
    merged = mergeTracks(*tracks, timing, song.events) == TrackStep::kEnd &&
             std::all_of(tracks->begin(), tracks->end(),
                         [](const TrackCursor& track) { return track.stoppedAtDeclaredEnd(); });
  }
  if (!merged) {
    auto tracks = walkTracks(file, trackCount, timing);
    if (!tracks) return tracks.failure();
    start();
    const TrackStep step = mergeTracks(tracks.value(), timing, song.events);
    // Not met: the walk has read every track whole.
    if (step != TrackStep::kEnd) return Failure{messageFor(step)};
  }

  // A file with no kept event ends at time 0.
  Event end{.time = song.events.empty() ? 0 : song.events.back().time, .channel = kSystemEnd, .status = kStatusSystem};
  end.setValue(kEndMarkerValue);
  song.events.push_back(end);
  song.resolution = kResolution;
  return song;
}

}  // namespace midimacro
