#pragma once

// A second thread that must not outlive the work it shares.

#include <thread>
#include <utility>

namespace midimacro {

// Tells the other thread that this side has gone (so that it stops waiting
// for it) and waits for it, however this side leaves: an early return or
// an exception included.
template <typename Side>
class ReleasedThread {
 public:
  ReleasedThread(Side& side, std::thread thread) : side_(side), thread_(std::move(thread)) {}
  ReleasedThread(const ReleasedThread&) = delete;
  ReleasedThread& operator=(const ReleasedThread&) = delete;
  ~ReleasedThread() { join(); }
  void join() {
    if (!thread_.joinable()) return;
    side_.leave();
    thread_.join();
  }

 private:
  Side& side_;
  std::thread thread_;
};

}  // namespace midimacro
