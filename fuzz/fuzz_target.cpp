// libFuzzer entry: every input goes through the whole in-memory conversion.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)midimacro::fuzz::runFuzzInput(midimacro::Bytes(data, size));
  return 0;
}
