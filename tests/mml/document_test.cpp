#include "mml/document.h"

#include <gtest/gtest.h>

#include "app/convert.h"
#include "tests/support/midi_builder.h"

namespace midimacro {
namespace {

using test::TrackBuilder;

// Two voices of channel 1: the first carries the melody, the second one note
// of the chord at 960.
test::ByteVector twoVoiceExample() {
  TrackBuilder track;
  track.program(0, 0, 5)
      .tempo(0, 500000)
      .noteOn(0, 0, 60, 100)
      .noteOff(480, 0, 60)
      .noteOn(0, 0, 72, 80)
      .pitchBend(240, 0, 531)  // 531 / 10.6 = 50
      .noteOff(240, 0, 72)
      .noteOn(0, 0, 55, 100)
      .noteOn(0, 0, 64, 100)
      .noteOff(480, 0, 55)
      .noteOff(0, 0, 64)
      .noteOn(960, 0, 62, 100)
      .noteOff(600, 0, 62)
      .noteOn(360, 0, 65, 100)
      .noteOff(960, 0, 65)
      .endOfTrack();
  return test::smfFile({track}, 480, 0);
}

TEST(WriteMml, TwoVoiceDocument) {
  RunOptions options;
  options.enablePitchBend = true;
  const auto text = convertMidiToText(twoVoiceExample(), options);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text.value(),
            "#MACRO{dynamic};#REV;\n"
            "//=== Channel 1 =====================\n"
            "#A= q8%6@5t120o5c4>c8&k50c8o4g4r4;\n"
            "#B= q8%6@5t120r4.k50r8o5e4r4;\n"
            "#A+= r4>d4^16r8.f4&;\n"
            "#B+= r1;\n"
            "#A+= f4;\n"
            "#B+= r4;\n"
            "A;B;\n");
}

}  // namespace
}  // namespace midimacro
