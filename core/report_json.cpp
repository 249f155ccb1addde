/*
 * Turns a conversion's figures into one JSON object whose keys keep the order they are set in, and
 * wraps it as the record of one input. reportRecord sets its own fields first and then merges
 * reportJson's into the same top level, where an equal key would overwrite, so the two sets of
 * names must stay apart. Ratios are rounded as integers and divided last, which keeps their digits
 * those of the text report.
 */
#include "core/report_json.h"

#include <cstddef>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace midimacro {
namespace {

using Json = nlohmann::ordered_json;

// A figure the text shows with decimals, as a JSON number with the same
// digits: 12898 hundredths are 128.98, which the shortest form that reads
// back as the same double prints as such.
double scaled(std::uint64_t value, std::uint64_t scale) {
  return static_cast<double>(value) / static_cast<double>(scale);
}

// What perCent shows, rounded down; of nothing, nothing is missing.
std::uint64_t perMille(std::uint64_t part, std::uint64_t whole) { return whole == 0 ? 1000 : part * 1000 / whole; }

// "ACD": the macros of a channel that have a note-on.
std::string macroLetters(std::uint32_t macroBits) {
  // Bit 0 is A and the bits are taken upwards, so the letters come out in alphabetical order: 13
  // (binary 1101) gives "ACD".
  std::string letters;
  for (int macro = 0; macro < kMaxVoices; ++macro) {
    if (((macroBits >> macro) & 1U) != 0) letters += static_cast<char>('A' + macro);
  }
  return letters;
}

std::string_view statusName(RecordStatus status) {
  switch (status) {
    case RecordStatus::kConverted: return "converted";
    case RecordStatus::kRefused: return "refused";
    case RecordStatus::kSkipped: return "skipped";
  }
  // Reached only by a value that is none of the enumerators.
  return "refused";
}

}  // namespace

Json reportJson(const ConversionReport& report, const PageFields* page) {
  Json json;
  json["bars"] = report.bars;
  Json tempo;
  tempo["events"] = report.tempoEvents;
  // tempoChannel holds a number even when no tempo was written, so the key is left out then.
  if (report.tempoWritten) tempo["channel"] = report.tempoChannel;
  json["tempo"] = std::move(tempo);
  Json grids = Json::array();
  for (std::size_t g = 0; g < kReportGrids.size(); ++g) {
    grids.push_back(Json{{"q", kReportGrids[g]}, {"moved", report.grid.moved[g]}});
  }
  const std::optional<std::uint32_t> fits = report.grid.fits();
  // Json() is null, for when no grid fits: of 250 notes a grid may move 2 (200 <= 250) but not 3.
  json["grid"] = Json{{"grids", std::move(grids)}, {"notes", report.grid.notes}, {"fits", fits ? Json(*fits) : Json()}};
  Json roundings = Json::array();
  for (const TempoRounding& rounding : report.tempoRoundings) {
    roundings.push_back(Json{{"microseconds_per_quarter", rounding.microseconds},
                             {"bpm", scaled(rounding.bpmHundredths(), 100)},
                             {"written", rounding.written},
                             {"slower_per_cent", scaled(rounding.slowerTenths(), 10)}});
  }
  json["tempo_roundings"] = std::move(roundings);
  if (report.smpte) {
    const std::uint32_t frames = report.smpte->framesPerSecond;
    Json smpte;
    if (report.smpte->dropsFrames()) {
      smpte["frames_per_second"] = 29.97;
    } else {
      smpte["frames_per_second"] = frames;
    }
    smpte["ticks_per_frame"] = report.smpte->ticksPerFrame;
    smpte["ticks_per_second"] = 2 * kResolution;
    json["smpte"] = std::move(smpte);
  }
  // addHearing sets heard even when hearing failed, and then leaves each fidelity at its defaults;
  // without the second test those zeros would be given out as figures.
  const bool heard = report.heard && report.unheard.empty();
  Json channels = Json::array();
  for (const ChannelReport& c : report.channels) {
    Json channel{{"channel", c.channel},      {"notes", c.notes},   {"macros", c.macros},
                 {"cut_short", c.cutShort},   {"shared", c.shared}, {"re_struck", c.reStruck},
                 {"lengthened", c.lengthened}};
    if (heard) {
      const ChannelFidelity& f = c.fidelity;
      channel["heard_notes"] = f.notes;
      channel["kept"] = f.kept;
      // 59 of 60 kept is 983 per mille, rounded down, and so 98.3.
      channel["kept_per_cent"] = scaled(perMille(f.kept, f.notes), 10);
      channel["moved"] = f.moved;
      channel["heard_cut_short"] = f.cutShort;
      channel["lost"] = f.lost;
    }
    if (page != nullptr) channel["letters"] = macroLetters(c.macroBits);
    channels.push_back(std::move(channel));
  }
  json["channels"] = std::move(channels);
  if (report.heard && !report.unheard.empty()) json["unheard"] = report.unheard;
  if (page != nullptr) {
    json["end_time"] = report.endTime;
    json["notes_listed"] = page->notesListed;
    if (page->unrendered) json["unrendered"] = *page->unrendered;
  }
  return json;
}

std::string reportRecord(std::string_view path, std::string_view output, RecordStatus status, std::string_view reason,
                         const ConversionReport* report, const RecordSource* source) {
  Json json;
  json["path"] = path;
  json["output"] = output;
  json["status"] = statusName(status);
  // A refusal carries the key even when the reason is empty; other records only when there is one.
  if (status == RecordStatus::kRefused || !reason.empty()) json["reason"] = reason;
  if (source != nullptr) {
    json["options"] = source->options;
    json["input_size"] = source->inputSize;
    json["input_modified_ns"] = source->inputModifiedNs;
  }
  if (report != nullptr) json.update(reportJson(*report));
  // An indent of -1 keeps the record on one line. The default error handler would throw at a path
  // that is not UTF-8; replace lets the record be written.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace midimacro
