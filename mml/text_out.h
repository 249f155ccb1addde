#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace midimacro {

inline constexpr std::size_t kLongestNumber = 11;  // "-2147483648"

// Where the document's bytes end up; a write that could not be delivered
// says why.
class TextSink {
 public:
  virtual ~TextSink() = default;
  [[nodiscard]] virtual Status write(std::string_view bytes) = 0;
};

class StringSink final : public TextSink {
 public:
  [[nodiscard]] Status write(std::string_view bytes) override {
    text.append(bytes);
    return Done{};
  }
  std::string text;
};

// The document's text stream: text goes into a buffer of our own and on to
// the sink in large blocks.  Once a delivery has failed nothing more can
// arrive, so further text is dropped and the failure is what flush returns.
// The buffer is left as the allocator gives it, not cleared: a small song's
// document touches a page or two of it, and clearing all of it at the start
// cost a short run sixteen page faults.
class TextOut {
 public:
  explicit TextOut(TextSink& sink, std::size_t capacity = 64 * 1024);
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;
  ~TextOut() = default;  // never flushes: delivering is the owner's decision

  void put(char c) {
    if (used_ == capacity_) drain();
    buffer_[used_++] = c;
  }
  // Nearly every piece is a few bytes that fit: copied here, without a call.
  void put(std::string_view text) {
    if (text.size() <= capacity_ - used_) {
      std::memcpy(buffer_.get() + used_, text.data(), text.size());
      used_ += text.size();
    } else {
      putAcrossDrains(text);
    }
  }
  // The first size bytes of block.  Short texts of varying length go out
  // faster as one copy of the whole block, the bytes past size being
  // overwritten by whatever comes next.
  template <std::size_t N>
  void putLeading(const std::array<char, N>& block, std::size_t size) {
    if (N <= capacity_ - used_) {
      std::memcpy(buffer_.get() + used_, block.data(), N);
      used_ += size;
    } else {
      put(std::string_view(block.data(), size));
    }
  }
  // times copies of text, one after another.
  void putRepeated(std::string_view text, std::uint64_t times);
  void putUnsigned(std::uint32_t number);
  void putSigned(std::int32_t number);

  // Straight writing, for a writer of many short pieces that knows how long
  // they can be: up to n bytes may be written from the place returned, and
  // commit says where they end.  Nothing else may be put in between.  A
  // buffer smaller than n grows to n.
  [[nodiscard]] char* reserve(std::size_t n) {
    if (capacity_ - used_ < n) makeRoom(n);
    return buffer_.get() + used_;
  }
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }

  // Hands everything buffered to the sink; the first failed delivery, if any.
  [[nodiscard]] Status flush();
  // Whether a delivery has failed, so that a writer can stop early.
  [[nodiscard]] bool failed() const { return !delivered_.ok(); }
  // Every byte put so far, delivered or still buffered.
  [[nodiscard]] std::uint64_t bytesPut() const { return drained_ + used_; }

 private:
  void drain();
  void makeRoom(std::size_t n);
  void putAcrossDrains(std::string_view text);
  template <typename Number>
  void putNumber(Number number);

  TextSink& sink_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  std::uint64_t drained_ = 0;
  Status delivered_ = Done{};
};

}  // namespace midimacro
