#pragma once

// Checked reads over an in-memory file image: running short is an ordinary
// result (an empty optional), never a read past the last byte.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace midimacro {

using Bytes = std::span<const std::uint8_t>;

[[nodiscard]] inline std::uint32_t bigEndian(Bytes bytes) {
  std::uint32_t value = 0;
  for (const std::uint8_t b : bytes) value = (value << 8) | b;
  return value;
}

// A read position in an image that moves only by what is read, so no caller
// adds offsets.  Copies are cheap: a copy marks a place to come back to.
class ByteCursor {
 public:
  ByteCursor() = default;
  explicit ByteCursor(Bytes image) : begin_(image.data()), next_(image.data()), end_(image.data() + image.size()) {}

  // Bytes read since the start of the image.
  [[nodiscard]] std::size_t position() const { return static_cast<std::size_t>(next_ - begin_); }
  [[nodiscard]] std::size_t remaining() const { return static_cast<std::size_t>(end_ - next_); }

  // Every byte not read yet, left to be read.
  [[nodiscard]] Bytes rest() const { return Bytes(next_, remaining()); }

  // The next n bytes, when all of them are there; otherwise nothing is read.
  [[nodiscard]] std::optional<Bytes> take(std::size_t n) {
    if (n > remaining()) return std::nullopt;
    const Bytes bytes(next_, n);
    next_ += n;
    return bytes;
  }

  [[nodiscard]] std::optional<std::uint8_t> byte() {
    if (next_ == end_) return std::nullopt;
    return *next_++;
  }

  // The next byte, left to be read.
  [[nodiscard]] std::optional<std::uint8_t> peek() const {
    if (next_ == end_) return std::nullopt;
    return *next_;
  }

  // A variable-length quantity: seven bits a byte, most significant first,
  // bit 7 set on every byte but the last, no limit on its length, the value
  // kept modulo 2^32 as the format's readers do.  Most delta-times are a
  // single byte, which takes one test.
  [[nodiscard]] std::optional<std::uint32_t> vlq() {
    if (next_ != end_ && *next_ < 0x80) return *next_++;
    return longVlq();
  }

 private:
  [[nodiscard]] std::optional<std::uint32_t> longVlq() {
    std::uint32_t value = 0;
    for (const std::uint8_t* p = next_; p != end_; ++p) {
      value = value * 128U + (*p & 0x7FU);
      if ((*p & 0x80U) == 0) {
        next_ = p + 1;
        return value;
      }
    }
    return std::nullopt;
  }

  const std::uint8_t* begin_ = nullptr;
  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
};

}  // namespace midimacro
