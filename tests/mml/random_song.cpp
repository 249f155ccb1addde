/*
 * Turns a seed into a MIDI file and the options to convert it with, drawing each choice from a
 * single Random. Options come first, then the division, the track count, the tempo changes and the
 * channels, so adding, removing or reordering a draw changes what later draws give for the same
 * seed. Messages are collected at absolute times in any order; build() then sorts each track and
 * turns the times into deltas.
 */
#include "tests/mml/random_song.h"

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include "tests/mml/writer_fixtures.h"
#include "tests/support/random.h"

namespace midimacro::test {
namespace {

struct TimedMessage {
  std::uint32_t time = 0;
  ByteVector bytes;
};

// Keeps the low eight bits, which the tempo message relies on to cut its number into three bytes.
std::uint8_t byte(int value) { return static_cast<std::uint8_t>(value); }

// The messages of each track at absolute times, in the order they were made;
// messages at one time keep that order in the file.
class SongSketch {
 public:
  explicit SongSketch(std::size_t trackCount) : tracks_(trackCount) {}

  // The track must be below the count given to the constructor; the time may lie before that of
  // messages already added.
  void add(std::size_t track, std::uint32_t time, ByteVector bytes) {
    tracks_[track].push_back({time, std::move(bytes)});
  }
  void control(std::size_t track, std::uint32_t time, int channel, int controller, int value) {
    add(track, time, {byte(0xB0 | channel), byte(controller), byte(value)});
  }

  [[nodiscard]] std::vector<TrackBuilder> build() const {
    std::vector<TrackBuilder> builders;
    // Copies the track's messages, so sorting them leaves the sketch as it was.
    for (std::vector<TimedMessage> messages : tracks_) {
      // Stability matters at equal times: the bend range's controllers must stay in sequence, and
      // a note of length 0 must keep its note-on ahead of its note-off.
      std::stable_sort(messages.begin(), messages.end(),
                       [](const TimedMessage& a, const TimedMessage& b) { return a.time < b.time; });
      TrackBuilder builder;
      std::uint32_t previous = 0;
      for (const TimedMessage& message : messages) {
        // After the sort this difference cannot wrap below zero: times 0, 480, 480 give deltas 0,
        // 480, 0.
        builder.delta(message.time - previous).raw(message.bytes);
        previous = message.time;
      }
      builder.endOfTrack();
      builders.push_back(builder);
    }
    return builders;
  }

