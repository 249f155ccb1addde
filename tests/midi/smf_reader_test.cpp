#include "midi/smf_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "midi/messages.h"
#include "tests/support/damaged_files.h"
#include "tests/support/midi_builder.h"

namespace midimacro {
namespace {

using test::ByteVector;
using test::TrackBuilder;

// Reads from a buffer of exactly the file's size, so that the sanitizers see
// any read past the last byte.
Expected<Song> readFile(const ByteVector& bytes) {
  const auto exact = std::make_unique<std::uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), exact.get());
  return readSong(Bytes(exact.get(), bytes.size()));
}

std::string describe(const Event& e) {
  char text[80];
  std::snprintf(text, sizeof text, "{t=%u ch=%u st=0x%02X d1=%u d2=%u}", e.time, e.channel, e.status, e.data1, e.data2);
  return text;
}

std::string listing(const std::vector<Event>& events) {
  std::string text;
  for (const Event& e : events) text += describe(e) + "\n";
  return text;
}

// The events of a well-formed file, the end marker taken off after checking it.
std::vector<Event> keptEvents(const ByteVector& bytes) {
  const auto song = readFile(bytes);
  if (!song) {
    ADD_FAILURE() << song.error();
    return {};
  }
  std::vector<Event> events = song.value().events;
  if (events.empty() || events.back().status != kStatusSystem || events.back().channel != kSystemEnd) {
    ADD_FAILURE() << "no end marker:\n" << listing(events);
    return events;
  }
  events.pop_back();
  return events;
}

std::vector<std::uint32_t> timesOf(const std::vector<Event>& events) {
  std::vector<std::uint32_t> times;
  for (const Event& e : events) times.push_back(e.time);
  return times;
}

ByteVector microseconds(std::uint32_t us) {
  return {static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8), static_cast<std::uint8_t>(us)};
}

TEST(SmfReaderTimes, ConvertsTheAccumulatedPositionToTheTargetResolution) {
  struct Case {
    const char* name;
    std::uint16_t division;
    std::vector<std::uint32_t> deltas;
    std::vector<std::uint32_t> times;
  };
  const Case cases[] = {
      {"division 96", 96, {96, 48}, {480, 720}},
      {"division 960", 960, {1, 2}, {0, 1}},
      {"rounding does not add up along a track", 960, {1, 1, 1, 1}, {0, 1, 1, 2}},
      {"quotient truncated", 7, {1, 6}, {68, 480}},
      {"division 480 keeps the ticks", 480, {0, 100, 1}, {0, 100, 101}},
  };
  for (const Case& c : cases) {
    TrackBuilder track;
    for (const std::uint32_t delta : c.deltas) track.noteOn(delta, 0, 60, 100);
    EXPECT_EQ(timesOf(keptEvents(test::smfFile({track}, c.division))), c.times) << c.name;
  }
}

