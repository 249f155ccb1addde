#pragma once

#include <cstddef>

namespace midimacro {

// The routed part of a song's array that the splitter consumes: the reader
// and the splitter are done with those bytes, and their pages are in memory
// already, so the commands made of the song are stored there instead of in
// pages that would each cost a fault and a clearing.  Whatever lies more than
// kKept behind the routed end without being taken goes back to the system,
// so that a song of few commands does not hold its whole array.
class SpareRoom {
 public:
  // Bytes kept for taking behind the routed end (a block for each of 16
  // channels); older ones go back.
  static constexpr std::size_t kKept = std::size_t{1} << 20;

  // [begin, routedEnd) has been routed; begin stays the same from call to call.
  void routedUpTo(std::byte* begin, std::byte* routedEnd);
  // bytes of room for the caller to keep, or nullptr when less is spare.
  [[nodiscard]] std::byte* take(std::size_t bytes) {
    if (static_cast<std::size_t>(end_ - next_) < bytes) return nullptr;
    std::byte* const taken = next_;
    next_ += bytes;
    return taken;
  }
  // Gives back what was never taken: nothing more will be routed.
  void releaseRest();

 private:
  std::byte* next_ = nullptr;  // [next_, end_) is spare
  std::byte* end_ = nullptr;
};

}  // namespace midimacro
