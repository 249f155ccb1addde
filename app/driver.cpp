#include "app/driver.h"

#include <signal.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/batch.h"
#include "app/command_line.h"
#include "app/messages.h"
#include "core/convert.h"
#include "core/report_json.h"
#include "files/input.h"
#include "files/output.h"
#include "files/paths.h"
#include "render/renderer.h"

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

// Two file arguments name the output; one, or three and more, mean standard output.
OutputTarget outputFor(const std::vector<std::string>& files) {
  return files.size() == 2 && files[1] != kStandardStream ? OutputTarget::file(files[1])
                                                          : OutputTarget::standardOutput();
}

// Refused before anything is read or written: replacing the input would lose
// it.  The exit status, or nothing when the output is another file.
std::optional<int> refuseOutputOverInput(const std::optional<FileIdentity>& input, const OutputTarget& target,
                                         const std::vector<std::string>& files) {
  if (!input || !target.isFile(*input)) return std::nullopt;
  printLine(std::string(messages::kOutputFilePrefix) + shownName(files[1]) +
            std::string(messages::kOutputIsInputSuffix));
  return kExitFailed;
}

// Refused before anything is converted, like the output over the input.
std::optional<int> refuseReplacingSource(const OutputTarget& target, bool writingMidi) {
  const Status kept = target.refuse(writingMidi);
  if (kept) return std::nullopt;
  printLine(kept.error());
  return kExitFailed;
}

// Puts the output in place; the exit status.
int deliver(OutputTarget& target) {
  const Status delivered = target.finish();
  if (delivered) return 0;
  if (target.readerWentAway()) return endAsBrokenPipe();
  printLine(delivered.error());
  return kExitFailed;
}

// --render: the document is fed to the renderer block by block as it is read,
// never held whole; the file goes out once the whole document is read.
int renderDocument(const std::vector<std::string>& files) {
  auto input = InputReader::open(files[0]);
  if (!input) {
    printLine(input.error());
    return kExitFailed;
  }
  OutputTarget target = outputFor(files);
  if (const auto refused = refuseOutputOverInput(input.value().identity(), target, files)) return *refused;
  if (const auto refused = refuseReplacingSource(target, true)) return *refused;
  MmlRenderer renderer;
  for (;;) {
    const auto block = input.value().next();
    if (!block) {
      printLine(block.error());
      return kExitFailed;
    }
    if (block.value().empty()) break;
    const Status read =
        renderer.feed(std::string_view(reinterpret_cast<const char*>(block.value().data()), block.value().size()));
    if (!read) {
      printLine(read.error());
      return kExitReaderFailed;
    }
  }
  const auto midi = renderer.finish();
  if (!midi) {
    printLine(midi.error());
    return kExitReaderFailed;
  }
  (void)target.write(std::string_view(reinterpret_cast<const char*>(midi.value().data()), midi.value().size()));
  return deliver(target);  // the target keeps a failed write, which finish reports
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
  const bool batch = commandLine.value().outDir.has_value();
  if (files.empty() || (batch && commandLine.value().unknownOption)) {
    const std::string usage = usageText(programName);
    std::fwrite(usage.data(), 1, usage.size(), stderr);
    // A collection with no input, or with an option that was not taken, is a
    // mistake a script must see; a single run keeps its old answer.
    return batch ? kExitFailed : 0;
  }
  if (batch) return runBatch(commandLine.value());
  if (commandLine.value().render) {
    try {
      return renderDocument(files);
    } catch (const std::bad_alloc&) {
      printLine(messages::kOutOfMemory);
      return kExitFailed;
    }
  }

  auto input = readInputFile(files[0]);
  if (!input) {
    printLine(input.error());
    return kExitFailed;
  }

  OutputTarget target = outputFor(files);
  if (const auto refused = refuseOutputOverInput(input.value().identity, target, files)) return *refused;
  if (const auto refused = refuseReplacingSource(target, false)) return *refused;
  const bool showReport = commandLine.value().showReport;
  const bool jsonReport = commandLine.value().jsonReport;
  std::optional<Expected<Conversion>> converted;
  try {
    converted.emplace(convert(std::move(input.value().bytes), commandLine.value().options,
                              Wanted{.document = &target, .hear = showReport || jsonReport}));
  } catch (const std::bad_alloc&) {
    printLine(messages::kOutOfMemory);
    return kExitFailed;
  }
  const Expected<Conversion>& conversion = *converted;
  if (!conversion) {
    printLine(conversion.error());
    return kExitReaderFailed;
  }
  if (const int status = deliver(target); status != 0) return status;
  if (showReport) {
    const std::string text = reportText(conversion.value().report);
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  if (jsonReport) {
    const std::string output = files.size() == 2 ? files[1] : std::string(kStandardStream);
    printLine(reportRecord(files[0], output, RecordStatus::kConverted, "", &conversion.value().report));
  }
  return 0;
}

}  // namespace midimacro
