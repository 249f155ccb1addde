#pragma once

// The document of a conversion as the writer writes it, for tests that look at
// the text itself rather than at what the program prints.

#include <string>

#include "base/expected.h"
#include "core/run_options.h"
#include "midi/byte_reader.h"

namespace midimacro::test {

// The document without the one line end the program prints after it.
[[nodiscard]] Expected<std::string> documentOf(Bytes midi, const RunOptions& options);

}  // namespace midimacro::test
