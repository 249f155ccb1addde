/*
 * Chains the reader, the converter and the MML writer into one call, in that order, with the
 * report drawn from the converter last.
 */
#include "app/convert.h"

#include <utility>

#include "midi/smf_reader.h"
#include "mml/document.h"
#include "split/converter.h"

namespace midimacro {

Expected<ConversionReport> convertMidi(Bytes midi, const RunOptions& options, TextOut& out) {
  SmfReader reader;
  auto song = reader.readSong(midi, kResolution);
  if (!song) return Failure{song.error()};
  Converter converter(options);
  attachSong(converter, song.value());
  writeMml(converter, out);
  return reportConversion(converter);
}

Expected<std::string> convertMidiToText(Bytes midi, const RunOptions& options) {
  StringSink sink;
  TextOut out(sink);
  const auto converted = convertMidi(midi, options, out);
  if (!converted) return Failure{converted.error()};
  (void)out.flush();  // a string sink never fails
  // The text is a member of a local, so without the move it would be copied.
  return std::move(sink.text);
}

}  // namespace midimacro
