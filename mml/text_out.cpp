#include "mml/text_out.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace midimacro {
namespace {
constexpr std::size_t kLongestNumber = 11;  // "-2147483648"
}

TextOut::TextOut(TextSink& sink, std::size_t capacity) : sink_(sink), buffer_(capacity) {}

void TextOut::drain() {
  if (!failed_ && used_ > 0 && !sink_.write(std::string_view(buffer_.data(), used_))) {
    failed_ = true;
  }
  used_ = 0;
}

bool TextOut::flush() {
  drain();
  return !failed_;
}

void TextOut::put(std::string_view text) {
  while (!text.empty()) {
    if (used_ == buffer_.size()) drain();
    const std::size_t n = std::min(text.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void TextOut::putUnsigned(std::uint32_t number) {
  char digits[kLongestNumber];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  put(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void TextOut::putSigned(std::int32_t number) {
  char digits[kLongestNumber];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  put(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

}  // namespace midimacro
