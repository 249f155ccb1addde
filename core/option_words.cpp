#include <string>

#include "core/option_table.h"

namespace midimacro {

std::string optionWords(const RunOptions& options) {
  std::string words;
  const auto add = [&](const OptionSpec& spec, const std::string& value) {
    if (!words.empty()) words += ' ';
    words += spec.letter != '\0' ? std::string{'-', spec.letter} : "--" + std::string(spec.longName);
    if (!value.empty()) words += ' ' + value;
  };
  for (const OptionSpec& spec : kOptionTable) {
    switch (spec.action) {
      case OptionAction::kSetFlag:
        if (options.*spec.flag == spec.flagValue) add(spec, "");
        break;
      case OptionAction::kQuantize:
        if (options.enableQuantize)
          add(spec, std::to_string(kBarTicks / static_cast<std::uint32_t>(options.quantizeStep)));
        break;
      case OptionAction::kVoices:
        if (options.initialVoiceCount != kMaxVoices) add(spec, std::to_string(options.initialVoiceCount));
        break;
      default: break;
    }
  }
  return words;
}

}  // namespace midimacro
