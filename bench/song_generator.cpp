/*
 * Composes benchmark songs from seeded random numbers and returns them as MIDI file bytes with
 * their event count. generateSong lets one conductor and a set of track writers play the same bar
 * in turn until enough events exist, then hands their messages to writeSmf. The writers append
 * messages in the order that suits the part, not in time order, and rely on writeSmf to sort them.
 * generateFlood needs no random numbers: it repeats one kind of event under a held chord.
 */
#include "bench/song_generator.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "bench/smf_writer.h"
#include "tests/support/random.h"

namespace midimacro::bench {
namespace {

using test::Random;

enum class Part { kPad, kBass, kLead, kArpeggio, kDrums, kRandom };

// Indexed by track number and repeated after eight, so track 8 plays a pad again.
constexpr std::array<Part, 8> kBand = {Part::kPad, Part::kBass, Part::kLead,  Part::kArpeggio,
                                       Part::kPad, Part::kLead, Part::kDrums, Part::kArpeggio};

// Chord roots of the progression, one per bar, as semitones above C.
constexpr std::array<int, 8> kProgression = {0, 9, 5, 7, 0, 4, 2, 7};
constexpr std::array<int, 7> kMajorScale = {0, 2, 4, 5, 7, 9, 11};

// Plays one part on one channel, collecting messages at absolute ticks. Call setUp first, then
// playBar with bars counting up from 0, because the lead's position and the random part's pedal
// carry over from bar to bar. Each writer draws from its own random sequence, so adding, dropping
// or reordering a draw changes everything that follows in that track.
class TrackWriter {
 public:
  TrackWriter(Part part, int channel, std::uint64_t seed, bool bendHeavy)
      : part_(part), channel_(channel), random_(seed), bendHeavy_(bendHeavy && part != Part::kRandom) {}

  [[nodiscard]] const std::vector<Message>& messages() const { return messages_; }

  void setUp(bool loopMarker) {
    const int number = part_ == Part::kPad        ? random_.pick({48, 49, 89, 91})
                       : part_ == Part::kBass     ? random_.pick({33, 34, 38})
                       : part_ == Part::kLead     ? random_.pick({80, 81, 56, 65, 73})
                       : part_ == Part::kArpeggio ? random_.pick({4, 5, 46, 11})
                       : part_ == Part::kRandom   ? random_.between(0, 127)
                                                  : 0;
    program(0, number);
    // The converter's voice directive: the pad plays chords wider than this.
    // Random parts have none, as files from elsewhere do not.
    const int voices = part_ == Part::kPad                               ? 3
                       : part_ == Part::kBass                            ? 1
                       : part_ == Part::kDrums || part_ == Part::kRandom ? 0
                                                                         : 2;
    if (voices > 0) control(0, 55, voices);
    control(0, 101, 0);  // pitch-bend range: two semitones
    control(0, 100, 0);
    control(0, 6, 2);
    control(0, 7, random_.between(80, 110));
    control(0, 10, random_.between(24, 104));
    // The marker sits at the start of the second bar, tick 1920.
    if (loopMarker) control(kBar, 56, 0);
  }

  void playBar(std::uint32_t bar) {
    const std::uint32_t start = bar * kBar;
    const int root = kProgression[bar % kProgression.size()];
    switch (part_) {
      case Part::kPad: playPad(start, root); break;
      case Part::kBass: playBass(start, root); break;
      // The lead gets the end of the bar, not its start: it continues from cursor_.
      case Part::kLead: playLead(start + kBar, root); break;
      case Part::kArpeggio: playArpeggio(start, root, bar % 4 == 3); break;
      case Part::kDrums: playDrums(start, bar % 8 == 7); break;
      case Part::kRandom: playRandom(start); break;
    }
    // About one bar in fifty ends with a program change, on its last tick.
    if (random_.percent(2)) program(start + kBar - 1, random_.between(0, 95));
  }

 private:
  // Two-byte messages carry an unused data2 here; the file writer copies only the first size
  // bytes.
  void channelMessage(std::uint32_t tick, int status, int data1, int data2, std::uint8_t size) {
    messages_.push_back({tick, size, {byte(status | channel_), byte(data1), byte(data2), 0, 0, 0}});
  }
  void noteOn(std::uint32_t tick, int note, int velocity) { channelMessage(tick, 0x90, note, velocity, 3); }
  // Most keyboards send a note-on of velocity 0; some parts send real note-offs.
  void noteOff(std::uint32_t tick, int note) {
    // The random draw is reached only for random parts, so the other parts' sequences are not
    // disturbed by a release.
    if (part_ == Part::kPad || (part_ == Part::kRandom && random_.percent(50))) {
      channelMessage(tick, 0x80, note, 64, 3);
    } else {
      channelMessage(tick, 0x90, note, 0, 3);
    }
  }
  void control(std::uint32_t tick, int controller, int value) { channelMessage(tick, 0xB0, controller, value, 3); }
  void program(std::uint32_t tick, int number) { channelMessage(tick, 0xC0, number, 0, 2); }
  void bend(std::uint32_t tick, int value) {
    // Bends travel as 14 bits with the centre at 8192, low seven bits first: value 0 is sent as 0,
    // 64. The clamp keeps both data bytes below 128.
    const int raw = std::clamp(value, -8192, 8191) + 8192;
    channelMessage(tick, 0xE0, raw & 0x7F, raw >> 7, 3);
  }

