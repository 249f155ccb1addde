// Writes the MIDI files the browser test feeds to the page, made with the
// project's own byte builders:
//   expressive.mid  bends under three bend ranges, velocities, volume,
//                   expression, pan, the hold pedal, a loop point, tempo
//                   changes and times off every grid, at an odd division;
//   crowded.mid     a few hundred pseudo-random notes on four channels, with
//                   chords that need many voices and a voice-count directive;
//   truncated.mid   expressive.mid cut off inside its second track;
//   not-midi.txt    plain text;
//   damaged-*.mid   one file for each way the reader can refuse a file,
//                   and empty.mid;
//   smpte.mid       a song timed in SMPTE frames whose notes are all on
//                   channel 3, which then carries the tempo;
//   tempo-only.mid  tempo changes and no note, so no block carries them;
//   benchmark.mid   the benchmarks' 2-million-event song;
//   long-rests.mid  a few dozen bytes whose document is about 89 MB;
//   endless.mid     a few hundred bytes whose document is about 2.8 GB;
//   high-note.mid   a note byte past 127, which the converter takes as it
//                   comes and writes in octave 16: no MIDI file can carry
//                   that note, so its document is not rendered;
//   heard-whole.mid notes re-struck while held and notes of no length, all
//                   on the quarter-note grid: the document plays every one
//                   whole, with -q 4 too; under two tempos that a whole
//                   number of beats per minute misses, 128.98 by 0.76 % and
//                   200.4 by 0.2 %;
//   many-macros.mid sixteen channels of 26-note chords, each taking every
//                   macro from A to Z: the widest report the page shows;
//   two-voices.mid  an organ at 120 beats per minute, apart in time: on
//                   channel 1 a note from 0 to 2 s (macro A) and one struck
//                   over it from 0.5 to 1.5 s (macro B), on channel 2 a note
//                   from 3 to 4 s: what solo and mute leave of each is heard
//                   in a saved WAV;
//   sixteenths.mid  eight notes a sixteenth apart: -q 16 suits it, -q 8
//                   would move half of them;
//   options.json    the conversion options of the program's option table,
//                   in its order, each one's name (its letter, or its long
//                   name) and whether it takes a number: the controls the
//                   page must offer, so that a new row needs no test edit.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/song_generator.h"
#include "core/option_table.h"
#include "tests/support/midi_builder.h"

namespace {

using midimacro::test::ByteVector;
using midimacro::test::concat;
using midimacro::test::smfFile;
using midimacro::test::smfHeader;
using midimacro::test::TrackBuilder;

// Messages at absolute times, turned into one track with delta-times.
class TimedTrack {
 public:
  void add(std::uint32_t time, ByteVector bytes) { messages_.push_back({time, std::move(bytes)}); }
  void note(std::uint32_t start, std::uint32_t length, int channel, int pitch, int velocity) {
    add(start, {byte(0x90 | channel), byte(pitch), byte(velocity)});
    add(start + length, {byte(0x80 | channel), byte(pitch), 0});
  }
  void control(std::uint32_t time, int channel, int controller, int value) {
    add(time, {byte(0xB0 | channel), byte(controller), byte(value)});
  }
  void bend(std::uint32_t time, int channel, int value) {
    const int raw14 = value + 8192;
    add(time, {byte(0xE0 | channel), byte(raw14 & 0x7F), byte(raw14 >> 7)});
  }
  void program(std::uint32_t time, int channel, int number) { add(time, {byte(0xC0 | channel), byte(number)}); }
  void tempo(std::uint32_t time, std::uint32_t microseconds) {
    add(time, {0xFF, 0x51, 0x03, byte(static_cast<int>(microseconds >> 16)), byte(static_cast<int>(microseconds >> 8)),
               byte(static_cast<int>(microseconds))});
  }

  [[nodiscard]] TrackBuilder build() const {
    std::vector<Message> sorted = messages_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Message& a, const Message& b) { return a.time < b.time; });
    TrackBuilder track;
    std::uint32_t now = 0;
    for (const Message& message : sorted) {
      track.delta(message.time - now).raw(message.bytes);
      now = message.time;
    }
    return track.endOfTrack();
  }

 private:
  struct Message {
    std::uint32_t time;
    ByteVector bytes;
  };
  static std::uint8_t byte(int value) { return static_cast<std::uint8_t>(value); }
  std::vector<Message> messages_;
};

