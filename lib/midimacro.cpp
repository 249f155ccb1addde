// The installed library's calls, a thin face on the one pipeline: the options
// checked by the command line's own check (setOption, by the option table), `convert` and `renderMml` called as
// the program calls them, and their results copied into the header's plain
// types (the JSON report made by the command line's own `reportJson`), so that nothing of the internals reaches a
// caller.  The internal names live in `midimacro`, the public ones in `midimacro::api`; here both are in sight, so the
// internal ones are always written in full.

#include "midimacro/midimacro.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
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

// The internal failure as the header's Error: the program's line, and the
// reason's words and position.
Error errorOf(Error::Kind kind, const midimacro::Failure& failure) {
  // Position fields that the reason leaves unset stay unset in the Error, so a caller can tell an
  // unknown line or track from a number. Without words of its own the reason yields the message in
  // both places.
  const midimacro::Reason& reason = failure.reason;
  return Error{.kind = kind,
               .message = failure.message,
               .field = reason.field,
               .position = {.track = reason.track, .byte = reason.byte, .line = reason.line, .column = reason.column},
               .words = reason.words.empty() ? failure.message : reason.words};
}

// api::Options' field for each conversion option of the table, by its keyword.
struct PublicField {
  // Has to equal the table row's keyword exactly, since publicField compares the whole string.
  std::string_view keyword;
  // One of flag and count is set and the other stays null; the null is how setFlag, setCount and
  // runOptionsOf tell the two kinds apart.
  bool Options::*flag = nullptr;
  std::optional<int> Options::*count = nullptr;
};

// The order is free, because entries are found by keyword; the number of entries is not, because
// fieldsFollowTheTable compares it with the table's.
constexpr std::array kPublicFields{
    PublicField{.keyword = "velocity", .flag = &Options::velocity},
    PublicField{.keyword = "expression", .flag = &Options::expression},
    PublicField{.keyword = "volume", .flag = &Options::volume},
    PublicField{.keyword = "pitch_bend", .flag = &Options::pitchBend},
    PublicField{.keyword = "pan", .flag = &Options::pan},
    PublicField{.keyword = "reverse_octaves", .flag = &Options::reverseOctaves},
    PublicField{.keyword = "hold", .flag = &Options::hold},
    PublicField{.keyword = "quantize", .count = &Options::quantize},
    PublicField{.keyword = "voices", .count = &Options::voices},
    PublicField{.keyword = "retrigger", .flag = &Options::retrigger},
};

// Constexpr so that the build-time check can call it as well as the setters. The pointer leads
// into a constant array and stays valid for the whole run; an unknown keyword gives null.
constexpr const PublicField* publicField(std::string_view keyword) {
  for (const PublicField& field : kPublicFields) {
    if (field.keyword == keyword) return &field;
  }
  return nullptr;
}

// Counted at compile time because it is also the size of kOptionInfo. The filter must stay the
// same conversionOption() that the loops below use, or that array would be over- or underfilled.
constexpr std::size_t kConversionOptions =
    static_cast<std::size_t>(std::count_if(midimacro::kOptionTable.begin(), midimacro::kOptionTable.end(),
                                           [](const midimacro::OptionSpec& spec) { return spec.conversionOption(); }));

// Every conversion option of the table has its field here, of its kind, and
// nothing else does: a new row fails to build until Options has its field.
constexpr bool fieldsFollowTheTable() {
  for (const midimacro::OptionSpec& spec : midimacro::kOptionTable) {
    if (!spec.conversionOption()) continue;
    const PublicField* field = publicField(spec.keyword);
    // The kinds must agree too: a count row such as quantize whose entry here held a flag pointer
    // would compare false with true and stop the build.
    if (field == nullptr || (field->count != nullptr) != spec.isCount()) return false;
  }
  // The loop proves that no row lacks a field; equal sizes then rule out an entry here that no row
  // stands for.
  return kPublicFields.size() == kConversionOptions;
}
static_assert(fieldsFollowTheTable(), "every conversion option of kOptionTable needs its field in api::Options");

