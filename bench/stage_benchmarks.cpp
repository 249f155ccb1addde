// The cost of each stage, in events of the input per second, over songs of
// 10 thousand to 1 million events:
//   ReadSong         bytes to Song (readSong)
//   Split            Song to sub-tracks (split)
//   WriteDocument    sub-tracks to MML text, into a sink that drops it
//   Convert          all three, as the program runs them (convert)
//   Convert/heard    the same, the document heard back as it is written, as
//                    --report, the library and the Python module have it
// The /bends variants use the bend-heavy song with -b, where every bend is
// copied into each active sub-track.
//   PileUp           the conversion pass over a channel whose voice count was
//                    lowered under 26 sounding notes, so that notes pile up
//                    without end while others come and go under the pedal:
//                    every step must cost the same however many are held

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string_view>
#include <utility>

#include "bench/song_generator.h"
#include "core/convert.h"
#include "midi/smf_reader.h"
#include "mml/document.h"
#include "mml/text_out.h"
#include "split/splitter.h"

namespace midimacro::bench {
namespace {

class DiscardSink final : public TextSink {
 public:
  [[nodiscard]] Status write(std::string_view bytes) override {
    bytes_ += bytes.size();
    return Done{};
  }
  std::uint64_t bytes_ = 0;
};

struct Fixture {
  GeneratedSong file;
  Song song;
  RunOptions options;
};

// Songs are made once per size and kind, then shared by every benchmark.
const Fixture& fixture(std::int64_t events, bool bendHeavy) {
  static std::map<std::pair<std::int64_t, bool>, Fixture> cache;
  auto found = cache.find({events, bendHeavy});
  if (found == cache.end()) {
    Fixture made;
    made.file = generateSong(
        {.eventCount = static_cast<std::uint64_t>(events), .style = bendHeavy ? Style::kBendHeavy : Style::kBand});
    auto song = readSong(made.file.bytes);
    if (!song) std::abort();
    made.song = std::move(song).value();
    made.options.enablePitchBend = bendHeavy;
    found = cache.emplace(std::make_pair(events, bendHeavy), std::move(made)).first;
  }
  return found->second;
}

void reportEvents(benchmark::State& state, const Fixture& f) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(f.file.eventCount));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.file.bytes.size()));
}

void ReadSong(benchmark::State& state, bool bendHeavy) {
  const Fixture& f = fixture(state.range(0), bendHeavy);
  for (auto _ : state) {
    auto song = readSong(f.file.bytes);
    benchmark::DoNotOptimize(song);
  }
  reportEvents(state, f);
}

void Split(benchmark::State& state, bool bendHeavy) {
  const Fixture& f = fixture(state.range(0), bendHeavy);
  for (auto _ : state) {
    const SplitSong split = midimacro::split(f.song, splitOptionsOf(f.options));
    benchmark::DoNotOptimize(&split);
  }
  reportEvents(state, f);
}

void WriteDocument(benchmark::State& state, bool bendHeavy) {
  const Fixture& f = fixture(state.range(0), bendHeavy);
  const SplitSong split = midimacro::split(f.song, splitOptionsOf(f.options));
  DiscardSink sink;
  for (auto _ : state) {
    TextOut out(sink);
    writeDocument(split, writerOptionsOf(f.options), out);
    benchmark::DoNotOptimize(out.flush());
  }
  reportEvents(state, f);
  state.counters["text_bytes"] =
      benchmark::Counter(static_cast<double>(sink.bytes_) / static_cast<double>(state.iterations()));
}

void Convert(benchmark::State& state, bool bendHeavy, bool hear) {
  const Fixture& f = fixture(state.range(0), bendHeavy);
  DiscardSink sink;
  for (auto _ : state) {
    const bool converted = convert(f.file.bytes, f.options, Wanted{.document = &sink, .hear = hear}).ok();
    benchmark::DoNotOptimize(converted);
  }
  reportEvents(state, f);
}

// 26 notes, the voice count lowered to 1, then per step: a note that never
// ends, and a note struck, let go under the pedal and ended by its release.
Song pileUpSong(std::int64_t events) {
  Song song;
  const auto event = [&song](std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    song.events.push_back(Event{.time = time, .channel = 0, .status = status, .data1 = data1, .data2 = data2});
  };
  for (std::uint8_t note = 0; note < kMaxVoices; ++note) event(0, kStatusNoteOn, note, 100);
  event(0, kStatusControl, 55, 1);
  for (std::uint32_t step = 1; song.events.size() + 5 < static_cast<std::size_t>(events); ++step) {
    event(step, kStatusNoteOn, static_cast<std::uint8_t>(30 + step % 50), 100);
    event(step, kStatusNoteOn, 100, 100);
    event(step, kStatusControl, 64, 127);
    event(step, kStatusNoteOff, 100, 0);
    event(step, kStatusControl, 64, 0);
  }
  Event end{.time = song.events.back().time, .channel = kSystemEnd, .status = kStatusSystem};
  end.setValue(kEndMarkerValue);
  song.events.push_back(end);
  return song;
}

void PileUp(benchmark::State& state) {
  const Song song = pileUpSong(state.range(0));
  for (auto _ : state) {
    const SplitSong split = midimacro::split(song, {});
    benchmark::DoNotOptimize(&split);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(song.events.size()));
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(ReadSong, song, false)->Apply(sizes);
BENCHMARK_CAPTURE(Split, song, false)->Apply(sizes);
BENCHMARK_CAPTURE(WriteDocument, song, false)->Apply(sizes);
BENCHMARK_CAPTURE(Convert, song, false, false)->Apply(sizes);
BENCHMARK_CAPTURE(Convert, heard, false, true)->Apply(sizes);
BENCHMARK_CAPTURE(Split, bends, true)->Apply(sizes);
BENCHMARK_CAPTURE(WriteDocument, bends, true)->Apply(sizes);
BENCHMARK(PileUp)->Apply(sizes);

}  // namespace
}  // namespace midimacro::bench

BENCHMARK_MAIN();
