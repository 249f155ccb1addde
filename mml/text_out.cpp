#include "mml/text_out.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace midimacro {

TextOut::TextOut(TextSink& sink, std::size_t capacity) : sink_(sink), buffer_(capacity) {}

void TextOut::drain() {
  if (delivered_ && used_ > 0) delivered_ = sink_.write(std::string_view(buffer_.data(), used_));
  used_ = 0;
}

void TextOut::makeRoom(std::size_t n) {
  drain();
  if (buffer_.size() < n) buffer_.resize(n);
}

Status TextOut::flush() {
  drain();
  return delivered_;
}

void TextOut::putAcrossDrains(std::string_view text) {
  while (!text.empty()) {
    if (used_ == buffer_.size()) drain();
    const std::size_t n = std::min(text.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

// Straight into the buffer when the longest number fits, else by way of put.
template <typename Number>
void TextOut::putNumber(Number number) {
  if (buffer_.size() - used_ >= kLongestNumber) {
    char* const start = buffer_.data() + used_;
    used_ += static_cast<std::size_t>(std::to_chars(start, start + kLongestNumber, number).ptr - start);
    return;
  }
  char digits[kLongestNumber];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  put(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void TextOut::putUnsigned(std::uint32_t number) { putNumber(number); }
void TextOut::putSigned(std::int32_t number) { putNumber(number); }

}  // namespace midimacro
