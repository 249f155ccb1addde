/*
 * Runs a program as a child process with its three standard streams redirected, and collects its
 * output and how it ended. Both public functions fill in a Plumbing and leave the work to run(),
 * which forks, feeds and drains the pipes in one poll loop, and then waits for the child. A
 * descriptor of -1 means closed throughout, and the loop goes on until both output pipes are in
 * that state.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace midimacro::test {
namespace {

// Resetting to -1 makes a second call harmless and tells the poll loop to leave the descriptor
// out.
void closeQuietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct Plumbing {
  std::string stdinBytes;
  std::string stdoutPath;
  std::size_t keptBytes = std::numeric_limits<std::size_t>::max();  // of standard output
  bool sigpipeBlocked = false;
};

ProgramResult run(const std::vector<std::string>& argv, const Plumbing& plumbing) {
  std::array<int, 2> in{-1, -1};
  std::array<int, 2> out{-1, -1};
  std::array<int, 2> err{-1, -1};
  if (::pipe(in.data()) != 0 || ::pipe(out.data()) != 0 || ::pipe(err.data()) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Closed before the child exists, so that no reader is left at all.
  if (plumbing.keptBytes == 0) closeQuietly(out[0]);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    if (plumbing.stdoutPath.empty()) {
      ::dup2(out[1], STDOUT_FILENO);
    } else {
      // With a file as standard output nobody holds the pipe's write end after the fork, so the
      // parent reads end of file there at once and result.out stays empty.
      const int fd = ::open(plumbing.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, STDOUT_FILENO);
    }
    ::dup2(err[1], STDERR_FILENO);
    // A child that kept in[1] open would itself be a writer of its own standard input and would
    // never see it end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) ::close(fd);
    }
    // A blocked signal mask survives execv, so the program starts with SIGPIPE blocked and sees a
    // failed write instead.
    if (plumbing.sigpipeBlocked) {
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      sigprocmask(SIG_BLOCK, &pipeSignal, nullptr);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);

  // Feed stdin and drain both outputs together so that no pipe fills up.
  ProgramResult result;
  const std::string& stdinBytes = plumbing.stdinBytes;
  std::size_t fed = 0;
  // With nothing to send, the child must get end of file at once.
  if (stdinBytes.empty()) closeQuietly(in[1]);
  ::signal(SIGPIPE, SIG_IGN);
  while (out[0] >= 0 || err[0] >= 0) {
    std::vector<pollfd> fds;
    if (in[1] >= 0) fds.push_back({in[1], POLLOUT, 0});
    if (out[0] >= 0) fds.push_back({out[0], POLLIN, 0});
    if (err[0] >= 0) fds.push_back({err[0], POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (const pollfd& p : fds) {
      // A hang-up also sets revents, and the read below then returns 0 and closes the pipe.
      if (p.revents == 0) continue;
      if (p.fd == in[1]) {
        const ssize_t n = ::write(in[1], stdinBytes.data() + fed, stdinBytes.size() - fed);
        if (n > 0) fed += static_cast<std::size_t>(n);
        // A failed write means the child no longer reads its input, so feeding stops but draining
        // goes on.
        if (n < 0 || fed == stdinBytes.size()) closeQuietly(in[1]);
        continue;
      }
      const bool isOut = p.fd == out[0];
      std::array<char, 65536> buffer{};
      // Never asks for 0 bytes, because the pipe is closed once the limit is reached. With a limit
      // of 100000 and a full first read of 65536, the next asks for at most 34464.
      const std::size_t wanted =
          isOut ? std::min(buffer.size(), plumbing.keptBytes - result.out.size()) : buffer.size();
      const ssize_t n = ::read(p.fd, buffer.data(), wanted);
      std::string& sink = isOut ? result.out : result.err;
      if (n > 0) sink.append(buffer.data(), static_cast<std::size_t>(n));
      if (n <= 0 || (isOut && result.out.size() == plumbing.keptBytes)) {
        closeQuietly(isOut ? out[0] : err[0]);
      }
    }
  }
  // The child may close its outputs while still reading input; without this end of file the wait
  // below could hang.
  closeQuietly(in[1]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program that could not be started shows up as exit status 127, from the child's _exit.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace

ProgramResult runProgram(const std::vector<std::string>& argv, const std::string& stdinBytes,
                         const std::string& stdoutPath) {
  Plumbing plumbing;
  plumbing.stdinBytes = stdinBytes;
  plumbing.stdoutPath = stdoutPath;
  return run(argv, plumbing);
}

ProgramResult runProgramIntoClosingPipe(const std::vector<std::string>& argv, std::size_t keptBytes,
                                        bool sigpipeBlocked) {
  Plumbing plumbing;
  plumbing.keptBytes = keptBytes;
  plumbing.sigpipeBlocked = sigpipeBlocked;
  return run(argv, plumbing);
}

}  // namespace midimacro::test