// A small linear congruential generator: the same "random" song every time.
class Dice {
 public:
  int roll(int below) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((state_ >> 33) % static_cast<std::uint64_t>(below));
  }

 private:
  std::uint64_t state_ = 20240607;
};

ByteVector expressive() {
  constexpr std::uint32_t q = 360;  // ticks per quarter note; not a power of two
  TimedTrack conductor;
  conductor.tempo(0, 500000);
  conductor.tempo(8 * q + 7, 428571);
  conductor.tempo(12 * q, 800);  // faster than the document can say

  TimedTrack lead;  // channel 1: bends under ranges 12, 2 and 40
  lead.program(0, 0, 73);
  lead.control(0, 0, 7, 100);
  lead.control(0, 0, 11, 90);
  lead.control(0, 0, 10, 20);
  const int bends[] = {0, 53, 5300, 8191, -8192, 1234, -4321, 0};
  for (int i = 0; i < 8; ++i) {
    const auto start = static_cast<std::uint32_t>(i) * q + static_cast<std::uint32_t>(i * 13);
    lead.note(start, q - 29, 0, 72 + i, 40 + 10 * i);
    lead.bend(start + q / 3, 0, bends[i]);
  }
  lead.control(8 * q, 0, 101, 0);
  lead.control(8 * q, 0, 100, 0);
  lead.control(8 * q, 0, 6, 2);
  for (int i = 0; i < 4; ++i) {
    const auto start = 8 * q + static_cast<std::uint32_t>(i) * q;
    lead.note(start, q / 2 + 11, 0, 64 - i, 100);
    lead.bend(start + 5, 0, i % 2 == 0 ? 8191 : -8192);
    lead.control(start + q / 4, 0, 11, 127 - 30 * i);
  }
  lead.control(12 * q, 0, 6, 40);  // out of range: every bend scales to 0
  lead.note(12 * q, 2 * q, 0, 60, 90);
  lead.bend(12 * q + q / 2, 0, 4000);

  TimedTrack bass;  // channel 2: hold pedal, volume and pan moves, a loop point
  bass.program(0, 1, 33);
  bass.control(4 * q, 1, 56, 0);
  for (int bar = 0; bar < 4; ++bar) {
    const auto start = static_cast<std::uint32_t>(bar) * 4 * q;
    bass.control(start, 1, 64, 127);
    bass.note(start + 3, q / 3, 1, 36 + bar * 2, 80);
    bass.note(start + q, q / 3 + 1, 1, 43 + bar * 2, 70);
    bass.control(start + 2 * q - 1, 1, 64, 0);
    bass.note(start + 2 * q, q / 5, 1, 48, 60 + bar * 15);
    bass.control(start + 2 * q, 1, 7, 127 - bar * 25);
    bass.control(start + 3 * q, 1, 10, bar * 40);
    bass.note(start + 3 * q + q / 7, q / 2, 1, 31 + bar, 100);
  }

  TimedTrack drums;  // channel 10: triplets and a dotted rhythm
  for (int i = 0; i < 24; ++i) {
    drums.note(static_cast<std::uint32_t>(i) * q * 2 / 3, q / 6, 9, i % 3 == 0 ? 36 : 42, 100 - i);
  }
  drums.note(16 * q, 3 * q / 2, 9, 49, 120);

  return midimacro::test::smfFile({conductor.build(), lead.build(), bass.build(), drums.build()}, q, 1);
}

