#include "app/driver.h"

#include <signal.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/input_file.h"
#include "app/messages.h"
#include "app/output_target.h"
#include "core/convert.h"
#include "midi/smf_reader.h"

namespace midimacro {
namespace {

constexpr int kExitReaderFailed = 1;
constexpr int kExitFailed = 255;  // exit(-1), as the shell sees it

void printLine(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
}

// The reader of standard output went away.  A filter ends then as the default
// SIGPIPE action ends it, without a word, so that the shell (and a parent
// that ignores the signal itself) sees the signal and not a failure.  The
// signal stays ignored until here so that every other failed write is
// reported.
int endAsBrokenPipe() {
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipeSignal, nullptr);
  std::raise(SIGPIPE);
  return kExitFailed;  // not reached
}

// Asked-for text on standard output, which may fail like any other output.
int printRequested(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    if (errno == EPIPE) return endAsBrokenPipe();
    printLine(messages::kStdoutWriteError);
    return kExitFailed;
  }
  return 0;
}

}  // namespace

int runDriver(int argc, char** argv) {
  const auto commandLine = parseCommandLine(argc, argv);
  if (!commandLine) {
    printLine(commandLine.error());
    return kExitFailed;
  }
  const char* programName = argc > 0 ? argv[0] : "midimacro";
  if (commandLine.value().showHelp) {
    return printRequested(helpText(programName));
  }
  if (commandLine.value().showVersion) {
    return printRequested("midimacro " MIDIMACRO_VERSION "\n");
  }
  const auto& files = commandLine.value().files;
  if (files.empty()) {
    const std::string usage = usageText(programName);
    std::fwrite(usage.data(), 1, usage.size(), stderr);
    return 0;
  }

  auto input = readInputFile(files[0]);
  if (!input) {
    printLine(input.error());
    return kExitFailed;
  }

  // Two file arguments name the output; one, or three and more, mean standard output.
  OutputTarget target = files.size() == 2 && files[1] != kStandardStream
                            ? OutputTarget::file(files[1])
                            : OutputTarget::standardOutput();
  // Refused before converting, whatever the song holds: replacing the input
  // would lose the song itself.
  if (input.value().identity && target.isFile(*input.value().identity)) {
    printLine(std::string(messages::kOutputFilePrefix) + files[1] + std::string(messages::kOutputIsInputSuffix));
    return kExitFailed;
  }
  auto song = readSong(input.value().bytes);
  if (!song) {
    printLine(song.error());
    return kExitReaderFailed;
  }
  // The song holds all that is needed from here on; the file's bytes go
  // before the split output grows, so that the two never peak together.
  std::vector<std::uint8_t>().swap(input.value().bytes);
  // --report hears the document back as it streams out, keeping none of it.
  const bool showReport = commandLine.value().showReport;
  ListeningSink listener(target);
  TextOut out(showReport ? static_cast<TextSink&>(listener) : target);
  ConversionReport report =
      convertSong(std::move(song).value(), commandLine.value().options, out, showReport ? &listener : nullptr);
  out.put('\n');
  (void)out.flush();  // the target keeps its first failure, which finish reports
  const Status delivered = target.finish();
  if (!delivered) {
    if (target.readerWentAway()) return endAsBrokenPipe();
    printLine(delivered.error());
    return kExitFailed;
  }
  if (showReport) {
    addHearing(report, listener.finish());
    const std::string text = reportText(report);
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  return 0;
}

}  // namespace midimacro