// Bit 15 of the division means frames per second (256 minus the high byte,
// 29 standing for 30000/1001) of some ticks each (the low byte).  Times are
// read at 960 ticks per second, which is 120 beats per minute, and a tempo
// of 120 at time 0 says so.
TEST(SmfReaderSmpte, FramesAreReadAt960TicksPerSecond) {
  constexpr std::uint32_t kLast = 0xFFFFFFFF;
  struct Case {
    const char* name;
    std::uint16_t division;
    std::vector<std::uint32_t> deltas;
    std::vector<std::uint32_t> times;
    SmpteDivision smpte;
  };
  const Case cases[] = {
      {"25 frames of 40 ticks", 0xE728, {0, 1, 39, 960, 25408}, {0, 0, 38, 960, 25351}, {25, 40}},
      {"24 frames of 4 ticks", 0xE804, {1, 95}, {10, 960}, {24, 4}},
      {"30 frames of 80 ticks", 0xE250, {1, 4, 2395}, {0, 2, 960}, {30, 80}},
      {"29.97 frames of 100 ticks", 0xE364, {1, 2999, 125, 26875}, {0, 960, 1001, 9609}, {29, 100}},
      {"128 frames of 96 ticks", 0x8060, {96}, {7}, {128, 96}},
      {"1 frame of 255 ticks", 0xFFFF, {1, 254}, {3, 960}, {1, 255}},
      {"past the last tick", 0xFF01, {4473924, 1, 0x0FFFFFFF}, {4294967040U, kLast, kLast}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackBuilder track;
    for (const std::uint32_t delta : c.deltas) track.noteOn(delta, 0, 60, 100);
    const auto song = readFile(test::smfFile({track}, c.division));
    ASSERT_TRUE(song.ok()) << song.error();
    std::vector<Event> expected{test::tempoEvent(0, 120)};
    for (const std::uint32_t time : c.times) expected.push_back(test::noteOnEvent(time, 0, 60));
    expected.push_back(test::endMarkerEvent(c.times.back()));
    EXPECT_EQ(listing(song.value().events), listing(expected));
    ASSERT_TRUE(song.value().smpte.has_value());
    EXPECT_EQ(song.value().smpte->framesPerSecond, c.smpte.framesPerSecond);
    EXPECT_EQ(song.value().smpte->ticksPerFrame, c.smpte.ticksPerFrame);
  }
  EXPECT_FALSE(readFile(test::smfFile({TrackBuilder().noteOn(0, 0, 60, 100)}, 0x7FFF)).value().smpte);
}

// A tempo changes nothing in frame time: the file's own are dropped, and the
// one of 120 stands ahead of every track's events at time 0.
TEST(SmfReaderSmpte, TheOnlyTempoIs120AtTheStart) {
  TrackBuilder first;
  first.tempo(0, 600000).noteOn(0, 0, 60, 100).tempo(40, 400000).noteOn(0, 0, 64, 100);
  TrackBuilder second;
  second.noteOn(0, 1, 62, 100);
  EXPECT_EQ(listing(keptEvents(test::smfFile({first, second}, 0xE728))),
            listing({test::tempoEvent(0, 120), test::noteOnEvent(0, 0, 60), test::noteOnEvent(0, 1, 62),
                     test::noteOnEvent(38, 0, 64)}));
  EXPECT_EQ(listing(keptEvents(test::smfFile({TrackBuilder()}, 0xE728))), listing({test::tempoEvent(0, 120)}));
  // The same when the tracks must first be walked in file order: the first
  // chunk's last note-on takes its velocity from beyond the chunk.
  const ByteVector runningOn = test::concat(
      {test::smfHeader(2, 0xE728), {'M', 'T', 'r', 'k', 0, 0, 0, 3, 0x00, 0x90, 60}, {100}, second.chunk()});
  EXPECT_EQ(listing(keptEvents(runningOn)),
            listing({test::tempoEvent(0, 120), test::noteOnEvent(0, 0, 60), test::noteOnEvent(0, 1, 62)}));
}

// A product of ticks and multiplier past 64 bits, over a divisor below 2^32,
// is past the last tick: it saturates instead of wrapping.
TEST(SmfReaderTimes, ConversionSaturatesInsteadOfOverflowing) {
  constexpr std::uint32_t kLast = 0xFFFFFFFF;
  struct Case {
    std::uint64_t ticks;
    TickScale scale;
    std::uint32_t time;
  };
  const Case cases[] = {
      {1ULL << 40, {1ULL << 30, 1ULL << 31}, kLast},  // 2^70 / 2^31
      {1ULL << 40, {1ULL << 24, kLast}, kLast},       // exactly 2^64
      {1ULL << 33, {3, 7}, 3681400539U},              // ticks past 32 bits, product fits
      {1000, {1ULL << 33, 1ULL << 31}, 4000},         // multiplier past 32 bits
      {kLast, {1ULL << 32, kLast}, kLast},            // quotient exactly 2^32
      {1ULL << 40, {0, 1}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convertTicks(c.ticks, c.scale), c.time)
        << c.ticks << " x " << c.scale.multiplier << " / " << c.scale.divisor;
  }
}

// The reader reduces division and target to lowest terms first, so that the
// usual divisions need no division per event; the times must stay exactly
// the plain quotient.
TEST(SmfReaderTimes, ReducedScaleGivesThePlainQuotient) {
  const std::uint64_t ticks[] = {0, 1, 7, 95, 96, 479, 480, 481, 1'000'003, 0xFFFFFFFF, 0x123456789, 1ULL << 40};
  for (const std::uint32_t target : {480U, 960U, 96U, 1U, 0U}) {
    for (std::uint32_t division = 1; division <= 1000; ++division) {
      for (const std::uint64_t t : ticks) {
        const std::uint64_t plain = t * target / division;
        const auto expected = static_cast<std::uint32_t>(std::min<std::uint64_t>(plain, 0xFFFFFFFF));
        ASSERT_EQ(convertTicks(t, tickScaleFor(division, target)), expected)
            << t << " ticks, division " << division << ", target " << target;
      }
    }
  }
}

TEST(SmfReaderTimes, SongResolutionIs480AfterReading) {
  TrackBuilder track;
  track.noteOn(96, 0, 60, 100);
  const auto song = readFile(test::smfFile({track}, 96));
  ASSERT_TRUE(song.ok()) << song.error();
  EXPECT_EQ(song.value().resolution, 480U);
}

// Positions whose ticks x 480 no longer fit in 32 bits: computed in 64 bits,
// then held at the last tick instead of wrapping to an early time.
TEST(SmfReaderTimes, HugePositionsSaturateAndKeepTheOrder) {
  constexpr std::uint32_t kLast = 0xFFFFFFFF;
  constexpr std::uint32_t kMaxDelta = 0x0FFFFFFF;  // the largest four-byte delta

  TrackBuilder first;  // division 1: every tick is 480 ticks
  first.noteOn(8947848, 0, 1, 100).noteOn(1, 0, 2, 100).noteOn(kMaxDelta, 0, 3, 100);
  TrackBuilder second;
  second.noteOn(8947847, 0, 4, 100).noteOn(kMaxDelta, 0, 5, 100);
  const auto song = readFile(test::smfFile({first, second}, 1));
  ASSERT_TRUE(song.ok()) << song.error();
  const std::vector<Event> expected = {test::noteOnEvent(4294966560U, 0, 4), test::noteOnEvent(4294967040U, 0, 1),
                                       test::noteOnEvent(kLast, 0, 2),       test::noteOnEvent(kLast, 0, 3),
                                       test::noteOnEvent(kLast, 0, 5),       test::endMarkerEvent(kLast)};
  EXPECT_EQ(listing(song.value().events), listing(expected));

  // Only the product is too large here; the quotient fits.
  TrackBuilder tenMillion;
  tenMillion.noteOn(10000000, 0, 60, 100);
  EXPECT_EQ(timesOf(keptEvents(test::smfFile({tenMillion}, 480))), std::vector<std::uint32_t>{10000000});

  // The position itself grows past 32 bits.
  TrackBuilder longTrack;
  std::vector<std::uint32_t> times;
  for (std::uint32_t k = 1; k <= 17; ++k) {
    longTrack.noteOn(kMaxDelta, 0, 60, 100);
    times.push_back(k <= 16 ? k * kMaxDelta : kLast);
  }
  EXPECT_EQ(timesOf(keptEvents(test::smfFile({longTrack}, 480))), times);
}

TEST(SmfReaderTimes, VariableLengthNumbersHaveNoLengthLimit) {
  TrackBuilder track;
  track
      .raw({0x80, 0x80, 0x80, 0x80, 0x01, 0x90, 60, 100})  // delta 1 in five bytes
      .raw({0x00, 0xFF, 0x01, 0x80, 0x02, 'h', 'i'})       // text of length 2 in two bytes
      .noteOn(2, 0, 62, 100);
  const std::vector<Event> expected = {test::noteOnEvent(1, 0, 60), test::noteOnEvent(3, 0, 62)};
  EXPECT_EQ(listing(keptEvents(test::smfFile({track}))), listing(expected));
}

TEST(SmfReaderTempo, MicrosecondsPerQuarterBecomeBeatsPerMinute) {
  struct Case {
    const char* name;
    ByteVector data;
    std::optional<std::uint16_t> bpm;  // none: the event is skipped
  };
  const Case cases[] = {
      {"500000", microseconds(500000), 120},        {"600000", microseconds(600000), 100},
      {"400000", microseconds(400000), 150},        {"700000 truncated", microseconds(700000), 85},
      {"slowest", microseconds(0xFFFFFF), 3},       {"916 still fits", microseconds(916), 65502},
      {"915 clamped", microseconds(915), 65535},    {"1 clamped", microseconds(1), 65535},
      {"0 skipped", microseconds(0), std::nullopt}, {"two bytes skipped", {0x07, 0xA1}, std::nullopt},
      {"no bytes skipped", {}, std::nullopt},       {"bytes after the third ignored", {0x07, 0xA1, 0x20, 0xFF}, 120},
  };
  for (const Case& c : cases) {
    TrackBuilder track;
    track.meta(240, 0x51, c.data).noteOn(0, 0, 60, 100);
    std::vector<Event> expected;
    if (c.bpm) expected.push_back(test::tempoEvent(240, *c.bpm));
    expected.push_back(test::noteOnEvent(240, 0, 60));
    EXPECT_EQ(listing(keptEvents(test::smfFile({track}))), listing(expected)) << c.name;
  }
}

// A tempo whose whole beats per minute are another speed is also kept as the
// file asks for it, in reading order, once however the tracks are read (a
// message running past its chunk makes the reader walk them first).
TEST(SmfReaderTempo, TemposRoundedToWholeBeatsAreKeptAsAsked) {
  TrackBuilder tempos;
  tempos.tempo(0, 465200).tempo(480, 500000).tempo(480, 461538).tempo(0, 915);
  const auto inexact = [](const ByteVector& file) { return readSong(file).value().inexactTempos; };
  const std::vector<AskedTempo> expected = {{0, 465200}, {960, 461538}, {960, 915}};
  EXPECT_EQ(inexact(test::smfFile({tempos})), expected);

  TrackBuilder runningOn = tempos;
  runningOn.noteOn(0, 0, 60, 100);
  ByteVector file = test::smfFile({runningOn, TrackBuilder().noteOn(10, 1, 61, 100)});
  file[14 + 7] -= 1;  // the first chunk's length: its last note runs one byte past it
  EXPECT_EQ(inexact(file), expected);

  const std::vector<AskedTempo> none;
  EXPECT_EQ(inexact(test::smfFile({tempos}, 0xE728)), none);  // frame time has no tempo of the file's
}

TEST(SmfReaderMeta, LongTextIsSkippedWhole) {
  // Text that would read as note-ons if the reader lost its place.
  ByteVector text;
  while (text.size() < 200) text.insert(text.end(), {0x90, 0x3C, 0x64});
  text.resize(200);
  TrackBuilder track;
  track.meta(0, 0x01, text).noteOn(10, 1, 62, 90);
  ASSERT_EQ(track.bytes()[3], 0x81);
  ASSERT_EQ(track.bytes()[4], 0x48);
  EXPECT_EQ(listing(keptEvents(test::smfFile({track}))), listing({test::noteOnEvent(10, 1, 62, 90)}));
}

TEST(SmfReaderRunningStatus, SurvivesMetaAndSystemExclusiveEvents) {
  TrackBuilder track;
  track.raw({0x00, 0x91, 60, 100})
      .meta(0, 0x01, {'h', 'i'})
      .raw({0x10, 62, 100})
      .raw({0x00, 0xF0, 0x03, 0x43, 0x12, 0xF7})  // system exclusive
      .raw({0x00, 64, 0})
      .raw({0x00, 0xF7, 0x02, 0x01, 0x02})  // escaped bytes
      .raw({0x00, 65, 70})
      .raw({0x00, 0xF8, 0x00})  // any other system byte, with its length
      .raw({0x00, 67, 71})
      .tempo(0, 500000)
      .raw({0x00, 66, 0});
  const std::vector<Event> expected = {test::noteOnEvent(0, 1, 60),      test::noteOnEvent(16, 1, 62),
                                       test::noteOffEvent(16, 1, 64),    test::noteOnEvent(16, 1, 65, 70),
                                       test::noteOnEvent(16, 1, 67, 71), test::tempoEvent(16, 120),
                                       test::noteOffEvent(16, 1, 66)};
  EXPECT_EQ(listing(keptEvents(test::smfFile({track}))), listing(expected));
}

TEST(SmfReaderChannelMessages, StoreKindChannelAndDataBytes) {
  struct Case {
    const char* name;
    ByteVector events;
    std::vector<Event> expected;
  };
  const Case cases[] = {
      {"note-on", {0, 0x90, 60, 100}, {test::noteOnEvent(0, 0, 60, 100)}},
      {"note-on with velocity 0 is the note-off with velocity 0",
       {0, 0x92, 60, 0, 0, 0x82, 60, 0},
       {test::noteOffEvent(0, 2, 60), test::noteOffEvent(0, 2, 60)}},
      {"note-off keeps its release velocity", {0, 0x83, 60, 64}, {Event{0, 3, 0x80, 60, 64}}},
      {"key pressure", {0, 0xA4, 60, 33}, {Event{0, 4, 0xA0, 60, 33}}},
      {"control change", {0, 0xB5, 7, 100}, {test::controlEvent(0, 5, 7, 100)}},
      {"program change takes one data byte",
       {0, 0xC6, 5, 0, 0x97, 61, 1},
       {test::programEvent(0, 6, 5), test::noteOnEvent(0, 7, 61, 1)}},
      {"program change with running status",
       {0, 0xC6, 5, 0, 6},
       {test::programEvent(0, 6, 5), test::programEvent(0, 6, 6)}},
      {"channel pressure takes one data byte",
       {0, 0xDF, 70, 0, 0x90, 60, 1},
       {Event{0, 15, 0xD0, 70, 0}, test::noteOnEvent(0, 0, 60, 1)}},
      {"pitch bend centre", {0, 0xE0, 0x00, 0x40}, {test::bendEvent(0, 0, 0)}},
      {"pitch bend top", {0, 0xE1, 0x7F, 0x7F}, {test::bendEvent(0, 1, 8191)}},
      {"pitch bend bottom", {0, 0xE2, 0x00, 0x00}, {Event{0, 2, 0xE0, 0x00, 0xE0}}},
      {"pitch bend low seven bits first", {0, 0xE3, 0x01, 0x00}, {test::bendEvent(0, 3, -8191)}},
      {"data bytes with bit 7 set are taken as they are", {0, 0x90, 0x80, 0xFF}, {Event{0, 0, 0x90, 0x80, 0xFF}}},
  };
  for (const Case& c : cases) {
    const ByteVector file = test::smfFile({TrackBuilder().raw(c.events)});
    EXPECT_EQ(listing(keptEvents(file)), listing(c.expected)) << c.name;
  }
}

TEST(SmfReaderTracks, EmptyTrackChunkYieldsNothing) {
  TrackBuilder note;
  note.noteOn(5, 0, 60, 100);
  ASSERT_EQ(TrackBuilder().chunk().size(), 8U);
  EXPECT_EQ(listing(keptEvents(test::smfFile({TrackBuilder(), note}))), listing({test::noteOnEvent(5, 0, 60)}));
  EXPECT_EQ(listing(keptEvents(test::smfFile({TrackBuilder()}))), "");
}

TEST(SmfReaderTracks, EqualTimesKeepTrackOrderThenFileOrder) {
  struct Note {
    std::uint32_t delta;
    int tag;  // the note number, naming the event
  };
  struct Case {
    const char* name;
    std::vector<std::vector<Note>> tracks;
    std::vector<std::pair<std::uint32_t, int>> merged;  // time, tag
  };
  const Case cases[] = {
      {"two tracks", {{{0, 1}, {480, 2}}, {{0, 3}, {480, 4}}}, {{0, 1}, {0, 3}, {480, 2}, {480, 4}}},
      {"ties between three tracks",
       {{{100, 1}, {0, 2}}, {{100, 3}}, {{50, 6}, {50, 4}, {0, 5}}},
       {{50, 6}, {100, 1}, {100, 2}, {100, 3}, {100, 4}, {100, 5}}},
      {"six tracks, one empty",
       {{{10, 1}, {20, 2}}, {}, {{0, 3}, {30, 4}}, {{30, 5}}, {{5, 6}, {5, 7}, {20, 8}}, {{10, 9}}},
       {{0, 3}, {5, 6}, {10, 1}, {10, 7}, {10, 9}, {30, 2}, {30, 4}, {30, 5}, {30, 8}}},
      {"a later track ending first", {{{0, 1}, {900, 2}}, {{0, 3}}, {{900, 4}}}, {{0, 1}, {0, 3}, {900, 2}, {900, 4}}},
  };
  for (const Case& c : cases) {
    std::vector<TrackBuilder> tracks(c.tracks.size());
    for (std::size_t t = 0; t < c.tracks.size(); ++t) {
      for (const Note& n : c.tracks[t]) tracks[t].noteOn(n.delta, 0, n.tag, 100);
    }
    std::vector<Event> expected;
    for (const auto& [time, tag] : c.merged) expected.push_back(test::noteOnEvent(time, 0, tag));
    EXPECT_EQ(listing(keptEvents(test::smfFile(tracks))), listing(expected)) << c.name;
  }
}

// Tracks of random lengths and gaps, some empty, from 2 to 1000 of them, some
// far longer than the reader reads ahead of the merge, some playing in bursts
// (long runs of one track between single events of others): the merged list
// must be exactly a stable sort of the tracks' events taken in track order.
TEST(SmfReaderTracks, MergedListIsAStableSortOfTheTracks) {
  std::uint64_t state = 12345;
  const auto next = [&state](std::uint32_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>((state >> 33) % n);
  };
  struct Shape {
    std::size_t trackCount;
    std::uint32_t maxLength;
    bool bursts = false;  // mostly 0 or 1 tick apart, now and then a long gap
  };
  const Shape shapes[] = {{2, 60},    {3, 60},    {5, 60},         {8, 60},         {9, 60},
                          {16, 60},   {17, 60},   {33, 60},        {2, 3000},       {5, 1500},
                          {300, 100}, {1000, 40}, {2, 3000, true}, {9, 1000, true}, {40, 300, true}};
  for (const auto [trackCount, maxLength, bursts] : shapes) {
    std::vector<TrackBuilder> tracks(trackCount);
    std::vector<Event> expected;
    for (std::size_t t = 0; t < trackCount; ++t) {
      const std::uint32_t length = next(5) == 0 ? 0 : next(maxLength);
      std::uint32_t time = 0;
      for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint32_t delta =
            bursts ? (next(60) == 0 ? next(3000) : next(2)) : (next(3) == 0 ? 0 : next(50));  // many equal times
        time += delta;
        const int tag = static_cast<int>(i % 128);
        tracks[t].noteOn(delta, static_cast<int>(t % 16), tag, 100);
        expected.push_back(test::noteOnEvent(time, static_cast<int>(t % 16), tag));
      }
    }
    std::stable_sort(expected.begin(), expected.end(), eventTimeLess);
    EXPECT_EQ(listing(keptEvents(test::smfFile(tracks))), listing(expected))
        << trackCount << " tracks" << (bursts ? " in bursts" : "");
  }
}