// Filled at compile time by a lambda called on the spot. The index moves on for conversion options
// alone, so rows of other kinds leave no gaps and the table's order is kept.
constexpr std::array<OptionInfo, kConversionOptions> kOptionInfo = [] {
  std::array<OptionInfo, kConversionOptions> infos{};
  std::size_t at = 0;
  for (const midimacro::OptionSpec& spec : midimacro::kOptionTable) {
    if (!spec.conversionOption()) continue;
    // A flag's default is read from a fresh RunOptions, the same defaults that runOptionsOf starts
    // from. The && keeps a count row from going through spec.flag; its flagDefault is false.
    infos[at++] = OptionInfo{.keyword = spec.keyword,
                             .letter = spec.letter,
                             .longName = spec.longName,
                             .kind = spec.isCount() ? OptionInfo::Kind::kCount : OptionInfo::Kind::kFlag,
                             .flagDefault = !spec.isCount() && midimacro::RunOptions{}.*spec.flag,
                             .minimum = spec.minimum,
                             .maximum = spec.maximum,
                             .help = spec.help,
                             .explanation = spec.explanation};
  }
  return infos;
}();

// The options through the one check, in the table's order.
Result<midimacro::RunOptions> runOptionsOf(const Options& options) {
  // Starts from the internal defaults and then sets every conversion option, given or not, so the
  // caller's Options decide them all.
  midimacro::RunOptions run;
  for (const midimacro::OptionSpec& spec : midimacro::kOptionTable) {
    if (!spec.conversionOption()) continue;
    // Dereferenced without a null check: the static_assert above guarantees an entry for each
    // conversion row.
    const PublicField& field = *publicField(spec.keyword);
    // A placeholder; both branches below replace it.
    midimacro::OptionValue value = false;
    if (field.count != nullptr) {
      const std::optional<int>& count = options.*field.count;
      // An unset count travels as an empty optional, which is not the same as 0: a quantize of 0
      // reaches the check as a number and is out of its range of 1 to 192.
      value = count ? std::optional<long long>(*count) : std::nullopt;
    } else {
      value = options.*field.flag;
    }
    // The first refusal ends the loop and drops the half-filled options, so with both quantize and
    // voices out of range the error names whichever comes first in the table.
    if (const midimacro::Status set = midimacro::setOption(run, spec, value); !set) {
      return errorOf(Error::Kind::kOption, set.failure());
    }
  }
  return run;
}

