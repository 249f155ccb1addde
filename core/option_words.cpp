/*
 * Moves conversion options between three forms: a caller's value, the fields of RunOptions and
 * command-line words, with the rows of kOptionTable deciding each case. setOption checks a value
 * before it writes anything, so a refused one leaves the options as they were. optionValue reads
 * the fields back, and optionWords runs it over the table to spell what was set.
 */
#include <algorithm>
#include <initializer_list>
#include <string>

#include "base/fill.h"
#include "core/option_table.h"

namespace midimacro {

const OptionSpec* conversionOptionNamed(std::string_view keyword) {
  const auto found = std::find_if(kOptionTable.begin(), kOptionTable.end(), [keyword](const OptionSpec& spec) {
    // Rows without a keyword are passed over first, so an empty keyword finds nothing.
    return spec.conversionOption() && spec.keyword == keyword;
  });
  return found == kOptionTable.end() ? nullptr : &*found;
}

namespace {

Failure refusal(const OptionSpec& spec, std::string_view words, std::initializer_list<std::string_view> values) {
  // The command line never gives a value of the other kind; its line is the range's.
  return Failure{spec.isCount() ? spec.rangeLine : std::string_view(),
                 Reason{.words = filled(words, values), .field = std::string(spec.keyword)}};
}

}  // namespace

Status setOption(RunOptions& options, const OptionSpec& spec, const OptionValue& value) {
  if (!spec.isCount()) {
    // get_if gives null when the value holds a count; a row with no field to set is refused too,
    // even for a bool.
    if (const bool* on = std::get_if<bool>(&value); on != nullptr && spec.flag != nullptr) {
      options.*spec.flag = *on;
      return Done{};
    }
    return refusal(spec, messages::kOptionFlagWords, {spec.keyword});
  }
  const auto* count = std::get_if<std::optional<long long>>(&value);
  if (count == nullptr) return refusal(spec, messages::kOptionCountWords, {spec.keyword});
  // No count skips the bounds and goes on to restore the default below.
  if (*count && (**count < spec.minimum || **count > spec.maximum)) {
    return refusal(spec, messages::kOptionRangeWords,
                   {spec.keyword, std::to_string(spec.minimum), std::to_string(spec.maximum)});
  }
  if (spec.action == OptionAction::kQuantize) {
    options.enableQuantize = count->has_value();
    options.quantizeStep = *count ? quantizeStepFor(**count) : RunOptions{}.quantizeStep;
  } else {
    options.initialVoiceCount = *count ? static_cast<std::int32_t>(**count) : RunOptions{}.initialVoiceCount;
  }
  return Done{};
}

OptionValue optionValue(const RunOptions& options, const OptionSpec& spec) {
  switch (spec.action) {
    case OptionAction::kQuantize:
      if (!options.enableQuantize) return std::optional<long long>();
      // The coarsest n of the grid: -q 191 and -q 192 make the same one.
      return std::optional<long long>(kBarTicks / static_cast<std::uint32_t>(options.quantizeStep));
    case OptionAction::kVoices:
      // A count equal to the default reads back as none, even if the caller gave it.
      if (options.initialVoiceCount == RunOptions{}.initialVoiceCount) return std::optional<long long>();
      return std::optional<long long>(options.initialVoiceCount);
    default: return spec.flag != nullptr && options.*spec.flag;
  }
}

std::string optionWords(const RunOptions& options) {
  std::string words;
  for (const OptionSpec& spec : kOptionTable) {
    if (!spec.conversionOption()) continue;
    const OptionValue value = optionValue(options, spec);
    std::string argument;
    // A count is left out when none; a flag is spelled only when its state equals the row's
    // flagValue, so hold=false gives -h and velocity=true gives -v.
    if (const auto* count = std::get_if<std::optional<long long>>(&value)) {
      if (!*count) continue;
      argument = ' ' + std::to_string(**count);
    } else if (std::get<bool>(value) != spec.flagValue) {
      continue;
    }
    if (!words.empty()) words += ' ';
    // The letter wins over the long name.
    words += spec.letter != '\0' ? std::string{'-', spec.letter} : "--" + std::string(spec.longName);
    words += argument;
  }
  return words;
}

}  // namespace midimacro