ByteVector crowded() {
  constexpr std::uint32_t q = 96;
  Dice dice;
  TimedTrack conductor;
  conductor.tempo(0, 600000);
  std::vector<TimedTrack> tracks(4);
  for (int channel = 0; channel < 4; ++channel) {
    TimedTrack& track = tracks[static_cast<std::size_t>(channel)];
    track.program(0, channel, dice.roll(128));
    if (channel == 3) track.control(0, channel, 55, 3);  // at most three voices
    std::uint32_t time = 0;
    while (time < 32 * 4 * q) {
      const int voices = 1 + dice.roll(channel == 2 ? 6 : 3);
      const auto length = static_cast<std::uint32_t>(1 + dice.roll(static_cast<int>(2 * q)));
      for (int v = 0; v < voices; ++v) {
        track.note(time, length, channel, 40 + dice.roll(48), 1 + dice.roll(127));
      }
      if (dice.roll(4) == 0) track.bend(time + length / 2, channel, dice.roll(16384) - 8192);
      if (dice.roll(5) == 0) track.control(time, channel, 11, dice.roll(128));
      if (dice.roll(6) == 0) track.control(time, channel, 10, dice.roll(128));
      time += static_cast<std::uint32_t>(dice.roll(static_cast<int>(q))) + (voices > 2 ? length : 0);
    }
  }
  std::vector<TrackBuilder> built{conductor.build()};
  for (const TimedTrack& track : tracks) built.push_back(track.build());
  return midimacro::test::smfFile(built, q, 1);
}

ByteVector smpte() {
  constexpr std::uint16_t k25FramesOf40Ticks = 0xE728;  // -25 in the high byte
  TimedTrack track;
  track.tempo(0, 500000);
  track.tempo(2000, 400000);
  for (int i = 0; i < 12; ++i) track.note(static_cast<std::uint32_t>(i) * 333, 300, 2, 60 + i, 90);
  return smfFile({track.build()}, k25FramesOf40Ticks, 0);
}

ByteVector tempoOnly() {
  TimedTrack track;
  track.tempo(0, 500000);
  track.tempo(960, 600000);
  track.tempo(1920, 700000);
  return smfFile({track.build()}, 480, 0);
}

// Chords held from the start to the last tick a document can reach: every
// sounding voice writes a tied whole note in each of 2.2 million bars.  At a
// division of 1 tick per quarter note one delta-time reaches that tick.
ByteVector heldToTheEnd(int channels, int voicesPerChannel) {
  constexpr std::uint32_t kPastTheLastTick = 9'000'000;  // times 480 is beyond 2^32
  TrackBuilder track;
  for (int channel = 0; channel < channels; ++channel) {
    for (int voice = 0; voice < voicesPerChannel; ++voice) track.noteOn(0, channel, 48 + 4 * voice, 100);
  }
  track.noteOff(kPastTheLastTick, 0, 48);
  return smfFile({track.endOfTrack()}, 1, 0);
}

ByteVector heardWhole() {
  constexpr std::uint32_t q = 480;
  TimedTrack track;
  track.tempo(0, 465188);      // 128.98 beats per minute
  track.tempo(4 * q, 299401);  // 200.4
  for (std::uint32_t bar = 0; bar < 2; ++bar) {
    const std::uint32_t start = bar * 4 * q;
    track.note(start, 2 * q, 0, 60, 100);
    track.note(start + q, q, 0, 60, 90);  // struck again while the first still sounds
    track.note(start + 3 * q, 0, 0, 67, 80);
  }
  return smfFile({track.build()}, q, 0);
}

ByteVector manyMacros() {
  constexpr std::uint32_t q = 480;
  TimedTrack track;
  for (int channel = 0; channel < 16; ++channel) {
    for (int voice = 0; voice < 26; ++voice) track.note(0, 4 * q, channel, 40 + voice, 100);
  }
  return smfFile({track.build()}, q, 0);
}

ByteVector twoVoices() {
  constexpr std::uint32_t q = 480;  // half a second at the default tempo
  constexpr int kChurchOrgan = 19;  // a steady tone, so that a window's loudness says what sounds
  TimedTrack track;
  track.program(0, 0, kChurchOrgan);
  track.program(0, 1, kChurchOrgan);
  track.note(0, 4 * q, 0, 60, 100);
  track.note(q, 2 * q, 0, 67, 100);
  track.note(6 * q, 2 * q, 1, 55, 100);
  return smfFile({track.build()}, q, 0);
}

ByteVector sixteenths() {
  constexpr std::uint32_t sixteenth = 120;
  TimedTrack track;
  for (int i = 0; i < 8; ++i) track.note(static_cast<std::uint32_t>(i) * sixteenth, sixteenth, 0, 60 + i, 100);
  return smfFile({track.build()}, 480, 0);
}