Figures figuresOf(const midimacro::ConversionReport& report) {
  Figures figures;
  figures.bars = report.bars;
  figures.tempoEvents = report.tempoEvents;
  // The report's channel counts only if a tempo was written; otherwise 0 stands for no channel,
  // which cannot clash with the numbers 1 to 16.
  figures.tempoChannel = report.tempoWritten ? report.tempoChannel : 0;
  for (const midimacro::TempoRounding& rounding : report.tempoRoundings) {
    figures.tempoRoundings.push_back(TempoRounding{.microsecondsPerQuarter = rounding.microseconds,
                                                   .bpmHundredths = rounding.bpmHundredths(),
                                                   .written = rounding.written,
                                                   .slowerTenths = rounding.slowerTenths()});
  }
  // The tick rate is a constant, twice kResolution, whatever the file's frame rate and ticks per
  // frame are.
  if (report.smpte) {
    figures.smpte = Smpte{.framesPerSecond = report.smpte->framesPerSecond,
                          .dropsFrames = report.smpte->dropsFrames(),
                          .ticksPerFrame = report.smpte->ticksPerFrame,
                          .ticksPerSecond = 2 * midimacro::kResolution};
  }
  // Both conditions are needed: a hearing that gave a reason for failing does not count as heard.
  figures.heard = report.heard && report.unheard.empty();
  figures.unheard = report.unheard;
  for (const midimacro::ChannelReport& channel : report.channels) {
    // Copied whether or not the hearing succeeded, so these five figures mean something only while
    // figures.heard is true.
    const midimacro::ChannelFidelity& heard = channel.fidelity;
    figures.channels.push_back(ChannelFigures{.channel = channel.channel,
                                              .notes = channel.notes,
                                              .macros = channel.macros,
                                              .cutShort = channel.cutShort,
                                              .shared = channel.shared,
                                              .reStruck = channel.reStruck,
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
  // Holds a reference, so the caller's sink has to outlive this object; convert makes it as a
  // local for the length of one call.
  explicit CallersSink(DocumentSink& sink) : sink_(sink) {}
  [[nodiscard]] midimacro::Status write(std::string_view bytes) override {
    // The public interface answers with a bool and the internal one with a Status, so a false
    // becomes a Failure with a fixed text.
    if (sink_.write(bytes)) return midimacro::Done{};
    return midimacro::Failure{"the caller's sink took no more"};
  }

 private:
  DocumentSink& sink_;
};

// Keeps the document's first bytes: the conversion passes no more than the
// cap, and the text grows by doubling, as a string does, but never past it.
class KeptText final : public midimacro::TextSink {
 public:
  // Without a cap, write leaves growth to the string itself and the reserve step is skipped.
  KeptText(std::string& kept, std::optional<std::uint64_t> cap) : kept_(kept), cap_(cap) {}

  [[nodiscard]] midimacro::Status write(std::string_view bytes) override {
    // Reserving by hand keeps the last doubling from overshooting. With a cap of 100 and 80 bytes
    // of capacity, a piece that brings the text from 75 to 95 would ask for 160, and the cap
    // lowers that to 100. This is enough room only because the pieces together stay within the
    // cap.
    if (cap_ && kept_.size() + bytes.size() > kept_.capacity()) {
      const std::uint64_t grown = std::max<std::uint64_t>(kept_.size() + bytes.size(), 2 * kept_.capacity());
      kept_.reserve(static_cast<std::size_t>(std::min(*cap_, grown)));
    }
    kept_.append(bytes);
    return midimacro::Done{};
  }

 private:
  // The string belongs to the convert overload that made this sink, which moves it into the result
  // once the conversion has returned.
  std::string& kept_;
  std::optional<std::uint64_t> cap_;
};

using midimacro::NoteEnd;
// notesOf casts one enum to the other by number, so the values must match one by one. An ending
// added to both enums needs its own comparison here.
static_assert(static_cast<int>(NoteEnding::kNoteOff) == static_cast<int>(NoteEnd::kNoteOff) &&
              static_cast<int>(NoteEnding::kPedal) == static_cast<int>(NoteEnd::kPedal) &&
              static_cast<int>(NoteEnding::kCutShort) == static_cast<int>(NoteEnd::kCutShort) &&
              static_cast<int>(NoteEnding::kRetriggered) == static_cast<int>(NoteEnd::kRetriggered) &&
              static_cast<int>(NoteEnding::kLengthened) == static_cast<int>(NoteEnd::kLengthened) &&
              static_cast<int>(NoteEnding::kNextNote) == static_cast<int>(NoteEnd::kNextNote) &&
              static_cast<int>(NoteEnding::kSongEnd) == static_cast<int>(NoteEnd::kSongEnd));

// Five columns change owner without a copy. The endings have a different element type and must be
// cast one at a time into a new vector.
NoteSpans notesOf(midimacro::NoteSpans&& spans) {
  NoteSpans notes{.start = std::move(spans.start),
                  .end = std::move(spans.end),
                  .pitch = std::move(spans.pitch),
                  .channel = std::move(spans.channel),
                  .macro = std::move(spans.macro),
                  .ending = {}};
  notes.ending.reserve(spans.ending.size());
  for (const NoteEnd ending : spans.ending) notes.ending.push_back(static_cast<NoteEnding>(ending));
  return notes;
}

// midi is given up (and let go of once the song is read) when givenUp holds it.
Result<Conversion> convertInto(midimacro::Bytes midi, std::vector<std::uint8_t>* givenUp, const Options& options,
                               midimacro::TextSink& document, const Wanted& wanted) {
  // Options are checked before the song is touched, so a bad option is reported even when the MIDI
  // bytes are damaged as well.
  const auto run = runOptionsOf(options);
  if (!run) return run.error();
  const midimacro::Wanted internal{.document = &document,
                                   .documentCap = wanted.documentCap,
                                   .hear = options.hear,
                                   .render = wanted.render,
                                   .noteSpansUpTo = wanted.notesUpTo};
  // With givenUp set the vector itself is moved into the conversion and midi is not looked at;
  // otherwise midi is a view of bytes that the caller keeps alive during the call.
  auto converted = givenUp != nullptr ? midimacro::convert(std::move(*givenUp), run.value(), internal)
                                      : midimacro::convert(midi, run.value(), internal);
  if (!converted) return errorOf(Error::Kind::kMidi, converted.failure());
  midimacro::Conversion& done = converted.value();
  // Refers into converted, and reportJson still reads it at the end. The render and the notes may
  // be moved out of done before that, but the report may not.
  const midimacro::ConversionReport& report = done.report;
  Conversion conversion{.text = {},
                        .figures = figuresOf(report),
                        .report = midimacro::reportText(report),
                        .reportJson = {},
                        .documentBytes = done.documentBytes,
                        .rendered = std::nullopt,
                        .notes = std::nullopt};
  // Filled on each run, but handed to reportJson only when the caller asked for pageFields.
  midimacro::PageFields page;
  // Two questions in turn: the outer test asks whether there is a render result at all, the inner
  // one whether it succeeded.
  if (done.rendered) {
    if (*done.rendered) {
      conversion.rendered.emplace(std::move(*done.rendered).value());
      // An empty text says that a render was made and did not fail; without a render result the
      // field is left as it was.
      page.unrendered = "";
    } else {
      // A failed render does not fail the conversion: the document and figures are still returned,
      // and the error takes the place of the MIDI file.
      conversion.rendered.emplace(errorOf(Error::Kind::kMml, done.rendered->failure()));
      page.unrendered = conversion.rendered->error().message;
    }
  }
  if (done.noteSpans) conversion.notes = notesOf(std::move(*done.noteSpans));
  // Has to follow the line above, since it reads whether the notes were really listed and not
  // whether they were asked for.
  page.notesListed = conversion.notes.has_value();
  // Written as the command line writes its records, a reason that is not
  // UTF-8 made readable the same way.
  conversion.reportJson = midimacro::reportJson(report, wanted.pageFields ? &page : nullptr)
                              .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return conversion;
}

}  // namespace

// The span views a constant array built at compile time, so it stays valid after the call and
// nothing can throw.
std::span<const OptionInfo> optionTable() noexcept { return kOptionInfo; }

bool setFlag(Options& options, std::string_view keyword, bool value) noexcept {
  const PublicField* field = publicField(keyword);
  // Covers both refusals: "tempo" has no entry, and "quantize" has one whose flag is null. Either
  // way options are unchanged.
  if (field == nullptr || field->flag == nullptr) return false;
  options.*field->flag = value;
  return true;
}

bool setCount(Options& options, std::string_view keyword, std::optional<int> value) noexcept {
  const PublicField* field = publicField(keyword);
  if (field == nullptr || field->count == nullptr) return false;
  // An empty value is accepted and clears the count, which puts the option back to its state in a
  // run without it.
  options.*field->count = value;
  return true;
}

std::optional<Error> checkOptions(const Options& options) {
  // Runs the full translation that convert uses and throws the result away, so the two cannot
  // disagree about what is valid.
  auto run = runOptionsOf(options);
  if (run) return std::nullopt;
  return run.error();
}

Result<Conversion> convert(std::span<const std::uint8_t> midi, const Options& options) {
  return convert(midi, options, Wanted{});
}

Result<Conversion> convert(std::span<const std::uint8_t> midi, const Options& options, DocumentSink& document) {
  return convert(midi, options, document, Wanted{});
}

Result<Conversion> convert(std::span<const std::uint8_t> midi, const Options& options, const Wanted& wanted) {
  // Declared before the sink that writes into it, and moved into the result only after convertInto
  // is done with that sink. On an error the partial text is dropped.
  std::string text;
  KeptText kept(text, wanted.documentCap);
  auto converted = convertInto(midimacro::Bytes(midi.data(), midi.size()), nullptr, options, kept, wanted);
  if (converted) converted.value().text = std::move(text);
  return converted;
}

Result<Conversion> convert(std::span<const std::uint8_t> midi, const Options& options, DocumentSink& document,
                           const Wanted& wanted) {
  CallersSink sink(document);
  // The text is not filled in here: the pieces have gone to the caller's sink, and convertInto
  // leaves Conversion::text empty.
  return convertInto(midimacro::Bytes(midi.data(), midi.size()), nullptr, options, sink, wanted);
}

Result<Conversion> convert(std::vector<std::uint8_t>&& midi, const Options& options, const Wanted& wanted) {
  std::string text;
  KeptText kept(text, wanted.documentCap);
  // The empty Bytes is a filler, since the song comes through the pointer. The vector is moved
  // from only after the options pass, so a refused option leaves the caller's bytes in place.
  auto converted = convertInto(midimacro::Bytes(), &midi, options, kept, wanted);
  if (converted) converted.value().text = std::move(text);
  return converted;
}

Result<std::vector<std::uint8_t>> render(std::string_view document) {
  auto rendered = midimacro::renderMml(document);
  if (!rendered) return errorOf(Error::Kind::kMml, rendered.failure());
  // Calling value() on the moved result hands the file's bytes over instead of copying them.
  return std::move(rendered).value();
}

namespace {

// The switch has no default, so a compiler that warns about unhandled enum values points here when
// a kind is added. The return after it serves a number outside the enum.
midimacro::BatchInput::Kind internalKind(FileInput::Kind kind) {
  switch (kind) {
    case FileInput::Kind::kNamed: return midimacro::BatchInput::Kind::kNamed;
    case FileInput::Kind::kFound: return midimacro::BatchInput::Kind::kFound;
    case FileInput::Kind::kNotRegular: return midimacro::BatchInput::Kind::kNotRegular;
    case FileInput::Kind::kUnreadableFolder: return midimacro::BatchInput::Kind::kUnreadableFolder;
  }
  return midimacro::BatchInput::Kind::kNamed;
}

// The inverse of internalKind; a kind added to one needs its case in the other, or an input would
// change kind between collectInputs and convertFiles.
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
  // A value outside the enum is reported as refused, so it cannot pass for a converted file.
  return FileOutcome::Status::kRefused;
}

Error fileError(std::string message) { return errorOf(Error::Kind::kFile, midimacro::Failure{message}); }

}  // namespace

Result<std::vector<FileInput>> collectInputs(const std::vector<std::string>& names, const std::string& outputFolder,
                                             bool render) {
  auto collected = midimacro::collectBatchInputs(names, render, outputFolder);
  if (!collected) return fileError(collected.error());
  std::vector<FileInput> inputs;
  inputs.reserve(collected.value().size());
  // Taken by non-const reference so that the strings can be moved out; the order of the collected
  // inputs is kept.
  for (midimacro::BatchInput& input : collected.value()) {
    inputs.push_back(
        FileInput{.path = std::move(input.path), .output = std::move(input.output), .kind = publicKind(input.kind)});
  }
  return inputs;
}

Result<std::vector<FileOutcome>> convertFiles(const std::vector<FileInput>& inputs, const std::string& outputFolder,
                                              const Options& options, const CollectionOptions& collection) {
  // A bad option ends the call before the output folder is opened.
  const auto run = runOptionsOf(options);
  if (!run) return run.error();
  auto folder = midimacro::OutputFolder::open(outputFolder);
  if (!folder) return fileError(folder.error());
  std::vector<midimacro::BatchInput> batch;
  batch.reserve(inputs.size());
  for (const FileInput& input : inputs) {
    // Copied, not moved: inputs is const, and its paths are needed again for the printed lines
    // below.
    batch.push_back({.path = input.path, .output = input.output, .kind = internalKind(input.kind)});
  }
  midimacro::Records previous;
  // Without update the records stay empty, even when the caller passed previous lines.
  if (collection.update) {
    std::string lines;
    // The lines come without their ends, and addRecords takes one text, so each gets its line end
    // back.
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
  // The same index serves both lists, which relies on convertBatch giving one outcome per input in
  // input order.
  for (std::size_t i = 0; i < done.size(); ++i) {
    midimacro::FileOutcome& outcome = done[i];
    std::string said;
    // Built before the reason is moved into the outcome below; in the other order the line would
    // lose its reason. An input without a reason gets no line.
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
  // An input without an output, such as a folder that could not be read, keeps an empty name here;
  // joining it would name the output folder itself.
  const std::string output = input.output.empty() ? std::string() : midimacro::joinPath(outputFolder, input.output);
  // Nothing is opened or written; the outcome is put together from the arguments. The null in the
  // record stands where a conversion's report would go, as there was none.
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
  // A folder that cannot be opened gives an empty list, the same answer as one without records,
  // because the return type has no place for an error.
  if (!folder) return records;
  // The full name matters: this is the internal reader, not a call of this function itself.
  for (auto& [output, record] : midimacro::readRecords(folder.value())) {
    records.emplace_back(output, std::move(record.line));
  }
  return records;
}

void removeLeftovers(const std::string& outputFolder, const std::vector<std::string>& outputs) {
  if (!midimacro::isFolder(outputFolder)) return;
  // Returns nothing, so a folder that fails to open is passed over in silence.
  if (auto folder = midimacro::OutputFolder::open(outputFolder)) midimacro::removeLeftovers(folder.value(), outputs);
}

// Kept on the heap behind one pointer: moving a ReportFile moves the pointer alone, so the
// target's reference to the folder beside it stays good, and the installed header needs no
// internal type.
struct ReportFile::Writer {
  explicit Writer(midimacro::OutputFolder&& made)
      : folder(std::move(made)),
        target(midimacro::OutputTarget::beneath(folder, std::string(midimacro::messages::kReportFileName))) {}
  midimacro::OutputFolder folder;  // first: the target refers to it
  // Destroyed before folder, as members go in reverse order, so the folder is still there while
  // the target cleans up.
  midimacro::OutputTarget target;
};

Result<ReportFile> ReportFile::open(const std::string& outputFolder) {
  auto folder = midimacro::OutputFolder::open(outputFolder);
  if (!folder) return fileError(folder.error());
  // The ReportFile owns the writer from here on, so the early return below frees it through the
  // destructor.
  ReportFile file(new Writer(std::move(folder.value())));
  if (const midimacro::Status kept = file.writer_->target.refuse(false); !kept) return fileError(kept.error());
  return file;
}

// The source is left with a null writer, which its destructor, add and finish all accept.
ReportFile::ReportFile(ReportFile&& other) noexcept : writer_(std::exchange(other.writer_, nullptr)) {}

ReportFile& ReportFile::operator=(ReportFile&& other) noexcept {
  // Without this test, moving an object onto itself would delete the writer and then keep a
  // pointer to it.
  if (this != &other) {
    // The report held until now is given up first; if it was not finished, its temporary file goes
    // with it.
    delete writer_;
    writer_ = std::exchange(other.writer_, nullptr);
  }
  return *this;
}

// Defined here because deleting needs the complete Writer, which the header only declares. After a
// move the pointer is null and nothing happens.
ReportFile::~ReportFile() { delete writer_; }

void ReportFile::add(std::string_view line) {
  if (writer_ == nullptr) return;
  // The line and its end are joined first, so that they go to the target in a single write.
  std::string text(line);
  text += '\n';
  (void)writer_->target.write(text);  // a failed write is kept, and reported by finish
}

std::optional<std::string> ReportFile::finish() {
  // A report that was moved away has nothing to put in place; it answers with an error text,
  // because an empty result would mean success.
  if (writer_ == nullptr) return std::string(midimacro::messages::kOutputWriteSuffix);
  const midimacro::Status put = writer_->target.finish();
  if (put) return std::nullopt;
  return put.error();
}

// Only a view is returned, so MIDIMACRO_VERSION has to expand to a string literal, whose
// characters last as long as the program.
std::string_view version() noexcept { return MIDIMACRO_VERSION; }

}  // namespace midimacro::api
