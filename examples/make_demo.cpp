// Writes examples/demo.mid: four bars of our own for `make demo` — a tempo, a
// lead with a program change and a note tied over a bar line, and a chord
// channel that needs three voices.

#include <cstdio>
#include <vector>

#include "tests/support/midi_builder.h"

using midimacro::test::TrackBuilder;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s output.mid\n", argv[0]);
    return 2;
  }
  constexpr int q = 96;  // the file's division: ticks per quarter note

  TrackBuilder conductor;
  conductor.tempo(0, 454545).endOfTrack(16 * q);  // 132 beats per minute

  TrackBuilder lead;  // channel 1
  lead.program(0, 0, 80);
  struct Note {
    int pitch;
    int length;
    int velocity;
  };
  const std::vector<Note> melody = {
      {76, q, 100},    {79, q, 90}, {81, 2 * q, 110},  // bar 1: E G A
      {79, q, 90},     {76, q, 90}, {74, 3 * q, 100},  // bar 2: G E D..., tied into bar 3
      {72, q, 80},     {74, q, 90}, {76, q, 100},      // bar 3: (D) C D E
      {72, 4 * q, 96},                                 // bar 4: C
  };
  lead.noteOn(0, 0, melody[0].pitch, melody[0].velocity);
  for (std::size_t i = 0; i < melody.size(); ++i) {
    lead.noteOff(static_cast<std::uint32_t>(melody[i].length), 0, melody[i].pitch);
    if (i + 1 < melody.size()) lead.noteOn(0, 0, melody[i + 1].pitch, melody[i + 1].velocity);
  }
  lead.endOfTrack();

  TrackBuilder chords;  // channel 2: one triad a bar
  chords.program(0, 1, 4);
  const int triads[4][3] = {{60, 64, 67}, {57, 60, 65}, {59, 62, 67}, {55, 60, 64}};
  for (const auto& triad : triads) {
    for (const int pitch : triad) chords.noteOn(0, 1, pitch, 70);
    chords.noteOff(4 * q, 1, triad[0]).noteOff(0, 1, triad[1]).noteOff(0, 1, triad[2]);
  }
  chords.endOfTrack();

  const auto bytes = midimacro::test::smfFile({conductor, lead, chords}, q, 1);
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
