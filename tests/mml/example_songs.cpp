/*
 * Chains delta-timed messages into one fixed melody, with an optional second voice, and wraps the
 * two-voice form in a file.
 */
#include "tests/mml/example_songs.h"

namespace midimacro::test {

TrackBuilder workedExampleTrack(bool withSecondVoice) {
  TrackBuilder track;
  track.program(0, 0, 5)
      .tempo(0, 500000)
      .noteOn(0, 0, 60, 100)
      .noteOff(480, 0, 60)
      .noteOn(0, 0, 72, 80)
      .pitchBend(240, 0, 531)  // 531 / 10.6 = 50
      .noteOff(240, 0, 72)
      .noteOn(0, 0, 55, 100);
  // Delta 0 here and at the matching note-off keeps the later notes at the same times with or
  // without this voice.
  if (withSecondVoice) track.noteOn(0, 0, 64, 100);
  track.noteOff(480, 0, 55);
  if (withSecondVoice) track.noteOff(0, 0, 64);
  track.noteOn(960, 0, 62, 100).noteOff(600, 0, 62).noteOn(360, 0, 65, 100).noteOff(960, 0, 65).endOfTrack();
  return track;
}

ByteVector twoVoiceExample() { return smfFile({workedExampleTrack(true)}, 480, 0); }

}  // namespace midimacro::test
