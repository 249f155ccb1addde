#include "app/convert.h"

#include <utility>

#include "midi/smf_reader.h"
#include "mml/document.h"
#include "split/converter.h"

namespace midimacro {

Status convertMidi(Bytes midi, const RunOptions& options, TextOut& out) {
  SmfReader reader;
  auto song = reader.readSong(midi, kResolution);
  if (!song) return Failure{song.error()};
  Converter converter(options);
  attachSong(converter, song.value());
  writeMml(converter, out);
  return Done{};
}

Expected<std::string> convertMidiToText(Bytes midi, const RunOptions& options) {
  StringSink sink;
  TextOut out(sink);
  const Status status = convertMidi(midi, options, out);
  if (!status) return Failure{status.error()};
  (void)out.flush();  // a string sink never fails
  return std::move(sink.text);
}

}  // namespace midimacro
