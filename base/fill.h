#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace midimacro {

// The message template with each "{}" replaced by the next of the values, in
// order; a template keeps its words in one place, whatever the numbers.
[[nodiscard]] inline std::string filled(std::string_view form, std::initializer_list<std::string_view> values) {
  std::string text;
  auto value = values.begin();
  for (std::size_t at = form.find("{}"); at != std::string_view::npos && value != values.end(); at = form.find("{}")) {
    text.append(form.substr(0, at)).append(*value++);
    form.remove_prefix(at + 2);
  }
  return text.append(form);
}

}  // namespace midimacro
