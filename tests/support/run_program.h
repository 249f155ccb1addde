#pragma once

// Runs the real program as a child process and collects what it printed.

#include <cstddef>
#include <string>
#include <vector>

namespace midimacro::test {

struct ProgramResult {
  int exitStatus = -1;  // -1 when it did not exit normally
  int signal = 0;       // the signal that ended it, if any
  std::string out;
  std::string err;
};

// Runs program with args (argv[0] included); stdinBytes is fed to its
// standard input.  stdoutPath, when given, replaces the captured standard
// output with that file (for /dev/full and the like).
[[nodiscard]] ProgramResult runProgram(const std::vector<std::string>& argv, const std::string& stdinBytes = {},
                                       const std::string& stdoutPath = {});

// Runs program with args into a pipe whose reader goes away after keptBytes
// bytes, as `| head -c N` does; for 0 there is no reader from the start.
// With sigpipeBlocked the program starts with SIGPIPE blocked, as a careless
// parent may leave it.
[[nodiscard]] ProgramResult runProgramIntoClosingPipe(const std::vector<std::string>& argv, std::size_t keptBytes,
                                                      bool sigpipeBlocked = false);

}  // namespace midimacro::test
