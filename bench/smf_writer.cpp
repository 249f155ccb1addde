/*
 * Builds a format-1 MIDI file in memory and saves it to disk. writeSmf writes the header and
 * passes each track to putTrack, which sorts its own copy, scales the ticks to the file's division
 * and collects the events in a buffer, since the chunk's length has to stand before them. saveFile
 * stores the finished bytes.
 */
#include "bench/smf_writer.h"

#include <algorithm>
#include <cstdio>

namespace midimacro::bench {
namespace {

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(byte(value >> shift));
}

// Seven-bit groups are split off lowest first and written highest first, the top bit set on all
// but the last: 480 gives 0x60 and 0x03, written as 0x83 0x60. Five groups cover 32 bits.
void putVlq(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::array<std::uint8_t, 5> groups{};
  std::size_t n = 0;
  do {
    groups[n++] = byte(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(byte(groups[--n] | 0x80U));
  out.push_back(groups[0]);
}

// One track chunk, closed by the end-of-track meta event.
void putTrack(std::vector<std::uint8_t>& out, Track messages, std::uint16_t division) {
  std::stable_sort(messages.begin(), messages.end(),
                   [](const Message& a, const Message& b) { return a.tick < b.tick; });
  std::vector<std::uint8_t> data;
  data.reserve(messages.size() * 4 + 4);
  std::uint64_t previous = 0;
  std::uint8_t runningStatus = 0;
  for (const Message& message : messages) {
    // Absolute ticks are scaled before the difference is taken, so rounding does not add up: at
    // division 96, ticks 7 and 14 become 1 and 2.
    const std::uint64_t fileTick = std::uint64_t{message.tick} * division / kQuarter;
    putVlq(data, static_cast<std::uint32_t>(fileTick - previous));
    previous = fileTick;
    std::size_t first = 0;
    if (message.bytes[0] < 0xF0) {
      if (message.bytes[0] == runningStatus) first = 1;
      runningStatus = message.bytes[0];
    }
    data.insert(data.end(), message.bytes.begin() + static_cast<std::ptrdiff_t>(first),
                message.bytes.begin() + message.size);
  }
  data.insert(data.end(), {0x00, 0xFF, 0x2F, 0x00});
  out.insert(out.end(), {'M', 'T', 'r', 'k'});
  putBigEndian(out, static_cast<std::uint32_t>(data.size()), 4);
  out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

Message tempoMessage(std::uint32_t tick, std::uint32_t microseconds) {
  return {tick, 6, {0xFF, 0x51, 0x03, byte(microseconds >> 16), byte(microseconds >> 8), byte(microseconds)}};
}

std::vector<std::uint8_t> writeSmf(const std::vector<Track>& tracks, std::uint16_t division) {
  std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  putBigEndian(out, static_cast<std::uint32_t>(tracks.size()), 2);
  putBigEndian(out, division, 2);
  for (const Track& track : tracks) putTrack(out, track, division);
  return out;
}

bool saveFile(const char* path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    std::perror(path);
    return false;
  }
  // The file is closed even after a short write, and fclose can itself fail while flushing
  // buffered bytes.
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) {
    std::perror(path);
    return false;
  }
  return true;
}

}  // namespace midimacro::bench
