#pragma once

// Renders an MML document back to a Standard MIDI File: what the MML plays,
// for any MIDI player, laid out so that converting the file again gives the
// same document wherever the file's form allows it.
//
// Format 1 at 480 ticks per quarter note, one track per macro that its play
// line names (channel block by channel block, macros in letter order), each
// on the MIDI channel of its block; a macro left out of the play line is not
// rendered at all.  What the document repeats in every macro of a channel
// (program, volume as controller 7, pan as controller 10, bends) or of the
// song (tempo, the loop point as controller 56 with a marker) is rendered
// once; a command that reached only the first macros of a channel is framed
// by controller 55, so that it reaches them again and no others.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "mml/text_out.h"

namespace midimacro {

class MmlReader;

inline constexpr std::uint8_t kUnvoicedVelocity = 100;  // a note with no "v" before it

// Fed the document in pieces, as it comes from a file or a pipe; keeps what
// the document plays, never its text.
class MmlRenderer {
 public:
  MmlRenderer();
  MmlRenderer(const MmlRenderer&) = delete;
  MmlRenderer& operator=(const MmlRenderer&) = delete;
  ~MmlRenderer();

  // A refusal names the line and column; after one, the renderer is not fed again.
  [[nodiscard]] Status feed(std::string_view text);
  // The file's bytes, once the whole document has been fed.
  [[nodiscard]] Expected<std::vector<std::uint8_t>> finish();

 private:
  class Collector;
  std::unique_ptr<Collector> song_;
  std::unique_ptr<MmlReader> reader_;
};

// Renders a document on its way out: every byte goes on to the next sink
// unchanged, and is fed to a renderer as it passes, so that one conversion
// gives both the text and what it plays without the text being kept.
class RenderingSink final : public TextSink {
 public:
  explicit RenderingSink(TextSink& next) : next_(next) {}

  [[nodiscard]] Status write(std::string_view bytes) override;

  // After the last byte: the file, or why the document could not be rendered.
  [[nodiscard]] Expected<std::vector<std::uint8_t>> finish();

 private:
  TextSink& next_;
  MmlRenderer renderer_;
  Status read_ = Done{};  // the renderer's refusal, once it has refused
};

// A whole document at once.
[[nodiscard]] Expected<std::vector<std::uint8_t>> renderMml(std::string_view document);

// The pitch-bend value (-8192 to 8191) nearest the centre among those that the
// converter scales to k under the bend range; the nearest it reaches when none does.
[[nodiscard]] std::int16_t bendValueFor(std::uint8_t bendRange, std::int32_t k);

// Microseconds per quarter note that the converter reads back as the tempo in
// beats per minute; the nearest when no 24-bit value reads back as it.
[[nodiscard]] std::uint32_t microsecondsFor(std::uint32_t tempo);

}  // namespace midimacro
