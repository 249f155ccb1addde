#include "fuzz/mml_fuzz_entry.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/convert.h"
#include "render/renderer.h"
#include "tests/mml/mml_reader.h"
#include "tests/render/round_trip_checks.h"

namespace midimacro::fuzz {
namespace {

constexpr std::string_view kRefusalStart = "MML line ";
constexpr std::string_view kRefusalColumn = ", column ";

// Keeps the document up to the cap and refuses the rest.
class KeptText final : public TextSink {
 public:
  [[nodiscard]] Status write(std::string_view bytes) override {
    over = over || bytes.size() > kMmlOutputCap - text.size();
    if (over) return Failure{"past the MML fuzz target's output cap"};
    text.append(bytes);
    return Done{};
  }
  std::string text;
  bool over = false;
};

void check(bool holds, const char* rule, const std::string& detail = {}) {
  if (holds) return;
  std::fprintf(stderr, "MML fuzz rule broken: %s%s%s\n", rule, detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

// The renderer fed in pieces of one to seven bytes, in turn.
Expected<std::vector<std::uint8_t>> renderInPieces(std::string_view text) {
  MmlRenderer renderer;
  std::size_t size = 1;
  for (std::size_t at = 0; at < text.size(); at += size, size = size % 7 + 1) {
    if (Status fed = renderer.feed(text.substr(at, size)); !fed) return Failure{fed.error()};
  }
  return renderer.finish();
}

}  // namespace

MmlFuzzOutcome runMmlFuzzInput(Bytes data) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  MmlFuzzOutcome outcome;
  const auto whole = renderMml(text);
  const auto pieces = renderInPieces(text);
  check(whole.ok() == pieces.ok(), "pieces are rendered or refused as the whole text is");
  if (!whole) {
    const std::string& refusal = whole.error();
    check(pieces.error() == refusal, "pieces are refused with the whole text's line", pieces.error());
    check(refusal.starts_with(kRefusalStart) && refusal.find(kRefusalColumn) != std::string::npos &&
              refusal.find('\n') == std::string::npos,
          "a refusal is one line that names a line and a column", refusal);
    return outcome;
  }
  check(pieces.value() == whole.value(), "pieces render the whole text's file");
  outcome.rendered = true;

  const test::ReadResult document = test::readMmlDocument(text);
  check(document.ok(), "a document the renderer takes reads back", document.error);
  check(test::renderedPlaysDocument(whole.value(), document.document).empty(), "every track plays its macro",
        test::renderedPlaysDocument(whole.value(), document.document));

  // Converted again so as to write all that the file can show: velocities,
  // bends, volume and pan, and the octave signs the document used.  A velocity
  // that the text leaves out can tie two strikes of a pitch into one note.
  const RunOptions showEverything{.enableVelocity = true,
                                  .enableLevelChange = true,
                                  .enablePitchBend = true,
                                  .enablePanpot = true,
                                  .reverseOctaveShift = document.document.reversedOctaves};
  KeptText again;
  const auto convertedAgain = convert(whole.value(), showEverything, Wanted{.document = &again});
  check(convertedAgain.ok(), "the rendered file reads as a song");
  if (again.over) return outcome;  // only the cap refuses, and then nothing is compared
  // The writer's own text, without the line end that comes after it.
  const test::ReadResult converted = test::readMmlDocument(again.text.substr(0, again.text.size() - 1));
  check(converted.ok(), "the rendered file's document reads back", converted.error);
  test::ChannelCount channels;
  const std::string notes = test::sameNotes(document.document, converted.document, channels);
  check(notes.empty(), "converted again, the rendered file plays the document's notes", notes);
  outcome.convertedBack = true;
  return outcome;
}

}  // namespace midimacro::fuzz
