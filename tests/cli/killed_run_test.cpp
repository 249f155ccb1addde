// A collection killed part way (kill -9 of --out-dir DIR --jobs 2
// --report=json) and run again with --update: every output the bytes an
// uninterrupted run writes, no temporary file left, and report.jsonl whole,
// the outputs the killed run put in place skipped with their figures.  On
// the disk and on a tmpfs.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cli/program_output.h"
#include "tests/support/midi_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"

namespace midimacro::killed {
namespace {

namespace fs = std::filesystem;
using test::TrackBuilder;

// Enough small songs that a kill finds the run in the middle of them.
constexpr int kSongs = 3000;

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A song of its own for each n, so that an output under another's name shows.
std::string songOf(int n) {
  TrackBuilder track;
  const int channel = n % 16;
  track.noteOn(0, channel, 36 + n % 60, 100).noteOff(120 * (1 + n % 8), channel, 36 + n % 60);
  track.noteOn(n % 5 * 60, channel, 40 + n / 60 % 50, 80).noteOff(480, channel, 40 + n / 60 % 50);
  const test::ByteVector bytes = test::smfFile({track.endOfTrack()});
  return {bytes.begin(), bytes.end()};
}

test::ProgramResult runIn(const fs::path& folder, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/env", "-C", folder.string(), kBinary};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::runProgram(argv);
}

// The program started in folder, its output thrown away, not waited for.
pid_t start(const fs::path& folder, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kBinary};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    std::vector<char*> pointers;
    for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  return pid;
}

// A started program, killed and waited for if a test ends before it does.
struct Child {
  pid_t pid = -1;
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

// Every file below folder, hidden ones too, with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_directory()) files[entry.path().lexically_relative(folder).string()] = contentOf(entry.path());
  }
  return files;
}

bool isTemporary(const std::string& name) { return name.find(".midimacro-") != std::string::npos; }

struct Place {
  const char* name;
  bool onShm;  // the killed run's output folder on /dev/shm (a tmpfs), else on the disk
};

void PrintTo(const Place& place, std::ostream* out) { *out << place.name; }

class KilledRun : public ::testing::TestWithParam<Place> {};