// As many tracks as the header can declare, each with a note at time 0 and
// one at time 5: all the first notes in track order, then all the second.
TEST(SmfReaderTracks, ManyTracksWithEqualTimesKeepTrackOrder) {
  for (const std::size_t trackCount : {255, 256, 257, 65535}) {
    std::vector<TrackBuilder> tracks(trackCount);
    std::vector<Event> expected(2 * trackCount);
    for (std::size_t t = 0; t < trackCount; ++t) {
      const int channel = static_cast<int>(t % 16);
      const int note = static_cast<int>(t / 16 % 128);
      tracks[t].noteOn(0, channel, note, 100).noteOn(5, channel, note, 100);
      expected[t] = test::noteOnEvent(0, channel, note);
      expected[trackCount + t] = test::noteOnEvent(5, channel, note);
    }
    const std::vector<Event> kept = keptEvents(test::smfFile(tracks));
    ASSERT_EQ(kept.size(), expected.size()) << trackCount << " tracks";
    const auto [wrong, _] = std::mismatch(kept.begin(), kept.end(), expected.begin());
    EXPECT_TRUE(wrong == kept.end()) << trackCount << " tracks, first wrong: " << describe(*wrong) << " at "
                                     << (wrong - kept.begin());
  }
}

TEST(SmfReaderTracks, EqualTimesKeepTrackOrderWhateverTheKinds) {
  TrackBuilder notes;
  notes.noteOn(0, 0, 60, 100);
  TrackBuilder tempo;
  tempo.tempo(0, 500000);
  EXPECT_EQ(listing(keptEvents(test::smfFile({notes, tempo}))),
            listing({test::noteOnEvent(0, 0, 60), test::tempoEvent(0, 120)}));
  EXPECT_EQ(listing(keptEvents(test::smfFile({tempo, notes}))),
            listing({test::tempoEvent(0, 120), test::noteOnEvent(0, 0, 60)}));
}

