#include "core/convert.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "midi/smf_reader.h"
#include "mml/document.h"
#include "render/fidelity.h"
#include "render/renderer.h"
#include "split/quantize.h"
#include "split/splitter.h"

namespace midimacro {
namespace {

// The last sink on the document's way: hands the caller its first bytes (up
// to the cap) and counts them all, so that hearing and rendering, ahead of
// it, take the whole document whatever the cap.
class KeptSink final : public TextSink {
 public:
  KeptSink(TextSink* next, std::optional<std::uint64_t> cap) : next_(next), cap_(cap) {}

  [[nodiscard]] Status write(std::string_view bytes) override {
    const std::uint64_t room = cap_ ? *cap_ - std::min(*cap_, total_) : bytes.size();
    total_ += bytes.size();
    if (next_ == nullptr || room == 0) return Done{};
    return next_->write(bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(room, bytes.size()))));
  }
  [[nodiscard]] std::uint64_t total() const { return total_; }

 private:
  TextSink* next_;
  std::optional<std::uint64_t> cap_;
  std::uint64_t total_ = 0;
};

std::uint64_t notesOf(const ConversionReport& report) {
  std::uint64_t notes = 0;
  for (const ChannelReport& channel : report.channels) notes += channel.notes;
  return notes;
}

Expected<Conversion> convertFile(Bytes midi, std::vector<std::uint8_t>* givenUp, const RunOptions& options,
                                 const Wanted& wanted) {
  auto read = readSong(midi);
  if (givenUp != nullptr) std::vector<std::uint8_t>().swap(*givenUp);
  if (!read) return read.failure();
  Song song = std::move(read).value();

  // The document's way out, from the writer on: heard, rendered, kept.
  KeptSink kept(wanted.document, wanted.documentCap);
  std::optional<RenderingSink> rendering;
  if (wanted.render) rendering.emplace(kept);
  TextSink& afterHearing = rendering ? static_cast<TextSink&>(*rendering) : kept;
  std::optional<ListeningSink> listening;
  if (wanted.hear) {
    listening.emplace(afterHearing);
    listening->expect(song, hearingOptionsOf(options));  // as a player plays them, before any rounding
  }
  TextSink& way = listening ? static_cast<TextSink&>(*listening) : afterHearing;

  const GridFigures grid = gridFiguresOf(song);  // the song's own starts, before any rounding
  const std::optional<SmpteDivision> smpte = song.smpte;
  std::vector<AskedTempo> inexactTempos = std::move(song.inexactTempos);
  std::array<std::uint32_t, kMidiChannels> lengthened{};
  std::vector<std::uint32_t> movedNoteOffs;
  if (options.enableQuantize) {
    QuantizedSong quantized = quantize(song, static_cast<std::uint32_t>(options.quantizeStep));
    song = std::move(quantized.song);  // only one copy of the events at a time
    lengthened = quantized.lengthened;
    movedNoteOffs = std::move(quantized.movedNoteOffs);
  }
  const SplitSong split = splitConsuming(std::move(song), splitOptionsOf(options), movedNoteOffs);

  Conversion conversion;
  conversion.report = reportConversion(split, lengthened, smpte, std::move(inexactTempos));
  conversion.report.grid = grid;
  if (wanted.document != nullptr || listening || rendering) {
    TextOut out(way);
    writeDocument(split, writerOptionsOf(options), out);
    out.put('\n');      // one line end after the document's own last one
    (void)out.flush();  // a sink that refused bytes keeps why, for its owner to tell
    conversion.documentBytes = kept.total();
  }
  if (listening) addHearing(conversion.report, listening->finish());
  if (rendering) conversion.rendered = rendering->finish();
  if (wanted.noteSpansUpTo && notesOf(conversion.report) <= *wanted.noteSpansUpTo) {
    conversion.noteSpans = noteSpansOf(split);
  }
  return conversion;
}

}  // namespace

Expected<Conversion> convert(Bytes midi, const RunOptions& options, const Wanted& wanted) {
  return convertFile(midi, nullptr, options, wanted);
}

Expected<Conversion> convert(std::vector<std::uint8_t>&& midi, const RunOptions& options, const Wanted& wanted) {
  return convertFile(midi, &midi, options, wanted);
}

}  // namespace midimacro
