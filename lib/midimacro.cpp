// The installed library's calls, a thin face on the one pipeline: the options
// checked as the command line checks them, `convert` and `renderMml` called as
// the program calls them, and their results copied into the header's plain
// types (the JSON report made by the command line's own `reportJson`), so that nothing of the internals reaches a
// caller.  The internal names live in `midimacro`, the public ones in `midimacro::api`; here both are in sight, so the
// internal ones are always written in full.

#include "midimacro/midimacro.h"

#include <cstddef>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/convert.h"
#include "core/messages.h"
#include "core/option_table.h"
#include "core/report.h"
#include "core/report_json.h"
#include "core/run_options.h"
#include "mml/text_out.h"
#include "render/renderer.h"

namespace midimacro::api {
namespace {

Result<midimacro::RunOptions> runOptionsOf(const Options& options) {
  midimacro::RunOptions run;
  run.enableVelocity = options.velocity;
  run.enableExpression = options.expression;
  run.enableLevelChange = options.volume;
  run.enablePitchBend = options.pitchBend;
  run.enablePanpot = options.pan;
  run.reverseOctaveShift = options.reverseOctaves;
  run.enableHold = options.hold;
  run.enableRetrigger = options.retrigger;
  if (const std::optional<int> n = options.quantize) {
    if (*n < midimacro::kQuantizeMinimum || *n > midimacro::kQuantizeMaximum) {
      return Error{Error::Kind::kOption, std::string(midimacro::messages::kQuantizeRange)};
    }
    run.enableQuantize = true;
    run.quantizeStep = midimacro::quantizeStepFor(*n);
  }
  if (const std::optional<int> n = options.voices) {
    if (*n < 1 || *n > midimacro::kMaxVoices) {
      return Error{Error::Kind::kOption, std::string(midimacro::messages::kVoicesRange)};
    }
    run.initialVoiceCount = *n;
  }
  return run;
}

Figures figuresOf(const midimacro::ConversionReport& report) {
  Figures figures;
  figures.bars = report.bars;
  figures.tempoEvents = report.tempoEvents;
  figures.tempoChannel = report.tempoWritten ? report.tempoChannel : 0;
  for (const midimacro::TempoRounding& rounding : report.tempoRoundings) {
    figures.tempoRoundings.push_back(TempoRounding{.microsecondsPerQuarter = rounding.microseconds,
                                                   .bpmHundredths = rounding.bpmHundredths(),
                                                   .written = rounding.written,
                                                   .slowerTenths = rounding.slowerTenths()});
  }
  if (report.smpte) {
    figures.smpte = Smpte{.framesPerSecond = report.smpte->framesPerSecond,
                          .ticksPerFrame = report.smpte->ticksPerFrame,
                          .ticksPerSecond = 2 * midimacro::kResolution};
  }
  figures.heard = report.heard && report.unheard.empty();
  figures.unheard = report.unheard;
  for (const midimacro::ChannelReport& channel : report.channels) {
    const midimacro::ChannelFidelity& heard = channel.fidelity;
    figures.channels.push_back(ChannelFigures{.channel = channel.channel,
                                              .notes = channel.notes,
                                              .macros = channel.macros,
                                              .cutShort = channel.stolen,
                                              .shared = channel.shared,
                                              .reStruck = channel.restruck,
                                              .lengthened = channel.lengthened,
                                              .heardNotes = heard.notes,
                                              .kept = heard.kept,
                                              .moved = heard.moved,
                                              .heardCutShort = heard.cutShort,
                                              .lost = heard.lost});
  }
  return figures;
}

}  // namespace

namespace {

// The caller's sink, as the conversion writes into one.
class CallersSink final : public midimacro::TextSink {
 public:
  explicit CallersSink(DocumentSink& sink) : sink_(sink) {}
  [[nodiscard]] midimacro::Status write(std::string_view bytes) override {
    if (sink_.write(bytes)) return midimacro::Done{};
    return midimacro::Failure{"the caller's sink took no more"};
  }

 private:
  DocumentSink& sink_;
};

Result<Conversion> convertInto(std::span<const std::uint8_t> midi, const Options& options,
                               midimacro::TextSink& document) {
  const auto run = runOptionsOf(options);
  if (!run) return run.error();
  auto converted = midimacro::convert(midimacro::Bytes(midi.data(), midi.size()), run.value(),
                                      midimacro::Wanted{.document = &document, .hear = options.hear});
  if (!converted) return Error{Error::Kind::kMidi, converted.error()};
  const midimacro::ConversionReport& report = converted.value().report;
  // Written as the command line writes its records, a reason that is not
  // UTF-8 made readable the same way.
  std::string json =
      midimacro::reportJson(report).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return Conversion{
      .text = {}, .figures = figuresOf(report), .report = midimacro::reportText(report), .reportJson = std::move(json)};
}

}  // namespace

Result<Conversion> convert(std::span<const std::uint8_t> midi, const Options& options) {
  midimacro::StringSink document;
  auto converted = convertInto(midi, options, document);
  if (converted) converted.value().text = std::move(document.text);
  return converted;
}

Result<Conversion> convert(std::span<const std::uint8_t> midi, const Options& options, DocumentSink& document) {
  CallersSink sink(document);
  return convertInto(midi, options, sink);
}

Result<std::vector<std::uint8_t>> render(std::string_view document) {
  auto rendered = midimacro::renderMml(document);
  if (!rendered) return Error{Error::Kind::kMml, rendered.error()};
  return std::move(rendered).value();
}

std::string_view version() noexcept { return MIDIMACRO_VERSION; }

}  // namespace midimacro::api
