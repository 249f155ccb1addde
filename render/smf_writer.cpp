/*
 * Builds each track's bytes in memory, then joins the tracks into one file. A track turns absolute
 * times into delta times as messages arrive, so they must come in time order with the closing
 * event last. Chunk lengths are taken from the finished bytes, so nothing is patched afterwards.
 */
#include "render/smf_writer.h"

#include <algorithm>
#include <cassert>
#include <string_view>

namespace midimacro {
namespace {

void putVlq(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t groups[5];
  int count = 0;
  // Groups come out lowest first and are written in reverse, the top bit set on all but the last:
  // 480 gives 0x60 and 0x03, written as 0x83 0x60. Testing after the body makes 0 one byte.
  do {
    groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 1) out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
  out.push_back(groups[0]);
}

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

void SmfTrack::add(std::uint32_t time, std::span<const std::uint8_t> message) {
  assert(time >= time_);
  putVlq(bytes_, time - time_);
  time_ = time;
  bytes_.insert(bytes_.end(), message.begin(), message.end());
}

void SmfTrack::close(std::uint32_t time) {
  static constexpr std::uint8_t kEndOfTrack[] = {0xFF, 0x2F, 0x00};
  // An earlier time would wrap the unsigned difference in add; asked for 100 after an event at
  // 120, this closes at 120.
  add(std::max(time, time_), kEndOfTrack);
}

std::vector<std::uint8_t> smfFileOf(const std::vector<SmfTrack>& tracks, std::uint16_t division) {
  std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  putBigEndian(file, static_cast<std::uint32_t>(tracks.size()), 2);
  putBigEndian(file, division, 2);
  for (const SmfTrack& track : tracks) {
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    putBigEndian(file, static_cast<std::uint32_t>(track.bytes().size()), 4);
    file.insert(file.end(), track.bytes().begin(), track.bytes().end());
  }
  return file;
}

bool isRenderedMidi(std::span<const std::uint8_t> head) {
  // The fixed offsets below need the full reach.
  if (head.size() < kRenderMarkReach) return false;
  const std::string_view bytes(reinterpret_cast<const char*>(head.data()), kRenderMarkReach);
  // The header chunk of six bytes, the first track's chunk, its first delta
  // time 0, then the mark.
  return bytes.starts_with(std::string_view("MThd\0\0\0\6", 8)) && bytes.substr(14, 4) == "MTrk" && bytes[22] == 0 &&
         std::equal(kRenderMark.begin(), kRenderMark.end(), head.begin() + 23);
}

}  // namespace midimacro
