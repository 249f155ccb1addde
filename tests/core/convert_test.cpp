// The one conversion every caller takes: what a caller asks of it is what it
// gets, each part of the whole document whatever else was asked, and a file
// the reader refuses touches nothing.

#include "core/convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "midi/smf_reader.h"
#include "render/fidelity.h"
#include "render/renderer.h"
#include "split/splitter.h"
#include "tests/mml/example_songs.h"
#include "tests/support/conversion.h"
#include "tests/support/damaged_files.h"
#include "tests/support/midi_builder.h"

namespace midimacro {
namespace {

using test::ByteVector;

RunOptions withBends() {
  RunOptions options;
  options.enablePitchBend = true;
  options.enableVelocity = true;
  return options;
}

// What the program prints: the writer's document and one more line end.
TEST(Convert, TheDocumentEndsWithOneLineEndMore) {
  StringSink sink;
  const auto converted = convert(test::twoVoiceExample(), withBends(), Wanted{.document = &sink});
  ASSERT_TRUE(converted.ok()) << converted.error();
  const auto document = test::documentOf(test::twoVoiceExample(), withBends());
  ASSERT_TRUE(document.ok());
  EXPECT_EQ(sink.text, document.value() + "\n");
  EXPECT_TRUE(document.value().ends_with(";\n"));
  EXPECT_EQ(converted.value().documentBytes, sink.text.size());
}

// Hearing, rendering and the notes each take the whole document, however
// little of it the caller keeps, and asking for more changes nothing else.
TEST(Convert, EveryPartIsOfTheWholeDocumentWhateverTheCap) {
  const ByteVector midi = test::twoVoiceExample();
  StringSink whole;
  const auto plain = convert(midi, withBends(), Wanted{.document = &whole});
  ASSERT_TRUE(plain.ok());
  const auto heard = hearDocument(readSong(midi).value(), hearingOptionsOf(withBends()), whole.text);
  ASSERT_TRUE(heard.ok()) << heard.error();
  const auto rendered = renderMml(whole.text);
  ASSERT_TRUE(rendered.ok()) << rendered.error();
  const NoteSpans notes = noteSpansOf(split(readSong(midi).value(), splitOptionsOf(withBends())));
  ASSERT_FALSE(notes.start.empty());

  for (const std::uint64_t cap : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{40}, whole.text.size() + 10}) {
    SCOPED_TRACE(cap);
    StringSink kept;
    const auto converted =
        convert(midi, withBends(),
                Wanted{.document = &kept, .documentCap = cap, .hear = true, .render = true, .noteSpansUpTo = 1000});
    ASSERT_TRUE(converted.ok());
    EXPECT_EQ(kept.text, whole.text.substr(0, cap));
    EXPECT_EQ(converted.value().documentBytes, whole.text.size());
    ConversionReport expected = plain.value().report;
    addHearing(expected, heard);
    EXPECT_EQ(converted.value().report, expected);
    ASSERT_TRUE(converted.value().rendered.has_value());
    EXPECT_EQ(converted.value().rendered->value(), rendered.value());
    ASSERT_TRUE(converted.value().noteSpans.has_value());
    const NoteSpans& spans = *converted.value().noteSpans;
    EXPECT_EQ(spans.start, notes.start);
    EXPECT_EQ(spans.end, notes.end);
    EXPECT_EQ(spans.pitch, notes.pitch);
    EXPECT_EQ(spans.macro, notes.macro);
  }
}

// The notes are listed only for a song of at most as many as the caller
// takes; nothing asked, nothing written.
TEST(Convert, GivesOnlyWhatIsAskedFor) {
  const ByteVector midi = test::twoVoiceExample();
  const auto nothing = convert(midi, {}, Wanted{});
  ASSERT_TRUE(nothing.ok());
  EXPECT_EQ(nothing.value().documentBytes, 0U);
  EXPECT_FALSE(nothing.value().rendered.has_value());
  EXPECT_FALSE(nothing.value().noteSpans.has_value());
  EXPECT_FALSE(nothing.value().report.heard);

  std::uint64_t notes = 0;
  for (const ChannelReport& channel : nothing.value().report.channels) notes += channel.notes;
  ASSERT_GT(notes, 1U);
  EXPECT_TRUE(convert(midi, {}, Wanted{.noteSpansUpTo = notes}).value().noteSpans.has_value());
  EXPECT_FALSE(convert(midi, {}, Wanted{.noteSpansUpTo = notes - 1}).value().noteSpans.has_value());
}

// A refused file writes nothing, and bytes given up go either way.
TEST(Convert, RefusedFilesTouchNothingAndGivenUpBytesGo) {
  for (const test::DamagedFile& file : test::damagedFiles()) {
    SCOPED_TRACE(file.name);
    StringSink sink;
    std::vector<std::uint8_t> bytes = file.bytes;
    const auto converted = convert(std::move(bytes), {}, Wanted{.document = &sink, .hear = true, .render = true});
    ASSERT_FALSE(converted.ok());
    EXPECT_EQ(converted.error(), file.message);
    EXPECT_TRUE(sink.text.empty());
    EXPECT_EQ(bytes.capacity(), 0U);  // NOLINT(bugprone-use-after-move): given up, and let go
  }
  std::vector<std::uint8_t> bytes = test::twoVoiceExample();
  StringSink sink;
  ASSERT_TRUE(convert(std::move(bytes), {}, Wanted{.document = &sink}).ok());
  EXPECT_EQ(bytes.capacity(), 0U);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(sink.text, test::documentOf(test::twoVoiceExample(), {}).value() + "\n");
}

}  // namespace
}  // namespace midimacro
