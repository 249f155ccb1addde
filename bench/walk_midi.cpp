// The least a converter of Standard MIDI Files has to do, as the floor that
// midimacro's time is compared with:
//   walk_midi file.mid
// reads the file whole, walks the header, every chunk and every event of the
// track chunks with bounds checks (delta-time, running status, the lengths of
// meta and system-exclusive events), and prints the number of events, meta
// events included.  Nothing is kept.  A damaged file gives a line on standard
// error and status 1.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Data bytes of a channel message, by the high nibble of its status byte.
constexpr std::uint8_t kDataLength[16] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 1, 1, 2, 0};

std::optional<Bytes> readFile(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return std::nullopt;
  Bytes bytes;
  if (std::fseek(file, 0, SEEK_END) == 0) {  // one allocation, as midimacro makes
    const long size = std::ftell(file);
    if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
    std::rewind(file);
  }
  std::uint8_t block[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return bytes;
}

std::uint32_t bigEndian(const std::uint8_t* p, int n) {
  std::uint32_t value = 0;
  for (int i = 0; i < n; ++i) value = (value << 8) | p[i];
  return value;
}

// A chunk's events, each one checked against the chunk's end.
class TrackWalk {
 public:
  TrackWalk(const std::uint8_t* begin, const std::uint8_t* end) : p_(begin), end_(end) {}

  // The number of events, or nothing when one runs past the end.
  std::optional<std::uint64_t> count() {
    std::uint64_t events = 0;
    std::uint8_t running = 0;
    while (p_ != end_) {
      if (!vlq()) return std::nullopt;
      if (p_ == end_) return std::nullopt;
      const std::uint8_t b = *p_;
      if (b >= 0xF0) {
        ++p_;
        if (b == 0xFF && !skip(1)) return std::nullopt;  // the meta event's type
        const auto length = vlq();
        if (!length || !skip(*length)) return std::nullopt;
      } else {
        if (b >= 0x80) {
          running = b;
          ++p_;
        } else if (running == 0) {
          return std::nullopt;
        }
        if (!skip(kDataLength[running >> 4])) return std::nullopt;
      }
      ++events;
    }
    return events;
  }

 private:
  std::optional<std::uint32_t> vlq() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4 && p_ != end_; ++i) {
      const std::uint8_t b = *p_++;
      value = (value << 7) | (b & 0x7FU);
      if ((b & 0x80U) == 0) return value;
    }
    return std::nullopt;
  }
  bool skip(std::size_t n) {
    if (n > static_cast<std::size_t>(end_ - p_)) return false;
    p_ += n;
    return true;
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s file.mid\n", argv[0]);
    return 2;
  }
  const auto file = readFile(argv[1]);
  if (!file) {
    std::perror(argv[1]);
    return 1;
  }
  const Bytes& bytes = *file;
  const auto damaged = [&](const char* what) {
    std::fprintf(stderr, "%s: %s\n", argv[1], what);
    return 1;
  };
  constexpr std::size_t kChunkHeader = 8;
  if (bytes.size() < kChunkHeader + 6 || bigEndian(bytes.data(), 4) != 0x4D546864) return damaged("no MThd header");
  const std::uint32_t headerLength = bigEndian(bytes.data() + 4, 4);
  if (headerLength < 6 || headerLength > bytes.size() - kChunkHeader) return damaged("header chunk too short");

  std::uint64_t events = 0;
  std::size_t pos = kChunkHeader + headerLength;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < kChunkHeader) return damaged("chunk header cut short");
    const std::uint32_t id = bigEndian(bytes.data() + pos, 4);
    const std::uint32_t length = bigEndian(bytes.data() + pos + 4, 4);
    pos += kChunkHeader;
    if (length > bytes.size() - pos) return damaged("chunk longer than the file");
    if (id == 0x4D54726B) {  // MTrk; other chunks are passed over
      const auto count = TrackWalk(bytes.data() + pos, bytes.data() + pos + length).count();
      if (!count) return damaged("event runs past the end of its track");
      events += *count;
    }
    pos += length;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(events));
  return 0;
}