TEST(SmfReaderTracks, ChunksBeyondTheDeclaredCountAreIgnored) {
  TrackBuilder first;
  first.noteOn(0, 0, 60, 100);
  TrackBuilder extra;
  extra.noteOn(0, 0, 61, 100);
  const ByteVector junk = {'J', 'U', 'N', 'K', 0xFF, 0xFF, 0xFF, 0xFF, 0x90};
  EXPECT_EQ(listing(keptEvents(test::concat({test::smfHeader(1), first.chunk(), extra.chunk(), junk}))),
            listing({test::noteOnEvent(0, 0, 60)}));
  EXPECT_EQ(listing(keptEvents(test::concat({test::smfHeader(0), first.chunk()}))), "");
}

// The next chunk is looked for where the last message stopped, so a message
// may take its bytes from beyond its chunk's declared end, and whatever lies
// at that end is only part of the message, even when it looks like a chunk.
TEST(SmfReaderTracks, MessageRunningPastItsChunkIsReadOn) {
  TrackBuilder second;
  second.noteOn(10, 1, 61, 100);
  // A text event whose 12 bytes look like a chunk with a note-on, or like a
  // damaged one; its chunk declares only the 4 bytes before the text.
  const auto hiding = [&](const ByteVector& hiddenEvents) {
    const ByteVector hidden = test::concat({{'M', 'T', 'r', 'k', 0, 0, 0, 4}, hiddenEvents});
    return test::concat(
        {test::smfHeader(2), {'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x01, 12}, hidden, second.chunk()});
  };
  struct Case {
    const char* name;
    ByteVector file;
    std::vector<Event> expected;
  };
  const Case cases[] = {
      {"second data byte beyond the end",
       test::concat({test::smfHeader(2), {'M', 'T', 'r', 'k', 0, 0, 0, 3, 0x00, 0x90, 0x3C}, {0x40}, second.chunk()}),
       {test::noteOnEvent(0, 0, 60, 0x40), test::noteOnEvent(10, 1, 61)}},
      {"a text hiding a chunk at the declared end", hiding({0x00, 0x90, 62, 100}), {test::noteOnEvent(10, 1, 61)}},
      {"a text hiding a damaged chunk at the declared end",
       hiding({0x00, 62, 100, 0x00}),
       {test::noteOnEvent(10, 1, 61)}},
  };
  for (const Case& c : cases) EXPECT_EQ(listing(keptEvents(c.file)), listing(c.expected)) << c.name;
}

TEST(SmfReaderEndMarker, ClosesTheSongAtTheLastEventsTime) {
  TrackBuilder long960;
  long960.noteOn(0, 0, 60, 100).noteOff(960, 0, 60).endOfTrack(480);
  TrackBuilder short480;
  short480.noteOn(0, 1, 60, 100).noteOff(480, 1, 60).endOfTrack();
  TrackBuilder textOnly;
  textOnly.meta(1000, 0x01, {'x'}).endOfTrack(500);
  struct Case {
    const char* name;
    ByteVector file;
    std::uint32_t endTime;
  };
  const Case cases[] = {
      {"end-of-track meta is not an event", test::smfFile({long960}), 960},
      {"latest time of all tracks, not of the last one read", test::smfFile({long960, short480}), 960},
      {"no kept event", test::smfFile({textOnly}), 0},
      {"no track", test::smfFile({}), 0},
  };
  for (const Case& c : cases) {
    const auto song = readFile(c.file);
    ASSERT_TRUE(song.ok()) << c.name << ": " << song.error();
    const Event& end = song.value().events.back();
    EXPECT_EQ(end.time, c.endTime) << c.name;
    EXPECT_EQ(end.channel, 15) << c.name;
    EXPECT_EQ(end.status, 0xF0) << c.name;
    EXPECT_EQ(end.value(), 0xFFFF) << c.name;
  }
}

// A RIFF MIDI file reads as the Standard MIDI File in its data chunk,
// wherever that chunk stands among the others.
TEST(SmfReaderRiff, ReadsTheFileInTheDataChunk) {
  TrackBuilder track;
  track.tempo(0, 500000).noteOn(0, 2, 60, 100).noteOff(480, 2, 60).endOfTrack();
  const ByteVector midi = test::smfFile({track});
  TrackBuilder odd;  // a chunk of odd length makes the file odd too
  odd.noteOn(0, 2, 60, 100).noteOff(480, 2, 60).meta(0, 0x01, {'x', 'y'}).endOfTrack();
  const ByteVector oddMidi = test::smfFile({odd});
  ASSERT_EQ(oddMidi.size() % 2, 1U);
  const ByteVector info = test::riffChunk("LIST", {'I', 'N', 'F', 'O'});
  const ByteVector oddChunk = test::riffChunk("DISP", {1, 0, 0, 0, 'a'});
  struct Case {
    const char* name;
    ByteVector file;
    const ByteVector& song;
  };
  const Case cases[] = {
      {"the data chunk alone", test::riffForm("RMID", {test::riffChunk("data", midi)}), midi},
      {"after another chunk", test::riffForm("RMID", {info, test::riffChunk("data", midi)}), midi},
      {"before another chunk", test::riffForm("RMID", {test::riffChunk("data", midi), info}), midi},
      {"after a chunk of odd length and its pad byte",
       test::riffForm("RMID", {oddChunk, test::riffChunk("data", midi)}), midi},
      {"a data chunk of odd length", test::riffForm("RMID", {test::riffChunk("data", oddMidi), info}), oddMidi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listing(keptEvents(c.file)), listing(keptEvents(c.song)));
  }
  // The form's own length is not needed to find the chunk, and some files get it wrong.
  ByteVector wrongLength = cases[0].file;
  wrongLength[4] = 0xFF;
  EXPECT_EQ(listing(keptEvents(wrongLength)), listing(keptEvents(midi)));
}

TEST(SmfReaderErrors, DamagedFilesGiveTheirMessage) {
  for (const test::DamagedFile& file : test::damagedFiles()) {
    const auto song = readFile(file.bytes);
    ASSERT_FALSE(song.ok()) << file.name;
    EXPECT_EQ(song.error(), file.message) << file.name;
  }
}

}  // namespace
}  // namespace midimacro
