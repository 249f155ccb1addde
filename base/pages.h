#pragma once

// Advice to the kernel about large arrays.  Only advice: where the platform
// has none (the web build, for one), nothing changes but the memory bill.

#include <cstddef>
#include <cstdint>

#if __has_include(<sys/mman.h>) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#include <unistd.h>
#define MIDIMACRO_PAGE_ADVICE 1
#endif

namespace midimacro {

// Asks for huge pages behind the whole 2 MiB pages inside an array not yet
// touched: one page fault per 2 MiB instead of one per 4 KiB, which on some
// machines is a quarter of a large run.
inline void adviseHugePages([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t bytes) {
#if defined(MIDIMACRO_PAGE_ADVICE) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto first = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (first + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (first + bytes) & ~(kHugePage - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// Gives the whole pages inside [data, data + bytes) back to the system.  The
// array stays allocated, but what it held there is gone: the caller promises
// never to read it again.
inline void releasePages([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t bytes) {
#if defined(MIDIMACRO_PAGE_ADVICE) && defined(MADV_DONTNEED)
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (first + page - 1) & ~(page - 1);
  const std::uintptr_t end = (first + bytes) & ~(page - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#endif
}

}  // namespace midimacro
