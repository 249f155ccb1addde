#pragma once

// Checked reads over an in-memory file image: running short is an ordinary
// result (an empty optional), never a read past the last byte.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace midimacro {

using Bytes = std::span<const std::uint8_t>;

// The n bytes at pos, when all of them lie inside the image.
[[nodiscard]] inline std::optional<Bytes> takeBytes(Bytes image, std::size_t pos, std::size_t n) {
  if (pos > image.size() || n > image.size() - pos) return std::nullopt;
  return image.subspan(pos, n);
}

[[nodiscard]] inline std::uint32_t bigEndian(Bytes bytes) {
  std::uint32_t value = 0;
  for (const std::uint8_t b : bytes) value = (value << 8) | b;
  return value;
}

struct Vlq {
  std::uint32_t value = 0;   // accumulated modulo 2^32, as the format's readers do
  std::size_t length = 0;    // bytes used
};

// A variable-length quantity: seven bits a byte, most significant first, bit 7
// set on every byte but the last.  No limit on its length.
[[nodiscard]] inline std::optional<Vlq> readVlq(Bytes image, std::size_t pos) {
  Vlq vlq;
  for (std::size_t p = pos; p < image.size(); ++p) {
    const std::uint8_t b = image[p];
    vlq.value = vlq.value * 128U + (b & 0x7FU);
    if ((b & 0x80U) == 0) {
      vlq.length = p - pos + 1;
      return vlq;
    }
  }
  return std::nullopt;
}

}  // namespace midimacro