  // A player is never exactly on the grid.
  std::uint32_t late(std::uint32_t tick, int most) {
    return tick + static_cast<std::uint32_t>(random_.between(0, most));
  }

  // A vibrato of bends every step ticks from `from` to `to`, back to the centre at the end.
  void vibrato(std::uint32_t from, std::uint32_t to, std::uint32_t step, int depth) {
    int phase = 0;
    // Depth 400 gives -400, -200, 0, 200, 400, 200, 0, -200 and starts again. The loop stops more
    // than one step short of the end, and a span too short for any step still gets the closing
    // centre bend.
    for (std::uint32_t t = from; t + step < to; t += step) {
      const int position = phase % 8;
      const int triangle = position < 4 ? position : 8 - position;  // 0 1 2 3 4 3 2 1
      bend(t, (triangle - 2) * depth / 2);
      ++phase;
    }
    bend(to, 0);
  }

  // A bend up to a note and back, as a guitarist or singer would slide.
  void slide(std::uint32_t from, std::uint32_t to) {
    // With the two-semitone range from setUp, this is a quarter of a semitone to a whole one.
    const int peak = random_.between(1024, 4096);
    const std::uint32_t step = 30;
    // Both halves must be longer than zero, as their lengths are divisors below. The lead slides
    // only on notes of 480 ticks or more, which leaves at least 413 here.
    const std::uint32_t middle = from + (to - from) / 2;
    for (std::uint32_t t = from; t < middle; t += step) {
      bend(t, peak * static_cast<int>(t - from) / static_cast<int>(middle - from));
    }
    for (std::uint32_t t = middle; t < to; t += step) {
      bend(t, peak * static_cast<int>(to - t) / static_cast<int>(to - middle));
    }
    bend(to, 0);
  }

  void playPad(std::uint32_t start, int root) {
    control(late(start, 3), 64, 127);
    for (const std::uint32_t half : {0U, kBar / 2}) {
      const std::uint32_t on = late(start + half, 6);
      // Counted from the half bar, not from the late note-on, so the first chord's keys are up by
      // tick 900, before the second chord at 960. The second is released by 1860, still under the
      // pedal that lifts at 1900.
      const std::uint32_t off = start + half + random_.between(820, 900);
      control(on, 11, random_.between(70, 127));
      const int width = random_.between(4, 5);
      const std::array<int, 5> shape = {0, 4, 7, 11, 12};
      const int base = 48 + root + random_.pick({0, 12});
      for (int i = 0; i < width; ++i) noteOn(on, base + shape[static_cast<std::size_t>(i)], random_.between(50, 90));
      if (bendHeavy_) vibrato(on + 20, off, 20, random_.between(200, 600));
      for (int i = 0; i < width; ++i) noteOff(off, base + shape[static_cast<std::size_t>(i)]);
    }
    control(start + kBar - 20, 64, 0);  // the pedal lets the chord go just before the next bar
  }

  void playBass(std::uint32_t start, int root) {
    for (std::uint32_t eighth = 0; eighth < 8; ++eighth) {
      if (random_.percent(15)) continue;
      // A note ends at most 4 + 225 = 229 ticks after its eighth begins, and eighths are 240
      // apart, so bass notes do not overlap.
      const std::uint32_t on = late(start + eighth * kQuarter / 2, 4);
      const std::uint32_t off = on + static_cast<std::uint32_t>(random_.between(150, 225));
      // Repeated entries make the root and its octave likelier than the fifth or the fourth below.
      const int note = 36 + root + random_.pick({0, 0, 7, 12, 12, -5});
      noteOn(on, note, random_.between(80, 120));
      if (bendHeavy_) vibrato(on + 20, off, 20, random_.between(100, 300));
      noteOff(off, note);
    }
  }

