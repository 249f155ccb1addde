// The installed library's calls, a thin face on the one pipeline: the options
// checked as the command line checks them, `convert` and `renderMml` called as
// the program calls them, and their results copied into the header's plain
// types (the JSON report made by the command line's own `reportJson`), so that nothing of the internals reaches a
// caller.  The internal names live in `midimacro`, the public ones in `midimacro::api`; here both are in sight, so the
// internal ones are always written in full.

#include "midimacro/midimacro.h"

#include <cstddef>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/fill.h"
#include "core/convert.h"
#include "core/messages.h"
#include "core/option_table.h"
#include "core/report.h"
#include "core/report_json.h"
#include "core/run_options.h"
#include "files/batch.h"
#include "files/messages.h"
#include "files/output.h"
#include "files/output_folder.h"
#include "files/paths.h"
#include "files/records.h"
#include "files/walk.h"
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

namespace {

midimacro::BatchInput::Kind internalKind(FileInput::Kind kind) {
  switch (kind) {
    case FileInput::Kind::kNamed: return midimacro::BatchInput::Kind::kNamed;
    case FileInput::Kind::kFound: return midimacro::BatchInput::Kind::kFound;
    case FileInput::Kind::kNotRegular: return midimacro::BatchInput::Kind::kNotRegular;
    case FileInput::Kind::kUnreadableFolder: return midimacro::BatchInput::Kind::kUnreadableFolder;
  }
  return midimacro::BatchInput::Kind::kNamed;
}

FileInput::Kind publicKind(midimacro::BatchInput::Kind kind) {
  switch (kind) {
    case midimacro::BatchInput::Kind::kNamed: return FileInput::Kind::kNamed;
    case midimacro::BatchInput::Kind::kFound: return FileInput::Kind::kFound;
    case midimacro::BatchInput::Kind::kNotRegular: return FileInput::Kind::kNotRegular;
    case midimacro::BatchInput::Kind::kUnreadableFolder: return FileInput::Kind::kUnreadableFolder;
  }
  return FileInput::Kind::kNamed;
}

FileOutcome::Status publicStatus(midimacro::RecordStatus status) {
  switch (status) {
    case midimacro::RecordStatus::kConverted: return FileOutcome::Status::kConverted;
    case midimacro::RecordStatus::kRefused: return FileOutcome::Status::kRefused;
    case midimacro::RecordStatus::kSkipped: return FileOutcome::Status::kSkipped;
  }
  return FileOutcome::Status::kRefused;
}

Error fileError(std::string message) { return Error{Error::Kind::kFile, std::move(message)}; }

}  // namespace

Result<std::vector<FileInput>> collectInputs(const std::vector<std::string>& names, const std::string& outputFolder,
                                             bool render) {
  auto collected = midimacro::collectBatchInputs(names, render, outputFolder);
  if (!collected) return fileError(collected.error());
  std::vector<FileInput> inputs;
  inputs.reserve(collected.value().size());
  for (midimacro::BatchInput& input : collected.value()) {
    inputs.push_back(
        FileInput{.path = std::move(input.path), .output = std::move(input.output), .kind = publicKind(input.kind)});
  }
  return inputs;
}

