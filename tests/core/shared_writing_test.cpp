// A large song's document is written on two threads: each channel's later
// sub-tracks on one, the rest and the whole document on the other.  The
// bytes must be exactly those of one thread, and a failed output must stop
// both threads.

#include "core/shared_writing.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/convert.h"
#include "midi/smf_reader.h"
#include "mml/document.h"
#include "tests/mml/song_sets.h"
#include "tests/support/midi_builder.h"

namespace midimacro {
namespace {

using test::ByteVector;
using test::NamedSong;
using test::TrackBuilder;

// Chords of `voices` notes on a channel for `bars` bars from `fromBar`.
void addChords(TrackBuilder& track, int channel, int voices, int fromBar, int bars, std::uint32_t& at) {
  for (int bar = fromBar; bar < fromBar + bars; ++bar) {
    for (int beat = 0; beat < 4; ++beat) {
      const auto start = static_cast<std::uint32_t>(bar * 1920 + beat * 480);
      const int root = 10 + (bar + beat) % 6;
      for (int v = 0; v < voices; ++v) {
        track.noteOn(v == 0 ? start - at : 0, channel, root + 4 * v, 60 + v);
        at = start;
      }
      for (int v = 0; v < voices; ++v) track.noteOff(v == 0 ? 240 + 60 * (beat % 2) : 0, channel, root + 4 * v);
      at += 240 + 60 * (beat % 2);
    }
  }
}

// A chord whose upper half is held for bars after the lower half ends, a
// lone melody, and a chord again: runs of silent bars that start and end at
// different bars on the two sides of a channel.
TrackBuilder staggered(int channel) {
  TrackBuilder track;
  for (int v = 0; v < 6; ++v) track.noteOn(v == 0 ? 700 * 1920 : 0, channel, 50 + 3 * v, 80);
  for (int v = 0; v < 3; ++v) track.noteOff(v == 0 ? 480 : 0, channel, 50 + 3 * v);
  for (int v = 3; v < 6; ++v) track.noteOff(v == 3 ? 20 * 1920 - 480 : 0, channel, 50 + 3 * v);
  track.noteOn(30 * 1920, channel, 70, 90).noteOff(1920 * 10, channel, 70);
  for (int v = 0; v < 6; ++v) track.noteOn(v == 0 ? 40 * 1920 : 0, channel, 50 + 3 * v, 80);
  for (int v = 0; v < 6; ++v) track.noteOff(v == 0 ? 480 : 0, channel, 50 + 3 * v);
  return track.endOfTrack();
}

// A medley's shape: channels that play in turns with long rests between, so
// that whole runs of bars are silent on one side only or on both, a channel
// of one sub-track, and one of every sub-track there is.
ByteVector medley() {
  std::vector<TrackBuilder> tracks;
  struct Part {
    int channel;
    int voices;
    int fromBar;
    int bars;
  };
  const Part parts[] = {{0, 6, 0, 30}, {1, 1, 10, 200}, {2, 3, 300, 40}, {3, 26, 100, 20}, {0, 4, 600, 10}};
  for (const Part& part : parts) {
    TrackBuilder track;
    std::uint32_t at = 0;
    if (part.channel == 3) track.pitchBend(0, 3, 9000).control(0, 3, 7, 90);
    addChords(track, part.channel, part.voices, part.fromBar, part.bars, at);
    tracks.push_back(track.endOfTrack());
  }
  tracks.push_back(staggered(0));
  return test::smfFile(tracks);
}

std::string documentOnOneThread(const SplitSong& song, const WriterOptions& options) {
  StringSink sink;
  TextOut out(sink);
  writeDocument(song, options, out);
  (void)out.flush();
  return sink.text;
}

TEST(SharedWriting, WritesWhatOneThreadWrites) {
  std::vector<NamedSong> songs = test::projectSongs(12);
  songs.push_back({"medley", medley()});
  struct Pipe {
    std::size_t textBytes;
    std::size_t steps;
  };
  const Pipe pipes[] = {{SweepPipe::kTextBytes, SweepPipe::kSteps}, {13, 2}};
  WriterOptions reversedWithVelocity;
  reversedWithVelocity.enableVelocity = true;
  reversedWithVelocity.reverseOctaveShift = true;
  for (const NamedSong& named : songs) {
    auto song = readSong(named.bytes);
    if (!song) continue;  // a song that is refused has no document
    const SplitSong split = splitSong(std::move(song).value(), {}).split;
    for (const WriterOptions& options : {WriterOptions{}, reversedWithVelocity}) {
      const std::string expected = documentOnOneThread(split, options);
      for (const Pipe& size : pipes) {
        SweepPipe pipe(size.textBytes, size.steps);
        StringSink sink;
        TextOut out(sink);
        writeDocumentOnTwoThreads(split, options, out, pipe);
        (void)out.flush();
        EXPECT_EQ(sink.text, expected) << named.name << ", a pipe of " << size.textBytes << " bytes";
      }
    }
  }
}

// Takes the first `room` bytes, then refuses everything.
class FillingSink final : public TextSink {
 public:
  explicit FillingSink(std::size_t room) : room_(room) {}
  [[nodiscard]] Status write(std::string_view bytes) override {
    if (bytes.size() > room_ - text.size()) return Failure{"full"};
    text.append(bytes);
    return Done{};
  }
  std::string text;

 private:
  std::size_t room_;
};

TEST(SharedWriting, AFailedOutputStopsBothThreads) {
  auto song = readSong(medley());
  ASSERT_TRUE(song.ok()) << song.error();
  const SplitSong split = splitSong(std::move(song).value(), {}).split;
  const std::string whole = documentOnOneThread(split, {});
  ASSERT_GT(whole.size(), std::size_t{200} << 10);
  for (const std::size_t room : {std::size_t{0}, std::size_t{100} << 10}) {
    SweepPipe pipe(4096, 16);
    FillingSink sink(room);
    TextOut out(sink, 1024);
    writeDocumentOnTwoThreads(split, {}, out, pipe);  // would hang if the other side were left waiting
    EXPECT_TRUE(out.failed()) << room;
    EXPECT_LE(sink.text.size(), room);
    EXPECT_EQ(sink.text, whole.substr(0, sink.text.size())) << room;
  }
}

}  // namespace
}  // namespace midimacro
