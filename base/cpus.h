#pragma once

// How many conversions may run at once: the CPUs this process may run on,
// which taskset, cgroups' cpusets and container runtimes narrow, and which
// the machine's count would overstate.

#include <algorithm>
#include <thread>

#if __has_include(<sched.h>) && !defined(__EMSCRIPTEN__)
#include <sched.h>
#define MIDIMACRO_CPU_AFFINITY 1
#endif

namespace midimacro {

// At least 1, whatever the system says or fails to say.
[[nodiscard]] inline int cpusAvailable() {
#if defined(MIDIMACRO_CPU_AFFINITY) && defined(CPU_COUNT)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace midimacro
