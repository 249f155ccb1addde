// libFuzzer entry for MML text: every input goes through the renderer, and
// what it renders is converted again.

#include <cstddef>
#include <cstdint>

#include "fuzz/mml_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)midimacro::fuzz::runMmlFuzzInput(midimacro::Bytes(data, size));
  return 0;
}
