/*
 * Takes one byte string as both the song and, through its last bytes, the options, converts it
 * into a size-limited sink and aborts at the first broken rule. The option bytes are not cut off
 * before the conversion. A refusal or a capped document ends the run early; otherwise the text is
 * read back first, and then the report's figures are checked.
 */
#include "fuzz/fuzz_entry.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/convert.h"
#include "core/option_table.h"
#include "tests/mml/mml_reader.h"

namespace midimacro::fuzz {
namespace {

// A conversion error that starts any other way, the sink's own included, aborts the run.
constexpr std::string_view kReaderPrefix = "KORVA: ";

// Keeps the document up to the cap, to read it back, and refuses everything
// past it, as a full disk would.
class CappedSink final : public TextSink {
 public:
  [[nodiscard]] Status write(std::string_view bytes) override {
    // The subtraction cannot wrap, since text grows only by what fits. A write that does not fit
    // adds nothing, not even its first part.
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
  // Printed apart, because require takes only a fixed rule text.
  if (!read.ok()) std::fprintf(stderr, "%s\n", read.error.c_str());
  require(read.ok(), "the document reads back as MML");
  require(read.document.reversedOctaves == options.reverseOctaveShift, "#REV; is there exactly without -o");
  for (const test::ReadBlock& block : read.document.blocks) {
    for (const test::ReadMacro& macro : block.macros) {
      // Written as line + 1 so that a macro without lines does not wrap size() - 1.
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
  // Every value a count's bounds take, each reachable from its value byte.
  const auto within = [](const OptionSpec& spec, std::uint8_t byte) {
    // With bounds 1 to 26, byte 30 gives 1 + 30 % 26 = 5.
    return std::optional<long long>(spec.minimum + byte % (spec.maximum - spec.minimum + 1));
  };
  for (const OptionSpec& spec : kOptionTable) {
    // An option passed over here uses up no switch bit.
    if (!spec.conversionOption()) continue;
    const bool on = ((switches >> bit) & 1U) != 0;
    OptionValue value = false;
    if (spec.action == OptionAction::kSetFlag) {
      // A clear bit stores the opposite value, so a spec whose flagValue is false is set to true
      // by a 0 bit.
      value = on ? spec.flagValue : !spec.flagValue;
      ++bit;
    } else if (spec.action == OptionAction::kQuantize) {
      value = on ? within(spec, tail[2]) : std::nullopt;
      ++bit;
    } else {  // --voices: its value byte alone, 0 for not given
      // As 0 means not given, the minimum needs a multiple of the span: with bounds 1 to 26, byte
      // 26.
      value = tail[3] != 0 ? within(spec, tail[3]) : std::nullopt;
    }
    // Within the bounds: the one check passes them all.
    (void)setOption(options, spec, value);
  }
  return options;
}

FuzzOutcome runFuzzInput(Bytes data) {
  const RunOptions options = optionsFrom(data);
  CappedSink sink;
  FuzzOutcome outcome;
  const auto conversion = convert(data, options, Wanted{.document = &sink, .hear = true});
  if (!conversion) {
    require(conversion.error().starts_with(kReaderPrefix), "a refusal carries a reader message");
    require(sink.text.empty(), "a refused file writes nothing");
    return outcome;
  }
  outcome.converted = true;
  outcome.capped = sink.capped;
  outcome.textBytes = sink.text.size();
  // Cut-off text need not end on a whole line or bar, so no later rule applies.
  if (sink.capped) return outcome;
  // This also proves the text is not empty, which the size() - 1 below relies on.
  require(sink.text.ends_with('\n'), "the document ends with a line end");
  // The writer's own text, without the line end that comes after it.
  checkDocument(sink.text.substr(0, sink.text.size() - 1), options, conversion.value().report.endTime);
  outcome.readBack = true;
  const ConversionReport& report = conversion.value().report;
  require(report.heard && report.unheard.empty(), "the converter hears its own document");
  for (const ChannelReport& channel : report.channels) {
    const ChannelFidelity& f = channel.fidelity;
    require(f.kept + f.moved + f.cutShort + f.lost == f.notes, "every note with a length is heard in one way");
    // The sum above would still match if a note were counted twice on both sides; this bound
    // limits that.
    require(f.notes <= channel.notes, "no note is heard that the song does not play");
  }
  return outcome;
}

}  // namespace midimacro::fuzz
