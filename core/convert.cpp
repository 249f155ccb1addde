#include "core/convert.h"

#include <utility>

#include "core/overlapped_split.h"
#include "core/shared_writing.h"
#include "midi/smf_reader.h"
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

Expected<Conversion> readAndSplit(Bytes midi, const RunOptions& options, const std::function<void()>& readDone,
                                  std::size_t overlapFrom) {
  if (midi.size() >= overlapFrom && !options.enableQuantize && cpusAvailable() >= 2) {
    auto overlapped = readWhileSplitting(midi, splitOptionsOf(options), readDone);
    if (!overlapped) return Failure{overlapped.error()};
    OverlappedSplit& done = overlapped.value();
    ConversionReport report = reportConversion(done.split, {}, done.smpte);
    return Conversion{std::move(done.split), std::move(report)};
  }
  auto song = readSong(midi);
  if (readDone) readDone();
  if (!song) return Failure{song.error()};
  return splitSong(std::move(song).value(), options);
}

ConversionReport convertSong(Song song, const RunOptions& options, TextOut& out, ListeningSink* listener) {
  if (listener != nullptr) listener->expect(song, hearingOptionsOf(options));
  Conversion conversion = splitSong(std::move(song), options);
  writeDocumentSharing(conversion.split, writerOptionsOf(options), out);
  return std::move(conversion.report);
}

Expected<ConversionReport> convertMidi(Bytes midi, const RunOptions& options, TextOut& out, ListeningSink* listener) {
  if (listener != nullptr) {
    auto song = readSong(midi);
    if (!song) return Failure{song.error()};
    return convertSong(std::move(song).value(), options, out, listener);
  }
  auto conversion = readAndSplit(midi, options);
  if (!conversion) return Failure{conversion.error()};
  writeDocumentSharing(conversion.value().split, writerOptionsOf(options), out);
  return std::move(conversion.value().report);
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
