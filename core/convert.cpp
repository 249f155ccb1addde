#include "core/convert.h"

#include <utility>

#include "midi/smf_reader.h"
#include "mml/document.h"
#include "split/quantize.h"
#include "split/splitter.h"

namespace midimacro {

Conversion splitSong(Song song, const RunOptions& options) {
  const std::optional<SmpteDivision> smpte = song.smpte;
  std::array<std::uint32_t, kMidiChannels> lengthened{};
  std::vector<std::uint32_t> movedNoteOffs;
  if (options.enableQuantize) {
    QuantizedSong quantized = quantize(song, static_cast<std::uint32_t>(options.quantizeStep));
    song = std::move(quantized.song);  // only one copy of the events at a time
    lengthened = quantized.lengthened;
    movedNoteOffs = std::move(quantized.movedNoteOffs);
  }
  SplitSong split = midimacro::split(std::move(song), splitOptionsOf(options), movedNoteOffs);
  ConversionReport report = reportConversion(split, lengthened, smpte);
  return Conversion{std::move(split), std::move(report)};
}

ConversionReport convertSong(Song song, const RunOptions& options, TextOut& out, ListeningSink* listener) {
  if (listener != nullptr) listener->expect(song, hearingOptionsOf(options));
  Conversion conversion = splitSong(std::move(song), options);
  writeDocument(conversion.split, writerOptionsOf(options), out);
  return std::move(conversion.report);
}

Expected<ConversionReport> convertMidi(Bytes midi, const RunOptions& options, TextOut& out, ListeningSink* listener) {
  auto song = readSong(midi);
  if (!song) return Failure{song.error()};
  return convertSong(std::move(song).value(), options, out, listener);
}

Expected<std::string> convertMidiToText(Bytes midi, const RunOptions& options) {
  StringSink sink;
  TextOut out(sink);
  const auto converted = convertMidi(midi, options, out);
  if (!converted) return Failure{converted.error()};
  (void)out.flush();  // a string sink never fails
  return std::move(sink.text);
}

}  // namespace midimacro
