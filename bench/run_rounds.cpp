// Runs commands over lists of files, one process per file as a shell loop
// would, in alternating rounds, and prints what the system counted for each
// child (wait4): CPU time (user and system), page faults and peak resident
// memory.
//   run_rounds ROUNDS ENTRY...      ENTRY: name|file list|command
// The file list holds one path a line; the command is split at spaces, and
// {} in it stands for the file.  Every round runs every entry in the order
// given, after one round that is not counted (page cache, first use).  Per
// round and entry it prints
//   round|name|CPU seconds|wall seconds|median page faults per run|peak KiB
// the CPU and wall seconds summed over the entry's files, the peak the
// largest of them.  Standard output and error of the children go to
// /dev/null.  A child that fails ends the run: a line on standard error,
// status 1.
//
// Not a script: a child started from an interpreter inherits the
// interpreter's peak memory as its own (the kernel keeps the larger of the
// two across exec), and this program's is a few hundred KiB.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Entry {
  std::string name;
  std::vector<std::vector<std::string>> argvs;  // one per file
};

struct Run {
  double cpu = 0;
  long faults = 0;
  long peakKib = 0;
};

std::vector<std::string> words(const std::string& command, const std::string& file) {
  std::vector<std::string> result;
  std::istringstream in(command);
  for (std::string word; in >> word;) {
    for (auto at = word.find("{}"); at != std::string::npos; at = word.find("{}", at + file.size())) {
      word.replace(at, 2, file);
    }
    result.push_back(word);
  }
  return result;
}

bool parseEntry(const std::string& text, Entry& entry) {
  const auto first = text.find('|');
  const auto second = first == std::string::npos ? first : text.find('|', first + 1);
  if (second == std::string::npos) return false;
  entry.name = text.substr(0, first);
  std::ifstream list(text.substr(first + 1, second - first - 1));
  if (!list) return false;
  for (std::string file; std::getline(list, file);) {
    if (!file.empty()) entry.argvs.push_back(words(text.substr(second + 1), file));
  }
  return !entry.argvs.empty() && !entry.argvs.front().empty();
}

// posix_spawn, so that the child starts without a copy of this process's
// pages to fault on.
bool runOne(const std::vector<std::string>& argv, Run& run) {
  std::vector<char*> args;
  for (const auto& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return false;
  run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.faults = usage.ru_minflt + usage.ru_majflt;
  run.peakKib = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string joined(const std::vector<std::string>& argv) {
  std::string text;
  for (const auto& word : argv) text += (text.empty() ? "" : " ") + word;
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 2 ? std::atoi(argv[1]) : 0;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: %s ROUNDS 'name|file list|command with {}'...\n", argv[0]);
    return 2;
  }
  std::vector<Entry> entries(static_cast<std::size_t>(argc - 2));
  for (int i = 2; i < argc; ++i) {
    if (!parseEntry(argv[i], entries[static_cast<std::size_t>(i - 2)])) {
      std::fprintf(stderr, "%s: not name|readable file list|command: %s\n", argv[0], argv[i]);
      return 2;
    }
  }
  for (int round = -1; round < rounds; ++round) {
    for (const auto& entry : entries) {
      double cpu = 0;
      long peak = 0;
      std::vector<long> faults;
      const auto start = std::chrono::steady_clock::now();
      for (const auto& command : entry.argvs) {
        Run run;
        if (!runOne(command, run)) {
          std::fprintf(stderr, "%s: failed: %s\n", argv[0], joined(command).c_str());
          return 1;
        }
        cpu += run.cpu;
        peak = std::max(peak, run.peakKib);
        faults.push_back(run.faults);
      }
      const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
      if (round < 0) continue;
      std::sort(faults.begin(), faults.end());
      const std::size_t n = faults.size();
      const double medianFaults = n % 2 ? faults[n / 2] : (faults[n / 2 - 1] + faults[n / 2]) / 2.0;
      std::printf("%d|%s|%.6f|%.6f|%.1f|%ld\n", round, entry.name.c_str(), cpu, wall.count(), medianFaults, peak);
      std::fflush(stdout);
    }
  }
  return 0;
}