Result<std::vector<FileOutcome>> convertFiles(const std::vector<FileInput>& inputs, const std::string& outputFolder,
                                              const Options& options, const CollectionOptions& collection) {
  const auto run = runOptionsOf(options);
  if (!run) return run.error();
  auto folder = midimacro::OutputFolder::open(outputFolder);
  if (!folder) return fileError(folder.error());
  std::vector<midimacro::BatchInput> batch;
  batch.reserve(inputs.size());
  for (const FileInput& input : inputs) {
    batch.push_back({.path = input.path, .output = input.output, .kind = internalKind(input.kind)});
  }
  midimacro::Records previous;
  if (collection.update) {
    std::string lines;
    for (const std::string& line : collection.previous) lines += line + "\n";
    midimacro::addRecords(previous, lines);
  }
  const midimacro::BatchSettings settings{.options = run.value(),
                                          .render = collection.render,
                                          .hear = options.hear && !collection.render,
                                          .update = collection.update,
                                          .lines = true};
  std::vector<midimacro::FileOutcome> done = midimacro::convertBatch(batch, folder.value(), settings, previous);
  std::vector<FileOutcome> outcomes;
  outcomes.reserve(done.size());
  for (std::size_t i = 0; i < done.size(); ++i) {
    midimacro::FileOutcome& outcome = done[i];
    std::string said;
    if (!outcome.reason.empty()) {
      said = midimacro::filled(midimacro::messages::kInputLine, {midimacro::shownName(inputs[i].path), outcome.reason});
    }
    outcomes.push_back(FileOutcome{.status = publicStatus(outcome.status),
                                   .reason = std::move(outcome.reason),
                                   .outputFailed = outcome.outputFailed,
                                   .said = std::move(said),
                                   .record = std::move(outcome.line)});
  }
  return outcomes;
}

FileOutcome refusal(const FileInput& input, const std::string& outputFolder, const std::string& reason) {
  const std::string output = input.output.empty() ? std::string() : midimacro::joinPath(outputFolder, input.output);
  return FileOutcome{
      .status = FileOutcome::Status::kRefused,
      .reason = reason,
      .outputFailed = true,
      .said = midimacro::filled(midimacro::messages::kInputLine, {midimacro::shownName(input.path), reason}),
      .record = midimacro::reportRecord(input.path, output, midimacro::RecordStatus::kRefused, reason, nullptr)};
}

std::vector<std::pair<std::string, std::string>> readRecords(const std::string& outputFolder) {
  std::vector<std::pair<std::string, std::string>> records;
  // Opened without making it: a folder that is not there has no records.
  if (!midimacro::isFolder(outputFolder)) return records;
  auto folder = midimacro::OutputFolder::open(outputFolder);
  if (!folder) return records;
  for (auto& [output, record] : midimacro::readRecords(folder.value())) {
    records.emplace_back(output, std::move(record.line));
  }
  return records;
}

void removeLeftovers(const std::string& outputFolder, const std::vector<std::string>& outputs) {
  if (!midimacro::isFolder(outputFolder)) return;
  if (auto folder = midimacro::OutputFolder::open(outputFolder)) midimacro::removeLeftovers(folder.value(), outputs);
}

struct ReportFile::Writer {
  explicit Writer(midimacro::OutputFolder&& made)
      : folder(std::move(made)),
        target(midimacro::OutputTarget::beneath(folder, std::string(midimacro::messages::kReportFileName))) {}
  midimacro::OutputFolder folder;  // first: the target refers to it
  midimacro::OutputTarget target;
};

Result<ReportFile> ReportFile::open(const std::string& outputFolder) {
  auto folder = midimacro::OutputFolder::open(outputFolder);
  if (!folder) return fileError(folder.error());
  ReportFile file(new Writer(std::move(folder.value())));
  if (const midimacro::Status kept = file.writer_->target.refuse(false); !kept) return fileError(kept.error());
  return file;
}

ReportFile::ReportFile(ReportFile&& other) noexcept : writer_(std::exchange(other.writer_, nullptr)) {}

ReportFile& ReportFile::operator=(ReportFile&& other) noexcept {
  if (this != &other) {
    delete writer_;
    writer_ = std::exchange(other.writer_, nullptr);
  }
  return *this;
}

ReportFile::~ReportFile() { delete writer_; }

void ReportFile::add(std::string_view line) {
  if (writer_ == nullptr) return;
  std::string text(line);
  text += '\n';
  (void)writer_->target.write(text);  // a failed write is kept, and reported by finish
}

std::optional<std::string> ReportFile::finish() {
  if (writer_ == nullptr) return std::string(midimacro::messages::kOutputWriteSuffix);
  const midimacro::Status put = writer_->target.finish();
  if (put) return std::nullopt;
  return put.error();
}

std::string_view version() noexcept { return MIDIMACRO_VERSION; }

}  // namespace midimacro::api
