/*
 * Runs a conversion into an in-memory sink and returns its text without the last character, or
 * passes on the converter's error.
 */
#include "tests/support/conversion.h"

#include <utility>

#include "core/convert.h"
#include "mml/text_out.h"

namespace midimacro::test {

Expected<std::string> documentOf(Bytes midi, const RunOptions& options) {
  StringSink sink;
  const auto converted = convert(midi, options, Wanted{.document = &sink});
  if (!converted) return Failure{converted.error()};
  sink.text.pop_back();
  return std::move(sink.text);
}

}  // namespace midimacro::test
