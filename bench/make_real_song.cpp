// Builds a long song out of real music for benchmarks:
//   make_real_song --events N output.mid input.mid...
// The inputs play one after another, each starting on the second bar line
// after the previous one's last event, the list over again until the song
// holds at least N events; the song is written as one format-1 file at 480
// ticks to the quarter note, with a conductor track for the tempo changes and
// one track per MIDI channel, with running status.  Prints the number of
// events it holds: its channel messages and tempo changes, as the reader keeps
// them.  The same inputs give the same bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "bench/smf_writer.h"
#include "midi/smf_reader.h"

namespace {

using midimacro::bench::byte;
using midimacro::bench::kBar;
using midimacro::bench::kQuarter;
using midimacro::bench::Message;
using midimacro::bench::Track;

constexpr int kChannels = 16;

// The file's events back as the messages that carry them, in time order at
// kQuarter ticks; the reader's error when it refuses the file.  This is all
// the tool asks of the converter's reader.
std::optional<std::vector<Message>> readMessages(const std::vector<std::uint8_t>& image, std::string& error) {
  static_assert(kQuarter == midimacro::kResolution, "the reader's songs are at 480 ticks per quarter note");
  auto song = midimacro::readSong(image);
  if (!song) {
    error = song.error();
    return std::nullopt;
  }
  std::vector<Message> messages;
  for (const midimacro::Event& event : song.value().events) {
    if (event.status == midimacro::kStatusSystem) {
      if (event.channel == midimacro::kSystemTempo && event.value() != 0) {
        messages.push_back(midimacro::bench::tempoMessage(event.time, 60'000'000U / event.value()));
      }
      continue;  // the end marker
    }
    Message message{event.time, 0, {byte(event.status | event.channel), event.data1, event.data2}};
    if (event.status == midimacro::kStatusNoteOff && event.data2 == 0) {
      message.bytes[0] = byte(midimacro::kStatusNoteOn | event.channel);  // as keyboards send it
    } else if (event.status == midimacro::kStatusPitchBend) {
      const auto raw = static_cast<std::uint32_t>(event.signedValue() + 8192);
      message.bytes[1] = byte(raw & 0x7F);
      message.bytes[2] = byte(raw >> 7);
    }
    // Program change and channel pressure carry one data byte, the others two.
    const bool oneDataByte =
        event.status == midimacro::kStatusProgram || event.status == midimacro::kStatusChannelPressure;
    message.size = byte(oneDataByte ? 2U : 3U);
    messages.push_back(message);
  }
  return messages;
}

std::optional<std::vector<std::uint8_t>> readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

int usage(const char* program) {
  std::fprintf(stderr, "usage: %s --events N output.mid input.mid...\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::string(argv[1]) != "--events") return usage(argv[0]);
  char* end = nullptr;
  const std::uint64_t target = std::strtoull(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0' || target == 0) return usage(argv[0]);
  const char* output = argv[3];

  std::vector<std::vector<Message>> pieces;
  std::uint64_t eventsInList = 0;
  for (int i = 4; i < argc; ++i) {
    const auto image = readFile(argv[i]);
    if (!image) {
      std::perror(argv[i]);
      return 1;
    }
    std::string error;
    auto messages = readMessages(*image, error);
    if (!messages) {
      std::fprintf(stderr, "%s: %s\n", argv[i], error.c_str());
      return 1;
    }
    eventsInList += messages->size();
    pieces.push_back(std::move(*messages));
  }
  if (eventsInList == 0) {
    std::fprintf(stderr, "%s: the inputs hold no events\n", argv[0]);
    return 1;
  }

  Track conductor;
  std::vector<Track> channels(kChannels);
  std::uint64_t count = 0;
  std::uint64_t start = 0;
  for (std::size_t i = 0; count < target; i = (i + 1) % pieces.size()) {
    const std::vector<Message>& piece = pieces[i];
    const std::uint64_t last = start + (piece.empty() ? 0 : piece.back().tick);
    if (last > std::numeric_limits<std::uint32_t>::max()) {
      std::fprintf(stderr, "%s: %llu events do not fit in 32-bit times\n", argv[0],
                   static_cast<unsigned long long>(target));
      return 1;
    }
    for (Message message : piece) {
      message.tick += static_cast<std::uint32_t>(start);
      const bool tempo = message.bytes[0] == 0xFF;
      (tempo ? conductor : channels[message.bytes[0] & 0x0FU]).push_back(message);
    }
    count += piece.size();
    start = (last + kBar - 1) / kBar * kBar + kBar;
  }
  std::vector<Track> tracks{std::move(conductor)};
  for (Track& channel : channels) {
    if (!channel.empty()) tracks.push_back(std::move(channel));
  }

  if (!midimacro::bench::saveFile(output, midimacro::bench::writeSmf(tracks, kQuarter))) return 1;
  std::printf("%llu\n", static_cast<unsigned long long>(count));
  return 0;
}
