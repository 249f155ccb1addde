#pragma once

// The figures of a conversion as JSON, for scripts: the one place that names
// the fields, so that every caller that hands a report to a program (the
// command line's --report=json, its JSON Lines) gives the same ones.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/report.h"

namespace midimacro {

// The figures of --report as an object, snake_case: bars, tempo (events,
// and the channel that carries them when one does), grid (the notes each -q
// grid moves, and the one that fits or null), tempo_roundings, smpte
// when the file counts frames, channels, and, when the document could not
// be heard back, unheard.  A channel's heard figures are there only once
// the document was heard.
// What a page shows of the song beside the figures, added to them when asked
// for: end_time (in ticks of 480 per quarter note), notes_listed, unrendered
// (when a render was asked for: why it failed, empty when it did not), and
// each channel's macro letters.
struct PageFields {
  bool notesListed = false;
  std::optional<std::string_view> unrendered;
};

[[nodiscard]] nlohmann::ordered_json reportJson(const ConversionReport& report, const PageFields* page = nullptr);

enum class RecordStatus { kConverted, kRefused, kSkipped };

// What an output was made from, which a later run compares to tell whether
// it is still up to date: the conversion options (as optionWords spells
// them) and the input's size and modification time.
struct RecordSource {
  std::string_view options;
  std::uint64_t inputSize = 0;
  std::int64_t inputModifiedNs = 0;
};

// What became of one input, as one line of JSON (no line end): path,
// output, status, the reason when refused (or skipped for a reason), what
// the output was made from when given, and the figures when there are some.
// Names are bytes, not always UTF-8: bytes that make no UTF-8 character are
// written as U+FFFD (a sequence broken off, as one).
[[nodiscard]] std::string reportRecord(std::string_view path, std::string_view output, RecordStatus status,
                                       std::string_view reason, const ConversionReport* report,
                                       const RecordSource* source = nullptr);

}  // namespace midimacro