ByteVector oneTrack(const ByteVector& events) { return concat({smfHeader(1), TrackBuilder().raw(events).chunk()}); }

// What each of the reader's refusals looks like, named after it.
std::vector<std::pair<std::string, ByteVector>> damaged() {
  const ByteVector note = smfFile({TrackBuilder().noteOn(0, 0, 60, 100).noteOff(480, 0, 60).endOfTrack()});
  ByteVector longHeader = note;
  longHeader[7] = 7;
  ByteVector wrongTrackId = note;
  wrongTrackId[17] = 'x';
  const ByteVector header = smfHeader(1);
  return {
      {"empty.mid", {}},
      {"damaged-header-length.mid", longHeader},
      {"damaged-header-cut.mid", ByteVector(header.begin(), header.begin() + 10)},
      {"damaged-division.mid", concat({smfHeader(1, 0), TrackBuilder().noteOn(0, 0, 60, 100).chunk()})},
      {"damaged-track-id.mid", wrongTrackId},
      {"damaged-track-missing.mid", concat({smfHeader(2), TrackBuilder().noteOn(0, 0, 60, 100).chunk()})},
      {"damaged-track-length.mid", concat({smfHeader(1), {'M', 'T', 'r', 'k', 0, 0, 0, 100}, {0x00, 0x90, 60, 100}})},
      {"damaged-event-cut.mid", oneTrack({0x00, 0x90, 60})},
      {"damaged-running-status.mid", oneTrack({0x00, 60, 100, 0x60, 60, 0})},
  };
}

bool writeFile(const std::string& path, const ByteVector& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // An empty file has no bytes to hand over, and fwrite must not get a null buffer.
  const bool written =
      file != nullptr && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  const bool closed = file != nullptr && std::fclose(file) == 0;
  if (!written || !closed) std::perror(path.c_str());
  return written && closed;
}

std::string optionsJson() {
  std::string json = "[";
  for (const midimacro::OptionSpec& spec : midimacro::kOptionTable) {
    if (!spec.conversionOption()) continue;
    if (json.size() > 1) json += ",";
    const std::string name = spec.letter != '\0' ? std::string(1, spec.letter) : std::string(spec.longName);
    json += "{\"name\":\"" + name + "\",\"count\":" + (spec.isCount() ? "true" : "false") + "}";
  }
  return json + "]\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s output-folder\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const ByteVector song = expressive();
  const ByteVector truncated(song.begin(), song.begin() + static_cast<std::ptrdiff_t>(song.size() / 2));
  const std::string text = "This is a note about a song, not a Standard MIDI File.\n";
  bool ok = writeFile(folder + "/expressive.mid", song) && writeFile(folder + "/crowded.mid", crowded()) &&
            writeFile(folder + "/truncated.mid", truncated) &&
            writeFile(folder + "/not-midi.txt", ByteVector(text.begin(), text.end())) &&
            writeFile(folder + "/smpte.mid", smpte()) && writeFile(folder + "/tempo-only.mid", tempoOnly()) &&
            writeFile(folder + "/long-rests.mid", heldToTheEnd(4, 1)) &&
            writeFile(folder + "/endless.mid", heldToTheEnd(16, 8)) &&
            writeFile(folder + "/heard-whole.mid", heardWhole()) &&
            writeFile(folder + "/many-macros.mid", manyMacros()) &&
            writeFile(folder + "/two-voices.mid", twoVoices()) && writeFile(folder + "/sixteenths.mid", sixteenths()) &&
            writeFile(folder + "/high-note.mid",
                      oneTrack({0x00, 0x90, 200, 100, 0x83, 0x60, 0x80, 200, 0, 0x00, 0xFF, 0x2F, 0x00}));
  for (const auto& [name, bytes] : damaged()) ok = ok && writeFile(folder + "/" + name, bytes);
  midimacro::bench::SongSettings benchmark;
  benchmark.eventCount = 2'000'000;  // as `make_midi --events 2000000`
  ok = ok && writeFile(folder + "/benchmark.mid", midimacro::bench::generateSong(benchmark).bytes);
  const std::string options = optionsJson();
  ok = ok && writeFile(folder + "/options.json", ByteVector(options.begin(), options.end()));
  return ok ? 0 : 1;
}