  // The lead runs on its own clock, so its notes often cross the bar line.
  void playLead(std::uint32_t until, int root) {
    // A note that starts before the bar line keeps its full length: 720 ticks from 1680 move the
    // cursor to 2400, and the next bar goes on from there with its own root.
    while (cursor_ < until) {
      const std::uint32_t length = random_.pick({120U, 240U, 240U, 360U, 480U, 160U, 160U, 160U, 720U, 960U, 80U});
      if (random_.percent(15)) {
        cursor_ += length;
        continue;
      }
      const std::uint32_t on = late(cursor_, 7);
      // The release falls 5 to 20 ticks before the next note's place. Even the shortest length,
      // 80, leaves 80 - 20 - 7 = 53 ticks of sound.
      const std::uint32_t off = cursor_ + length - static_cast<std::uint32_t>(random_.between(5, 20));
      const int degree = random_.between(0, 13);
      // Fourteen degrees span two octaves of a major scale built on the chord root: degree 9 is
      // scale step 2 an octave up, 4 + 12 = 16 semitones above it.
      const int note = 60 + root + kMajorScale[static_cast<std::size_t>(degree % 7)] + 12 * (degree / 7);
      if (random_.percent(30)) control(on, 11, random_.between(60, 127));
      noteOn(on, note, random_.between(60, 127));
      if (bendHeavy_) {
        vibrato(on + 20, off, 20, random_.between(300, 900));
      } else if (length >= 480 && random_.percent(40)) {
        slide(on + 40, off);
      }
      noteOff(off, note);
      cursor_ += length;
    }
  }

  void playArpeggio(std::uint32_t start, int root, bool triplets) {
    const std::array<int, 4> chord = {0, 4, 7, 12};
    // Triplets give 12 notes of 160 ticks in a bar, sixteenths 16 notes of 120.
    const std::uint32_t step = triplets ? kQuarter / 3 : kQuarter / 4;
    const std::uint32_t count = kBar / step;
    for (std::uint32_t i = 0; i < count; ++i) {
      // Every second group of four lies an octave higher: i = 5 takes chord tone 4 and adds 12.
      const int note = 60 + root + chord[i % chord.size()] + (i / 4 % 2 == 1 ? 12 : 0);
      const std::uint32_t on = start + i * step;
      noteOn(on, note, i % 4 == 0 ? 100 : 70);
      if (bendHeavy_) bend(on + step / 2, random_.between(-200, 200));
      noteOff(on + step - 20, note);
    }
  }

  void playDrums(std::uint32_t start, bool fill) {
    constexpr int kKick = 36, kSnare = 38, kHat = 42, kTom = 45;
    for (std::uint32_t eighth = 0; eighth < 8; ++eighth) {
      const std::uint32_t on = start + eighth * kQuarter / 2;
      // In a fill bar the last two eighths become six tom strokes 80 ticks apart, and the continue
      // leaves out the kick, snare and hat there.
      if (fill && eighth >= 6) {
        for (std::uint32_t i = 0; i < 3; ++i) {
          const std::uint32_t tick = on + i * kQuarter / 6;
          noteOn(tick, kTom - static_cast<int>(i), 110);
          noteOff(tick + 60, kTom - static_cast<int>(i));
        }
        continue;
      }
      if (eighth % 4 == 0) noteOn(on, kKick, 120);
      if (eighth % 4 == 2) noteOn(on, kSnare, 110);
      noteOn(on, kHat, eighth % 2 == 0 ? 90 : 60);
      if (eighth % 4 == 0) noteOff(on + 60, kKick);
      if (eighth % 4 == 2) noteOff(on + 60, kSnare);
      noteOff(on + 60, kHat);
    }
  }

  // Anything at any time: notes of any length over each other, the pedal,
  // bends and the level controllers, every few ticks.  Under the pedal the
  // released notes pile up far past any voice count.
  void playRandom(std::uint32_t start) {
    // A step of 0 is possible, so several events can share a tick.
    for (std::uint32_t t = late(start, 30); t < start + kBar; t = late(t, 40)) {
      const std::uint32_t choice = random_.below(100);
      if (choice < 55) {
        const int note = random_.between(24, 107);
        // A fifth of the notes last from a quarter note to two bars, so their releases often land
        // in later bars.
        const int length = random_.percent(80) ? random_.between(10, 480) : random_.between(480, 3840);
        noteOn(t, note, random_.between(1, 127));
        noteOff(t + static_cast<std::uint32_t>(length), note);
      } else if (choice < 70) {
        bend(t, random_.between(-8192, 8191));
      } else if (choice < 76) {
        // The state is kept between bars, so pedal presses and releases strictly alternate.
        holdDown_ = !holdDown_;
        control(t, 64, holdDown_ ? 127 : 0);
      } else {
        control(t, random_.pick({7, 11, 10}), random_.between(0, 127));
      }
    }
  }

