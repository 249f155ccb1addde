/*
 * Builds a fixed list of small MIDI files in memory, each paired with a name. A TrackBuilder chain
 * writes one track's events in order, smfFile wraps the tracks into a file's bytes, and the pairs
 * go back to the caller in a vector. Event times are deltas in ticks from the event before, so
 * adding, removing or moving a call in a chain shifts what follows it.
 */
#include "fuzz/seed_songs.h"

#include "tests/support/midi_builder.h"

namespace midimacro::fuzz {

using test::smfFile;
using test::TrackBuilder;

std::vector<Seed> seedSongs() {
  std::vector<Seed> seeds;
  // One note at a time: 64 sounds from tick 0 to 480, 67 from 480 to 720, and after a rest 50 from
  // 960 to 3360.
  seeds.push_back({"melody", smfFile({TrackBuilder()
                                          .tempo(0, 500000)
                                          .program(0, 0, 80)
                                          .noteOn(0, 0, 64, 100)
                                          .noteOff(480, 0, 64)
                                          .noteOn(0, 0, 67, 90)
                                          .noteOff(240, 0, 67)
                                          .noteOn(240, 0, 50, 70)
                                          .noteOff(2400, 0, 50)
                                          .endOfTrack()})});
  // The first note-off carries the whole 1920 ticks and the other two a delta of 0, so the three
  // notes start and end together.
  seeds.push_back({"chords", smfFile({TrackBuilder()
                                          .noteOn(0, 1, 60, 100)
                                          .noteOn(0, 1, 64, 100)
                                          .noteOn(0, 1, 67, 100)
                                          .noteOff(1920, 1, 60)
                                          .noteOff(0, 1, 64)
                                          .noteOff(0, 1, 67)
                                          .endOfTrack()})});
  // Controllers 101 and 100 must come before 6: they select the bend range, which 6 then sets to 2
  // semitones. With that range a bend of 4096 is one semitone up and -8192 two down, both while
  // the note sounds.
  seeds.push_back({"controllers", smfFile({TrackBuilder()
                                               .control(0, 2, 7, 100)
                                               .control(0, 2, 11, 90)
                                               .control(0, 2, 10, 20)
                                               .control(0, 2, 101, 0)
                                               .control(0, 2, 100, 0)
                                               .control(0, 2, 6, 2)
                                               .noteOn(0, 2, 60, 100)
                                               .pitchBend(120, 2, 4096)
                                               .pitchBend(120, 2, -8192)
                                               .control(0, 2, 56, 0)
                                               .noteOff(240, 2, 60)
                                               .endOfTrack()})});
  // The pedal goes down at tick 0 and up at 960, after the note-offs at 240 and 480. Sustained,
  // both notes last until 960 and overlap from 240; without the pedal they only meet.
  seeds.push_back({"hold_pedal", smfFile({TrackBuilder()
                                              .noteOn(0, 3, 60, 100)
                                              .control(0, 3, 64, 127)
                                              .noteOff(240, 3, 60)
                                              .noteOn(0, 3, 62, 100)
                                              .noteOff(240, 3, 62)
                                              .control(480, 3, 64, 0)
                                              .endOfTrack()})});
  // Controller 55 changes between notes that are still held: the third note starts while two sound
  // under a value of 2. Just note 60 gets a note-off, so the other four are still held when the
  // track ends.
  seeds.push_back({"voice_count", smfFile({TrackBuilder()
                                               .control(0, 4, 55, 2)
                                               .noteOn(0, 4, 60, 100)
                                               .noteOn(0, 4, 64, 100)
                                               .noteOn(120, 4, 67, 100)
                                               .control(0, 4, 55, 26)
                                               .noteOn(120, 4, 72, 100)
                                               .control(0, 4, 55, 1)
                                               .noteOn(120, 4, 76, 100)
                                               .noteOff(480, 4, 60)
                                               .endOfTrack()})});
  // The first track has tempos alone, 150 and then 75 beats per minute; the second change, at tick
  // 1920, falls after the last note has ended at 1207.
  seeds.push_back({"two_tracks", smfFile({TrackBuilder().tempo(0, 400000).tempo(1920, 800000).endOfTrack(),
                                          TrackBuilder()
                                              .noteOn(100, 9, 36, 127)
                                              .noteOff(100, 9, 36)
                                              .noteOn(1000, 15, 100, 1)
                                              .noteOff(7, 15, 100)
                                              .endOfTrack()},
                                         96)});
  // Running status, a note-on of velocity 0 as note-off, a system-exclusive
  // message, a text meta event and pressure messages.
  seeds.push_back({"running_status", smfFile({TrackBuilder()
                                                  .raw({0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7})
                                                  .meta(0, 0x01, {'h', 'i'})
                                                  .raw({0x00, 0x95, 0x3C, 0x40, 0x60, 0x3E, 0x40})
                                                  .raw({0x60, 0x3C, 0x00, 0x00, 0x3E, 0x00})
                                                  .raw({0x00, 0xA5, 0x3C, 0x10, 0x00, 0xD5, 0x20})
                                                  .endOfTrack()},
                                             480, 0)});
  // 0xFFFFFFF is the largest delta that a MIDI file can store, so the note lasts twice that,
  // 536870910 ticks.
  seeds.push_back(
      {"far_event",
       smfFile(
           {TrackBuilder().noteOn(0, 0, 60, 100).control(0xFFFFFFF, 0, 7, 64).noteOff(0xFFFFFFF, 0, 60).endOfTrack()},
           1)});
  return seeds;
}

}  // namespace midimacro::fuzz