TEST_P(KilledRun, UpdateFinishesWhatTheKilledRunLeft) {
  const Place& place = GetParam();
  if (place.onShm && !fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  const test::ScratchDirectory scratch("midimacro-killed");
  const test::ScratchDirectory shm("midimacro-killed", place.onShm ? fs::path("/dev/shm") : scratch.path());
  ASSERT_FALSE(scratch.path().empty());
  ASSERT_FALSE(shm.path().empty());
  // Two folders of songs, by absolute names, so that every line of the
  // report names the same input in each run.
  const fs::path first = scratch.path() / "first";
  const fs::path second = scratch.path() / "second";
  for (int n = 0; n < kSongs; ++n) {
    const fs::path song =
        (n < kSongs / 2 ? first : second) / ("d" + std::to_string(n % 10)) / ("s" + std::to_string(n) + ".mid");
    fs::create_directories(song.parent_path());
    std::ofstream(song, std::ios::binary) << songOf(n);
  }
  const std::vector<std::string> options = {"--out-dir", "out", "--jobs", "2", "--report=json"};
  const auto with = [&](std::vector<std::string> args, const std::vector<std::string>& inputs) {
    args.insert(args.end(), inputs.begin(), inputs.end());
    return args;
  };
  const std::string summary = "converted " + std::to_string(kSongs) + ", refused 0, skipped 0 in T s\n";

  // The run that nothing interrupts.
  const fs::path clean = scratch.path() / "clean";
  fs::create_directories(clean);
  const auto uninterrupted = runIn(clean, with(options, {first.string(), second.string()}));
  ASSERT_EQ(uninterrupted.exitStatus, 0) << uninterrupted.err;
  ASSERT_EQ(withoutSeconds(uninterrupted.err), summary);
  const auto cleanFiles = filesBelow(clean / "out");
  const std::vector<std::string> cleanLines = linesOf(cleanFiles.at("report.jsonl"));
  ASSERT_EQ(cleanLines.size(), static_cast<std::size_t>(kSongs));

  // The run killed: between the folders a FIFO, named as an input, which it
  // opens only once every song of the first folder has been handed out and
  // most of them finished (a thread runs at most 64 inputs ahead of the
  // first outcome not yet taken).  Its opening is the moment to kill: the
  // other thread and those that put outputs in place are still at work.
  const fs::path gate = scratch.path() / "gate.mid";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0) << std::strerror(errno);
  const fs::path killed = shm.path() / "killed";
  fs::create_directories(killed);
  Child run;
  run.pid = start(killed, with(options, {first.string(), gate.string(), second.string()}));
  ASSERT_GT(run.pid, 0);
  int writer = -1;
  while ((writer = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
    ASSERT_EQ(errno, ENXIO) << std::strerror(errno);  // no reader yet
    ASSERT_EQ(::waitpid(run.pid, nullptr, WNOHANG), 0) << "the run ended before it read the FIFO";
    ::usleep(1000);
  }
  ASSERT_EQ(::kill(run.pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(run.pid, &status, 0), run.pid);
  run.pid = -1;
  ::close(writer);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  // Some outputs in place, not all, and each whole.
  const fs::path out = killed / "out";
  const auto left = filesBelow(out);
  std::size_t outputs = 0;
  std::size_t temporary = 0;
  std::string report;  // what the killed run kept of its report
  for (const auto& [name, bytes] : left) {
    if (name.starts_with(".report.jsonl.midimacro-")) report += bytes;
    if (isTemporary(name)) {
      ++temporary;
      continue;
    }
    ++outputs;
    const auto whole = cleanFiles.find(name);
    ASSERT_NE(whole, cleanFiles.end()) << name;
    EXPECT_EQ(bytes, whole->second) << name << " holds part of a document";
  }
  EXPECT_GT(outputs, 0U);
  EXPECT_LT(outputs, static_cast<std::size_t>(kSongs));
  EXPECT_FALSE(left.contains("report.jsonl"));
  // Its complete lines: the outputs it put in place and recorded.
  const std::size_t recorded = static_cast<std::size_t>(std::count(report.begin(), report.end(), '\n'));
  std::cout << "[ NOTE     ] killed with " << outputs << " of " << kSongs << " outputs in place, " << recorded
            << " of them recorded, and " << temporary << " temporary files\n";
  EXPECT_GT(recorded, 0U);

  // Run again: what the killed run recorded is skipped, the rest converted.
  const auto update = runIn(killed, with({"--update", "--report=json", "--out-dir", "out", "--jobs", "2"},
                                         {first.string(), second.string()}));
  EXPECT_EQ(update.exitStatus, 0);
  EXPECT_EQ(withoutSeconds(update.err), "converted " + std::to_string(kSongs - recorded) + ", refused 0, skipped " +
                                            std::to_string(recorded) + " in T s\n");
  const auto updated = filesBelow(out);
  for (const auto& [name, bytes] : updated) {
    EXPECT_FALSE(isTemporary(name)) << "a temporary file left: " << name;
  }
  ASSERT_EQ(updated.size(), cleanFiles.size());
  for (const auto& [name, bytes] : cleanFiles) {
    if (name == "report.jsonl") continue;
    const auto found = updated.find(name);
    ASSERT_NE(found, updated.end()) << name;
    EXPECT_EQ(found->second, bytes) << name;
  }
  // report.jsonl: a line per input in order, each the uninterrupted run's,
  // figures and all, but for the status of a skipped one.
  const std::vector<std::string> lines = linesOf(updated.at("report.jsonl"));
  ASSERT_EQ(lines.size(), cleanLines.size());
  std::size_t skipped = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    constexpr std::string_view kSkipped = "\"status\":\"skipped\"";
    if (const auto at = line.find(kSkipped); at != std::string::npos) {
      line.replace(at, kSkipped.size(), "\"status\":\"converted\"");
      ++skipped;
    }
    EXPECT_EQ(line, cleanLines[i]);
  }
  EXPECT_EQ(skipped, recorded);
}

const Place kPlaces[] = {{"OnDisk", false}, {"OnTmpfs", true}};

INSTANTIATE_TEST_SUITE_P(Places, KilledRun, ::testing::ValuesIn(kPlaces),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace midimacro::killed