  Part part_;
  int channel_;
  Random random_;
  bool bendHeavy_;
  std::uint32_t cursor_ = 0;
  bool holdDown_ = false;
  std::vector<Message> messages_;
};

// Writes the tempo track, starting with 120 at tick 0 so that the song has a tempo from its first
// note.
class ConductorWriter {
 public:
  explicit ConductorWriter(std::uint64_t seed) : random_(seed) { tempo(0, 120); }

  [[nodiscard]] const std::vector<Message>& messages() const { return messages_; }

  void playBar(std::uint32_t bar) {
    const std::uint32_t start = bar * kBar;
    if (bar % 16 == 15) {  // a ritardando closes every phrase
      // From 120 the beats go 114, 108, 102, 96. The tempo drawn is at least 90, so the slowest
      // beat is 66 and the divisor in tempo stays above zero.
      for (std::uint32_t beat = 0; beat < 4; ++beat)
        tempo(start + beat * kQuarter, bpm_ - 6 * static_cast<int>(beat + 1));
      // If the next bar draws a new tempo, it is added later at this same tick, and the stable
      // sort keeps it after this one, so the new tempo holds.
      tempo(start + kBar, bpm_);
    } else if (bar % 8 == 0 && bar > 0 && random_.percent(50)) {
      bpm_ = random_.between(90, 160);
      tempo(start, bpm_);
    }
  }

 private:
  void tempo(std::uint32_t tick, int bpm) {
    const auto microseconds = static_cast<std::uint32_t>(60'000'000 / bpm);
    messages_.push_back(tempoMessage(tick, microseconds));
  }

  Random random_;
  int bpm_ = 120;
  std::vector<Message> messages_;
};

}  // namespace

GeneratedSong generateSong(const SongSettings& settings) {
  ConductorWriter conductor(settings.seed);
  std::vector<TrackWriter> tracks;
  for (int i = 0; i < settings.channelTracks; ++i) {
    const Part part =
        settings.style == Style::kDense ? Part::kRandom : kBand[static_cast<std::size_t>(i) % kBand.size()];
    // Seed 1 gives the tracks 1001, 1002 and so on, apart from the conductor's 1 and from the
    // tracks of seed 2.
    tracks.emplace_back(part, i % 16, settings.seed * 1000 + static_cast<std::uint64_t>(i) + 1,
                        settings.style == Style::kBendHeavy);
    tracks.back().setUp(i == 0);
  }

  const auto countEvents = [&] {
    std::uint64_t count = conductor.messages().size();
    for (const TrackWriter& track : tracks) count += track.messages().size();
    return count;
  };
  // The count is checked only between bars, so every track ends on the same bar and the total can
  // pass the target by up to one bar. A target already met by the set-up messages gives no bars.
  for (std::uint32_t bar = 0; countEvents() < settings.eventCount; ++bar) {
    conductor.playBar(bar);
    for (TrackWriter& track : tracks) track.playBar(bar);
  }

  // The braces make a list holding one track, the conductor's, which has to come first in the
  // file.
  std::vector<Track> file{conductor.messages()};
  for (const TrackWriter& track : tracks) file.push_back(track.messages());
  return {writeSmf(file, settings.division), countEvents()};
}

GeneratedSong generateFlood(Flood kind, std::size_t bytes) {
  // With running status each event is its one-byte delta-time and its data.
  const std::size_t eventSize = kind == Flood::kPrograms ? 2 : 3;
  // The target covers the repeated events alone; headers and the chord come on top. For 1000
  // bytes, bends give 333 events and programs 500.
  const std::uint32_t count = static_cast<std::uint32_t>(bytes / eventSize);
  constexpr std::array<std::uint8_t, 3> kChord = {60, 64, 67};
  Track track;
  for (const std::uint8_t note : kChord) track.push_back({0, 3, {0x90, note, 100}});
  for (std::uint32_t i = 0; i < count; ++i) {
    // Starting at 1 keeps the chord ahead of the flood and makes each delta-time 1, a single byte.
    const std::uint32_t tick = i + 1;
    switch (kind) {
      case Flood::kLoopMarkers: track.push_back({tick, 3, {0xB0, 56, 0}}); break;
      case Flood::kPrograms: track.push_back({tick, 2, {0xC0, byte(i % 128)}}); break;
      case Flood::kBends: {  // a slow sweep over the whole range
        // The sweep climbs by 64 and falls back to 0 after 256 events.
        const std::uint32_t raw = (i * 64) % 0x4000;
        track.push_back({tick, 3, {0xE0, byte(raw & 0x7F), byte(raw >> 7)}});
        break;
      }
    }
  }
  for (const std::uint8_t note : kChord) track.push_back({count + 1, 3, {0x90, note, 0}});
  // Using kQuarter as the division leaves the ticks unscaled, so the one-tick spacing survives in
  // the file.
  return {writeSmf({track}, kQuarter), track.size()};
}

}  // namespace midimacro::bench
