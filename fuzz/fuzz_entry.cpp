#include "fuzz/fuzz_entry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/convert.h"
#include "core/option_table.h"
#include "core/shared_writing.h"
#include "midi/smf_reader.h"
#include "mml/document.h"
#include "mml/sweep_pipe.h"
#include "mml/text_out.h"
#include "tests/mml/mml_reader.h"

namespace midimacro::fuzz {
namespace {

constexpr std::string_view kReaderPrefix = "KORVA: ";

// Keeps the document up to the cap, to read it back, and refuses everything
// past it, as a full disk would.
class CappedSink final : public TextSink {
 public:
  [[nodiscard]] Status write(std::string_view bytes) override {
    if (bytes.size() > kOutputCap - text.size()) {
      capped = true;
      return Failure{"past the fuzz target's output cap"};
    }
    text.append(bytes);
    return Done{};
  }
  std::string text;
  bool capped = false;
};

void require(bool condition, const char* rule) {
  if (condition) return;
  std::fprintf(stderr, "fuzz rule broken: %s\n", rule);
  std::abort();
}

void checkDocument(const std::string& text, const RunOptions& options, std::uint32_t endTime) {
  const test::ReadResult read = test::readMmlDocument(text);
  if (!read.ok()) std::fprintf(stderr, "%s\n", read.error.c_str());
  require(read.ok(), "the document reads back as MML");
  require(read.document.reversedOctaves == options.reverseOctaveShift, "#REV; is there exactly without -o");
  for (const test::ReadBlock& block : read.document.blocks) {
    for (const test::ReadMacro& macro : block.macros) {
      for (std::size_t line = 0; line + 1 < macro.lines.size(); ++line) {
        require(macro.lines[line].ticks == kBarTicks, "every bar line but the last spans one 4/4 bar");
      }
      require(macro.endTime == endTime, "every macro ends at the end of the song");
    }
  }
}

}  // namespace

RunOptions optionsFrom(Bytes data) {
  RunOptions options;
  if (data.size() < kOptionBytes) return options;
  const Bytes tail = data.last(kOptionBytes);
  const unsigned switches = tail[0] | (tail[1] << 8U);
  unsigned bit = 0;
  for (const OptionSpec& spec : kOptionTable) {
    const bool on = ((switches >> bit) & 1U) != 0;
    if (spec.action == OptionAction::kSetFlag) {
      options.*(spec.flag) = on ? spec.flagValue : !spec.flagValue;
      ++bit;
    } else if (spec.action == OptionAction::kQuantize) {
      options.enableQuantize = on;
      // Every value the command line accepts, 1 to 192, each reachable.
      if (on) options.quantizeStep = static_cast<std::int32_t>(kBarTicks / (tail[2] % kQuantizeMaximum + 1U));
      ++bit;
    } else if (spec.action == OptionAction::kVoices) {
      if (tail[3] != 0) options.initialVoiceCount = tail[3] % kMaxVoices + 1;
    }
  }
  return options;
}

// The document of a conversion, up to the cap.
CappedSink documentOf(const Conversion& conversion, const RunOptions& options) {
  CappedSink sink;
  TextOut out(sink);
  writeDocument(conversion.split, writerOptionsOf(options), out);
  (void)out.flush();
  return sink;
}

// The same file split on this thread while another reads it, which must
// change nothing: the same refusal, or the same document and report.
void checkOverlapped(Bytes data, const RunOptions& options, const Expected<Conversion>& inTurn,
                     const CappedSink& inTurnDocument) {
  if (options.enableQuantize) return;  // always read first
  const auto overlapped = readAndSplit(data, options, {}, 0);
  require(overlapped.ok() == inTurn.ok(), "splitting while reading accepts what reading first does");
  if (!overlapped) {
    require(overlapped.error() == inTurn.error(), "splitting while reading refuses as reading first does");
    return;
  }
  require(overlapped.value().report == inTurn.value().report, "splitting while reading reports the same");
  const CappedSink document = documentOf(overlapped.value(), options);
  require(document.text == inTurnDocument.text && document.capped == inTurnDocument.capped,
          "splitting while reading writes the same document");
}

// The same document written on two threads, which must change nothing: the
// same text, or at the cap a stretch of the same text.  The pipe is small, so
// that both sides wait for each other on any document of more than 16 KiB;
// the unit tests take it down to a few bytes, which here cost about two in
// five of the runs a fuzzing session gets through.
void checkSharedWriting(const SplitSong& split, const RunOptions& options, const CappedSink& oneThread) {
  CappedSink sink;
  TextOut out(sink);
  SweepPipe pipe(std::size_t{16} << 10, 64);
  writeDocumentOnTwoThreads(split, writerOptionsOf(options), out, pipe);
  const bool delivered = out.flush().ok();
  require(delivered != sink.capped && sink.capped == oneThread.capped, "two threads reach the cap as one does");
  const std::size_t common = std::min(sink.text.size(), oneThread.text.size());
  require(sink.text.compare(0, common, oneThread.text, 0, common) == 0 &&
              (sink.capped || sink.text.size() == oneThread.text.size()),
          "two threads write what one writes");
}

FuzzOutcome runFuzzInput(Bytes data) {
  const RunOptions options = optionsFrom(data);
  CappedSink sink;
  TextOut out(sink);
  FuzzOutcome outcome;
  auto song = readSong(data);
  if (!song) {
    require(song.error().starts_with(kReaderPrefix), "a refusal carries a reader message");
    checkOverlapped(data, options, Failure{song.error()}, sink);
    return outcome;
  }
  const Expected<Conversion> conversion = splitSong(std::move(song).value(), options);
  writeDocument(conversion.value().split, writerOptionsOf(options), out);
  const bool delivered = out.flush().ok();
  require(delivered != sink.capped, "only the cap makes a delivery fail");
  outcome.converted = true;
  outcome.capped = sink.capped;
  outcome.textBytes = sink.text.size();
  if (!sink.capped) {
    checkDocument(sink.text, options, conversion.value().split.endTime);
    outcome.readBack = true;
  }
  checkSharedWriting(conversion.value().split, options, sink);
  checkOverlapped(data, options, conversion, sink);
  return outcome;
}

}  // namespace midimacro::fuzz