 private:
  std::vector<std::vector<TimedMessage>> tracks_;
};

// Draws one of twelve kinds of length, from nothing to just under three bars. At 480 ticks per
// quarter, case 9 gives 1920 + 480 + 160 = 2560 and case 10 gives 3840 to 5759.
std::uint32_t noteLength(Random& random, std::uint32_t quarter) {
  const std::uint32_t bar = 4 * quarter;
  switch (random.below(12)) {
    case 0: return 0;
    case 1: return random.below(4) + 1;
    case 2: return quarter / 8;
    case 3: return quarter / 4;
    case 4: return quarter / 2;
    case 5: return quarter;
    case 6: return quarter * 3 / 2;
    case 7: return 2 * quarter;
    case 8: return bar;
    case 9: return bar + quarter + quarter / 3;  // across a bar line wherever it starts
    case 10: return 2 * bar + random.below(bar);
    default: return random.below(2 * bar) + 1;
  }
}

// The notes and controllers of one channel, phrase after phrase.
void addChannel(Random& random, SongSketch& sketch, std::size_t track, int channel, std::uint32_t quarter) {
  const std::uint32_t bar = 4 * quarter;
  std::uint32_t t = random.percent(30) ? random.below(2 * bar) : 0;
  if (random.percent(40)) sketch.control(track, t, channel, 55, random.pick({0, 1, 2, 3, 4, 100}));
  if (random.percent(30)) {  // registered parameter 0/0: the bend range
    sketch.control(track, t, channel, 101, 0);
    sketch.control(track, t, channel, 100, 0);
    // Data entry sets the parameter that 101 and 100 selected, so it must be added after them.
    sketch.control(track, t, channel, 6, random.pick({0, 2, 12, 24, 40}));
  }
  const int phrases = random.between(3, 10);
  for (int phrase = 0; phrase < phrases; ++phrase) {
    if (random.percent(15)) sketch.add(track, t, {byte(0xC0 | channel), byte(random.below(128))});
    if (random.percent(25)) {
      // Fourteen bits, sent low seven first: the centre, 8192, becomes the bytes 0 and 64.
      const std::uint32_t raw = random.below(16384);
      sketch.add(track, t + random.below(bar), {byte(0xE0 | channel), byte(raw & 0x7F), byte(raw >> 7)});
    }
    if (random.percent(10)) sketch.control(track, t + random.below(quarter), channel, 10, random.between(0, 127));
    if (random.percent(10)) sketch.control(track, t, channel, 7, random.between(0, 127));
    if (random.percent(10)) sketch.control(track, t + random.below(bar), channel, 11, random.between(0, 127));
    if (random.percent(5)) sketch.control(track, t, channel, 56, 0);
    if (random.percent(5)) sketch.control(track, t, channel, 1, 64);  // dropped, but may set the end
    if (random.percent(8)) sketch.control(track, t, channel, 55, random.pick({1, 2, 3, 5, 26}));
    if (random.percent(15)) {
      sketch.control(track, t, channel, 64, random.pick({1, 127}));
      // The release may fall on the same tick as the press, and stays behind it because it is
      // added second.
      sketch.control(track, t + random.below(2 * bar), channel, 64, 0);
    }

    // About 4 % of phrases are huge chords, 29 % have 2 to 6 notes and 67 % a single note. The
    // huge ones help the round-trip test reach macro Z, which it requires of at least one channel.
    const int chord = random.percent(4) ? random.between(20, 30) : random.percent(30) ? random.between(2, 6) : 1;
    const std::uint32_t length = noteLength(random, quarter);
    for (int k = 0; k < chord; ++k) {
      // Pitches are drawn independently, so a chord can strike the same pitch twice.
      const int pitch = random.percent(90) ? random.between(36, 96) : random.between(0, 127);
      const std::uint32_t on = t + (random.percent(15) ? random.below(quarter / 4 + 1) : 0);
      // Counted from the note's own start, so a delayed note also ends later; 30 % take a length
      // of their own and may sound on into later phrases.
      const std::uint32_t off = on + (random.percent(30) ? noteLength(random, quarter) : length);
      sketch.add(track, on, {byte(0x90 | channel), byte(pitch), byte(random.between(1, 127))});
      if (random.percent(20)) {
        // A note-on with velocity 0 is MIDI's other way to write a note-off.
        sketch.add(track, off, {byte(0x90 | channel), byte(pitch), 0});
      } else {
        sketch.add(track, off, {byte(0x80 | channel), byte(pitch), byte(random.below(128))});
      }
    }

    if (random.percent(8)) {
      t += random.between(2, 6) * bar + random.below(bar);  // a long gap
    } else if (random.percent(30)) {
      // Anywhere from the phrase's start to its common length; a length of 0 leaves t where it
      // was.
      t += random.below(length + 1);  // overlapping the notes just made
    } else {
      // The list is built before pick chooses, so the draw inside it is spent whichever entry
      // wins.
      t += length + random.pick({0U, 0U, quarter / 4, quarter / 2, random.below(bar)});
    }
  }
}

// Options as command-line arguments.
std::string randomOptions(Random& random) {
  std::string text;
  const auto say = [&text](const std::string& option) { text += (text.empty() ? "" : " ") + option; };
  // The first entry spells out the pair type that the braced entries after it take on.
  for (const auto& [option, chance] :
       {std::pair{"-v", 50U}, {"-b", 60U}, {"-p", 30U}, {"-l", 30U}, {"-e", 20U}, {"-o", 30U}, {"-h", 20U}}) {
    if (random.percent(chance)) say(option);
  }
  if (random.percent(35)) {
    say("-q " + std::to_string(random.pick({1, 2, 3, 4, 6, 7, 8, 9, 12, 16, 24, 32, 48, 96, 192})));
  }
  return text;
}

}  // namespace

RandomSong randomSong(std::uint64_t seed) {
  Random random(seed);
  RandomSong song;
  song.seed = seed;
  song.optionText = randomOptions(random);
  // Parsed from the text itself, so the arguments shown in a failure message are those the song
  // was converted with.
  song.options = commandLineOptions(song.optionText);

  const auto division = static_cast<std::uint16_t>(random.pick({480, 480, 480, 96, 120, 384, 960}));
  const std::size_t trackCount = random.below(3) + 1;
  SongSketch sketch(trackCount);
  if (random.percent(60)) {
    for (int change = random.between(1, 3); change > 0; --change) {
      // From 250000 to 1499999 microseconds per quarter, about 240 down to 40 beats per minute,
      // which fits the message's three bytes.
      const std::uint32_t microseconds = random.below(1250000) + 250000;
      sketch.add(0, random.percent(50) ? 0 : random.below(16U * division),
                 {0xFF, 0x51, 0x03, byte(static_cast<int>(microseconds >> 16)),
                  byte(static_cast<int>(microseconds >> 8)), byte(static_cast<int>(microseconds))});
    }
  }
  for (int channels = random.between(1, 4); channels > 0; --channels) {
    // Rounds may draw the same channel again, perhaps on another track, so its phrases can overlap
    // and the song may have fewer channels than rounds.
    const int channel = random.percent(40) ? 0 : random.between(0, 15);
    addChannel(random, sketch, random.below(static_cast<std::uint32_t>(trackCount)), channel, division);
  }
  // Format 0 allows a single track, so songs with more are written as format 1.
  song.bytes = smfFile(sketch.build(), division, trackCount == 1 ? 0 : 1);
  return song;
}

}  // namespace midimacro::test
