/*
 * Gathers small pieces of text in one buffer and passes them to the sink a block at a time.
 * Whatever finds the buffer too full, and flush, goes through drain, which alone calls the sink
 * and empties the buffer. The first failed delivery stays in delivered_ and stops later ones.
 */
#include "mml/text_out.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace midimacro {

TextOut::TextOut(TextSink& sink, std::size_t capacity)
    : sink_(sink), buffer_(new char[capacity]), capacity_(capacity) {}

void TextOut::drain() {
  if (delivered_ && used_ > 0) delivered_ = sink_.write(std::string_view(buffer_.get(), used_));
  // Counted even when the text was refused or dropped, so bytesPut never goes back;
  // SweepPipe::mark takes its step positions from it.
  drained_ += used_;
  used_ = 0;
}

void TextOut::makeRoom(std::size_t n) {
  drain();
  if (capacity_ < n) {
    buffer_.reset(new char[n]);  // drained: nothing in it to keep
    capacity_ = n;
  }
}

Status TextOut::flush() {
  drain();
  return delivered_;
}

void TextOut::putAcrossDrains(std::string_view text) {
  while (!text.empty()) {
    // Empties the buffer even after a failure, so the loop still ends.
    if (used_ == capacity_) drain();
    const std::size_t n = std::min(text.size(), capacity_ - used_);
    std::memcpy(buffer_.get() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void TextOut::putRepeated(std::string_view text, std::uint64_t times) {
  if (text.size() > capacity_) {  // only a tiny buffer: no copy fits whole
    for (; times > 0 && !failed(); --times) put(text);
    return;
  }
  while (times > 0 && !text.empty() && !failed()) {
    if (capacity_ - used_ < text.size()) drain();
    // At least 1, since a whole copy fits after the drain: with capacity 10, 3 bytes of text and 5
    // times, 3 copies go now and 2 after the next drain.
    const std::uint64_t fit = std::min<std::uint64_t>(times, (capacity_ - used_) / text.size());
    char* const start = buffer_.get() + used_;
    const std::size_t total = static_cast<std::size_t>(fit) * text.size();
    std::memcpy(start, text.data(), text.size());
    // Each copy doubles what is there: a few long copies, not many short ones.
    for (std::size_t done = text.size(); done < total;) {
      // For 3 bytes and a total of 9, done goes 3, 6, 9, the last step cut to what remains.
      const std::size_t n = std::min(done, total - done);
      std::memcpy(start + done, start, n);
      done += n;
    }
    used_ += total;
    times -= fit;
  }
}

// Straight into the buffer when the longest number fits, else by way of put.
template <typename Number>
void TextOut::putNumber(Number number) {
  if (capacity_ - used_ >= kLongestNumber) {
    char* const start = buffer_.get() + used_;
    used_ += static_cast<std::size_t>(std::to_chars(start, start + kLongestNumber, number).ptr - start);
    return;
  }
  // Room for either type's longest number, so to_chars cannot run out of space.
  char digits[kLongestNumber];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  put(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void TextOut::putUnsigned(std::uint32_t number) { putNumber(number); }
void TextOut::putSigned(std::int32_t number) { putNumber(number); }

}  // namespace midimacro
