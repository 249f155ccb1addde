#include "fuzz/fuzz_entry.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/convert.h"
#include "mml/text_out.h"

namespace midimacro::fuzz {
namespace {

constexpr std::string_view kDocumentStart = "#MACRO{dynamic};";
constexpr std::string_view kReaderPrefix = "KORVA: ";

// Keeps only the start of the document (enough to check it) and refuses
// everything past the cap, as a full disk would.
class CappedSink final : public TextSink {
 public:
  [[nodiscard]] bool write(std::string_view bytes) override {
    if (bytes.size() > kOutputCap - received) {
      capped = true;
      return false;
    }
    received += bytes.size();
    if (head.size() < kDocumentStart.size()) head.append(bytes.substr(0, kDocumentStart.size()));
    return true;
  }
  std::size_t received = 0;
  bool capped = false;
  std::string head;
};

void require(bool condition, const char* rule) {
  if (condition) return;
  std::fprintf(stderr, "fuzz rule broken: %s\n", rule);
  std::abort();
}

}  // namespace

FuzzInput splitFuzzInput(Bytes data) {
  FuzzInput input;
  if (data.size() < kOptionBytes) {
    input.midi = data;
    return input;
  }
  const std::uint8_t flags = data[0];
  RunOptions& options = input.options;
  options.enableVelocity = (flags & 0x01U) != 0;
  options.enableExpression = (flags & 0x02U) != 0;
  options.enableLevelChange = (flags & 0x04U) != 0;
  options.enablePitchBend = (flags & 0x08U) != 0;
  options.enablePanpot = (flags & 0x10U) != 0;
  options.reverseOctaveShift = (flags & 0x20U) != 0;
  options.enableHold = (flags & 0x40U) == 0;
  options.enableQuantize = (flags & 0x80U) != 0;
  if (options.enableQuantize) {
    // Every value the command line accepts, 1 to 192, each reachable.
    const std::uint32_t n = data[1] % 192U + 1U;
    options.quantizeStep = static_cast<std::int32_t>(kBarTicks / n);
  }
  input.midi = data.subspan(kOptionBytes);
  return input;
}

FuzzOutcome runFuzzInput(Bytes data) {
  const FuzzInput input = splitFuzzInput(data);
  CappedSink sink;
  TextOut out(sink);
  const auto status = convertMidi(input.midi, input.options, out);
  FuzzOutcome outcome;
  if (!status) {
    require(status.error().starts_with(kReaderPrefix), "a refusal carries a reader message");
    require(sink.received == 0, "nothing is written for a refused file");
    return outcome;
  }
  const bool delivered = out.flush();
  require(delivered != sink.capped, "only the cap makes a delivery fail");
  require(sink.head.starts_with(kDocumentStart), "a document starts with the directive line");
  outcome.converted = true;
  outcome.capped = sink.capped;
  outcome.textBytes = sink.received;
  return outcome;
}

}  // namespace midimacro::fuzz
