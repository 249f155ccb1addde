#pragma once

#include <array>
#include <string_view>

#include "mml/bar_writer.h"
#include "mml/text_out.h"
#include "split/converter.h"

namespace midimacro {

inline constexpr std::size_t kWriterStateSlots = 32;

inline constexpr std::array<std::string_view, kMaxVoices> kMacroLetters = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};

// Runs the conversion pass over the attached song, then writes the whole MML
// document: the directive line, and per channel with notes a header, its
// sub-tracks' bar lines interleaved bar by bar, and the line that plays them.
// Stops early once the stream has failed, since nothing more can arrive.
void writeMml(Converter& converter, TextOut& out);

// The writing half of writeMml, for a converter whose pass has already run.
void writeDocument(const Converter& converter, TextOut& out);

}  // namespace midimacro
