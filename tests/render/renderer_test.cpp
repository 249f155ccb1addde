// Rendering a document to a MIDI file: what each track plays, read back by
// the converter's own reader, for a few small documents; the bend and tempo
// values that read back as what the document says; refusals.

#include "render/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/convert.h"
#include "midi/smf_reader.h"
#include "split/bend_scale.h"
#include "tests/mml/example_songs.h"
#include "tests/mml/song_sets.h"
#include "tests/mml/writer_fixtures.h"
#include "tests/render/rendered_tracks.h"
#include "tests/support/conversion.h"

namespace midimacro {
namespace {

using Track = std::vector<std::string>;

// One document and the lines expected of each of its tracks, in file order.
struct Case {
  const char* what;
  std::string document;
  std::vector<Track> tracks;
};

// The check cannot be an ASSERT, which returns without a value; after a failed EXPECT the empty
// string keeps value() from being called on an error.
std::string demoDocument() {
  const auto document = test::documentOf(test::readFile(std::string(MIDIMACRO_SOURCE_DIR) + "/examples/demo.mid"), {});
  EXPECT_TRUE(document.ok());
  return document.ok() ? document.value() : std::string();
}

// Times are in ticks, 480 to a quarter note, so the demo's 7680 is four bars of 1920. A velocity
// step counts 8: v12 gives 96 and v10 gives 80. A command that several macros show stands in one
// track only. A macro's closing rests do not move its track's end: in the second case B ends at
// 1440 though its rests run to 4320. A note tied into the end of the song gets no note-off of its
// own; control 123 (all notes off), in the channel's first track at the song's end, stops it.
TEST(Renderer, EachTrackPlaysItsMacro) {
  const Case cases[] = {
      {"the demo: its notes at its times, tempo 132, programs 80 and 4, each rendered once",
       demoDocument(),
       {{"0 tempo 132",         "0 ch1 program 80", "0 ch1 on 76 v100",       "480 ch1 off 76",
         "480 ch1 on 79 v100",  "960 ch1 off 79",   "960 ch1 on 81 v100",     "1920 ch1 off 81",
         "1920 ch1 on 79 v100", "2400 ch1 off 79",  "2400 ch1 on 76 v100",    "2880 ch1 off 76",
         "2880 ch1 on 74 v100", "4320 ch1 off 74",  "4320 ch1 on 72 v100",    "4800 ch1 off 72",
         "4800 ch1 on 74 v100", "5280 ch1 off 74",  "5280 ch1 on 76 v100",    "5760 ch1 off 76",
         "5760 ch1 on 72 v100", "7680 ch1 off 72",  "7680 ch1 control 123 0", "7680 end"},
        {"0 ch2 program 4", "0 ch2 on 60 v100", "1920 ch2 off 60", "1920 ch2 on 57 v100", "3840 ch2 off 57",
         "3840 ch2 on 59 v100", "5760 ch2 off 59", "5760 ch2 on 55 v100", "7680 ch2 off 55", "7680 ch2 control 123 0",
         "7680 end"},
        {"0 ch2 on 64 v100", "1920 ch2 off 64", "1920 ch2 on 60 v100", "3840 ch2 off 60", "3840 ch2 on 62 v100",
         "5760 ch2 off 62", "5760 ch2 on 60 v100", "7680 ch2 off 60", "7680 end"},
        {"0 ch2 on 67 v100", "1920 ch2 off 67", "1920 ch2 on 65 v100", "3840 ch2 off 65", "3840 ch2 on 67 v100",
         "5760 ch2 off 67", "5760 ch2 on 64 v100", "7680 ch2 off 64", "7680 end"}}},
      {"velocities by step, a second v12 after a v10 again 96, the bend nearest the centre that scales to 50",
       "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n"
       "#A= q8%6@5t120v12o5c4v10>c8&k50c8v12o4g4r4;\n#B= q8%6@5t120r4.k50r8v12o5e4r4;\n"
       "#A+= r4>d4^16r8.f4&;\n#B+= r1;\n#A+= f4;\n#B+= r4;\nA;B;\n",
       {{"0 ch1 program 5", "0 tempo 120", "0 ch1 on 60 v96", "480 ch1 off 60", "480 ch1 on 72 v80", "720 ch1 bend 530",
         "960 ch1 off 72", "960 ch1 on 55 v96", "1440 ch1 off 55", "2400 ch1 on 62 v96", "3000 ch1 off 62",
         "3360 ch1 on 65 v96", "4320 ch1 off 65", "4320 ch1 control 123 0", "4320 end"},
        {"960 ch1 on 64 v96", "1440 ch1 off 64", "1440 end"}}},
      {"without #REV; \"<\" goes up; a bend past 772 sets the range to 32; what only A shows is framed by "
       "controller 55; a command inside the ending note comes before its note-off; a note tied into the end "
       "has no note-off",
       "#MACRO{dynamic};//=== Channel 3 =====================\n"
       "#A= @p-64@v100o5c4&k2000<d4 $ e4;\n#B= @p-64o4c4r4g4&;\nA;B;\n",
       {{"0 ch3 control 101 0",
         "0 ch3 control 100 0",
         "0 ch3 control 6 32",
         "0 ch3 control 101 127",
         "0 ch3 control 100 127",
         "0 ch3 control 10 0",
         "0 ch3 control 55 1",
         "0 ch3 control 7 100",
         "0 ch3 control 55 26",
         "0 ch3 on 60 v100",
         "480 ch3 control 55 1",
         "480 ch3 bend 7951",
         "480 ch3 control 55 26",
         "480 ch3 off 60",
         "480 ch3 on 74 v100",
         "960 ch3 off 74",
         "960 ch3 control 55 1",
         "960 ch3 control 56 0",
         "960 ch3 control 55 26",
         "960 ch3 on 76 v100",
         "1440 ch3 off 76",
         "1440 ch3 control 123 0",
         "1440 end"},
        {"0 ch3 on 48 v100", "480 ch3 off 48", "960 ch3 on 55 v100", "960 end"}}},
      {"a command that the higher macro shows after its note's end goes after that note-off, in its track",
       "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n"
       "#A= o5c4&k7c4;\n#B= o5e4k7f4;\nA;B;\n",
       {{"0 ch1 on 60 v100", "960 ch1 off 60", "960 ch1 control 123 0", "960 end"},
        {"0 ch1 on 64 v100", "480 ch1 off 64", "480 ch1 bend 75", "480 ch1 on 65 v100", "960 ch1 off 65", "960 end"}}},
      {"a note tied into the end of a macro that ends before the song still ends there",
       "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n#A= o5c4&;\n#B= o5e2&;\nA;B;\n",
       {{"0 ch1 on 60 v100", "480 ch1 off 60", "960 ch1 control 123 0", "960 end"}, {"0 ch1 on 64 v100", "0 end"}}},
      {"a document without notes: one empty track", "#MACRO{dynamic};#REV;\n", {{"0 end"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto midi = renderMml(c.document);
    // An ASSERT, since value() is read next; a refused document therefore ends the test and leaves
    // the later cases unrun.
    ASSERT_TRUE(midi.ok()) << midi.error();
    const test::RenderedFile file = test::readRenderedFile(midi.value());
    EXPECT_EQ(file.error, "");
    EXPECT_EQ(file.format, 1);
    // The expected times count on this division: with another one the same music would have other
    // ticks.
    EXPECT_EQ(file.division, 480);
    // Compares line by line, so the order of events at one time counts too, such as a bend before
    // the note-off at 480.
    EXPECT_EQ(file.tracks, c.tracks);
  }
}

// Meta events the reader skips: every track's name, and the loop point's marker.
TEST(Renderer, NamesTracksAndMarksTheLoopPoint) {
  // readRenderedFile would not show these events, so the test searches the raw bytes of the file.
  const auto midi = renderMml(
      "#MACRO{dynamic};#REV;\n//=== Channel 10 =====================\n"
      "#A= o5c4 $ c4;\n#B= o5e2;\nA;B;\n");
  ASSERT_TRUE(midi.ok()) << midi.error();
  const std::string bytes(midi.value().begin(), midi.value().end());
  // A meta event is FF, its type and its length: type 03 is a track name, and 0C is the 12
  // characters of "Channel 10 A". The literal is split because the C of "Channel" is a hex digit
  // and would be taken into the \x0C escape.
  EXPECT_NE(bytes.find("\xFF\x03\x0C"
                       "Channel 10 A"),
            std::string::npos);
  EXPECT_NE(bytes.find("\xFF\x03\x0C"
                       "Channel 10 B"),
            std::string::npos);
  // Type 06 is a marker, here with 4 characters.
  EXPECT_NE(bytes.find("\xFF\x06\x04"
                       "loop"),
            std::string::npos);
  // The tracks stand in the order of the macros; find gives the first place of each name.
  EXPECT_LT(bytes.find("Channel 10 A"), bytes.find("Channel 10 B"));
}

// What the reader refuses, and what no MIDI file can carry, though the
// converter writes it for bytes past 127.
TEST(Renderer, RefusesWhatTheReaderRefusesAndWhatMidiCannotCarry) {
  const std::string top = "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n";
  // Columns count from 1 and point at the offending part: in "#A= o5c0;" column 8 is the 0, and in
  // "#A= o10g+4;" it is the g. That note is 12 * 10 + 8 = 128, one past the highest MIDI note.
  const std::pair<std::string, std::string> cases[] = {
      {"#A= o5c0;\nA;\n",
       "MML line 3, column 8: expected a note length that divides 1920 (1, 2, 3, 4, 6, 8, 12, 16, ...), found 0"},
      {"#A= o10g+4;\nA;\n", "MML line 3, column 8: note 128 out of range (0 to 127)"},
      {"#A= v16o5c4;\nA;\n", "MML line 3, column 6: velocity 16 out of range (0 to 15)"},
      {"#A= q0o5c4;\nA;\n", "MML line 3, column 6: gate 0 out of range (1 to 8)"},
      {"#A= o5 Q9 C4;\nA;\n", "MML line 3, column 9: gate 9 out of range (1 to 8)"},
      {"#A= o5[c4;\nA;\n",
       "MML line 3, column 10: expected \"]\" to close the \"[\" of column 7 (a loop stays within its line), found "
       "\";\""},
      {"#A= o5c4]2;\nA;\n", "MML line 3, column 9: expected a loop \"[\" before \"]\", found \"]\" with no loop open"},
      {"#A= o5[c4]0;\nA;\n", "MML line 3, column 11: loop count 0 out of range (1 to 255)"},
      {"#A= o5[[[[[[[[[c4]]]]]]]]];\nA;\n",
       "MML line 3, column 15: expected loops nested at most 8 deep, found a \"[\" at depth 9"},
      {"#A= o5c4;\nA;C;\n",
       "MML line 4, column 3: expected a macro of the block of channel 1 in the play line, found \"C\", which the "
       "block does not define"},
      {"#A= o5c4;\n#B= o5e4;\nA;B;A;\n",
       "MML line 5, column 5: expected each macro at most once in the play line, found \"A\" again"},
  };
  for (const auto& [body, error] : cases) {
    const auto midi = renderMml(top + body);
    ASSERT_FALSE(midi.ok()) << body;
    // The whole message is pinned, position and wording, so a change of wording in the reader has
    // to be made here as well.
    EXPECT_EQ(midi.error(), error);
  }
}

// The renderer takes its text in pieces cut at any byte, so it has to carry an unfinished token or
// line over from one feed to the next. The file comes from finish, after the last piece.
TEST(Renderer, PiecesRenderAsTheWhole) {
  const auto document = test::documentOf(test::twoVoiceExample(), test::optionsFrom("bvlp"));
  ASSERT_TRUE(document.ok()) << document.error();
  const auto whole = renderMml(document.value());
  ASSERT_TRUE(whole.ok()) << whole.error();
  // Size 1 cuts at every place there is; the larger sizes also put several tokens, or parts of
  // them, in one piece.
  for (const std::size_t size : {1, 2, 7, 64}) {
    MmlRenderer renderer;
    for (std::size_t at = 0; at < document.value().size(); at += size) {
      // The last piece may be shorter, as substr stops at the end of the text. The view copies
      // nothing; the document outlives the loop.
      ASSERT_TRUE(renderer.feed(std::string_view(document.value()).substr(at, size)).ok());
    }
    const auto pieces = renderer.finish();
    ASSERT_TRUE(pieces.ok()) << pieces.error();
    EXPECT_EQ(pieces.value(), whole.value()) << "pieces of " << size;
  }
}

// Gives the file's bytes or the error message in one string, so that a refusal shows up in the
// caller's comparison as a readable difference. It stops at the first piece refused. The size must
// be above 0, or the loop would not move on.
std::string renderedInPieces(std::string_view text, std::size_t size) {
  MmlRenderer renderer;
  for (std::size_t at = 0; at < text.size(); at += size) {
    if (Status fed = renderer.feed(text.substr(at, size)); !fed) return fed.error();
  }
  const auto file = renderer.finish();
  return file.ok() ? std::string(file.value().begin(), file.value().end()) : file.error();
}

// What musicians write by hand renders the bytes of the writer's spelling:
// each spelling against its plain form, fed whole, in pieces of 7 bytes and
// byte by byte (so that a CR LF is split between pieces too).
TEST(Renderer, HandSpellingsRenderAsTheWritersSpelling) {
  // Spellings that change the line ends or the header lines write these lines out themselves
  // instead of using this.
  const std::string top = "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n";
  // Both texts must be accepted by the renderer; the test compares their files, not the texts.
  struct Spelling {
    const char* what;
    std::string spelled;
    std::string plain;
  };
  // The gate cases can be worked out by hand: a note sounds for gate/8 of its length and a rest
  // fills what is left. With q7 a quarter of 480 ticks sounds for 420, which is f8.. (240 + 120 +
  // 60), and r32 adds the missing 60. With q4 the tied c4&c4 is first joined to 960 and then
  // halved to 480, hence c4r4. A loop is played out in full, so a v9 set within it still holds in
  // the next round.
  const Spelling spellings[] = {
      {"spaces and tabs between commands and around =, += and ;",
       top + "#A =\tt132 q8 %6 @80 o6 e4 g4 ; \n#A\t+= a2 > c4 < b4 ;\n A ; \n",
       top + "#A= t132q8%6@80o6e4g4;\n#A+= a2>c4<b4;\nA;\n"},
      {"the loop point, ties and joins with spaces or none", top + "#A= o5c4$c8 & k50 c8 ^16 r16 $ d4;\nA;\n",
       top + "#A= o5c4 $ c8&k50c8^16r16 $ d4;\nA;\n"},
      {"CR LF line ends", "#MACRO{dynamic};#REV;\r\n//=== Channel 1 =====================\r\n#A= o5c4;\r\nA;\r\n",
       top + "#A= o5c4;\nA;\n"},
      {"CR line ends, the last line without one",
       "#MACRO{dynamic};#REV;\r//=== Channel 1 =====================\r#A= o5c4;\rA;", top + "#A= o5c4;\nA;\n"},
      {"empty lines and comments anywhere",
       "// my song\n\n#MACRO{dynamic};#REV; // for the compiler\n\n//=== Channel 1 ===================== // lead\n"
       "// verse\n\n#A= o5c4; // bar 1\n   \n#B= o4g4;\n\t// chorus\nA;B; // play\n\n",
       top + "#A= o5c4;\n#B= o4g4;\nA;B;\n"},
      {"the first header on the directive's line, a comment after it (-o)",
       "#MACRO{dynamic}; //=== Channel 2 ===================== // bass\n#A= o3c4>c4;\nA;\n",
       "#MACRO{dynamic};//=== Channel 2 =====================\n#A= o3c4>c4;\nA;\n"},
      {"flats", top + "#A= o5d-4e-8g-8a-4b-4;\nA;\n", top + "#A= o5c+4d+8f+8g+4a+4;\nA;\n"},
      {"a default length, dotted and joined", top + "#A= o5c l8 d e r l4. f g^8 l16 r..;\nA;\n",
       top + "#A= o5c4d8e8r8f4.g4.^8r16..;\nA;\n"},
      {"a default length per macro, reset at #X= in the next block, kept by #X+=",
       top + "#A= l8 o5c c;\n#B= o4g g;\n#A+= c;\n#B+= g;\nA;B;\n//=== Channel 2 =====================\n#A= o3c;\nA;\n",
       top + "#A= o5c8c8;\n#B= o4g4g4;\n#A+= c8;\n#B+= g4;\nA;B;\n//=== Channel 2 =====================\n#A= "
             "o3c4;\nA;\n"},
      {"upper-case notes and commands", top + "#A= T132 Q8%6 @80 V9 O6 E4 G4 L8 A R @V100 @P-5 K5 >C4. <B16 R16;\nA;\n",
       top + "#A= t132q8%6@80v9o6e4g4l8ar@v100@p-5k5>c4.<b16r16;\nA;\n"},
      {"a loop, twice without a count", top + "#A= o5[c4]e4[d8]4;\nA;\n", top + "#A= o5c4c4e4d8d8d8d8;\nA;\n"},
      {"loops inside loops, with octave steps and a velocity", top + "#A= o5 [c8 [>d16<]2 v9 e4]2 r4;\nA;\n",
       top + "#A= o5c8>d16<>d16<v9e4c8>d16<>d16<v9e4r4;\nA;\n"},
      {"a tie across a loop's end", top + "#A= o5[c4&]2c4 r4;\nA;\n", top + "#A= o5c4&c4&c4r4;\nA;\n"},
      {"a play line in another order, spaced", top + "#A= o5c4;\n#B= o4g4;\n B ; A ;\n",
       top + "#A= o5c4;\n#B= o4g4;\nA;B;\n"},
      {"a macro left out of the play line is as if never written, commands and length too",
       top + "#A= t150 q8%6@5 o5c1;\n#B= q8%6@5 @v90 o5e2. k30 r1;\nA;\n", top + "#A= t150 q8%6@5 o5c1;\nA;\n"},
      {"the first macro left out", top + "#A= t150 q8%6@5 o5c1;\n#B= q8%6@5 o5e2;\nB;\n",
       top + "#B= q8%6@5 o5e2;\nB;\n"},
      {"a gate: notes shorter by rests", top + "#A= o5 q4 c4 d4 q6 e2 q7 f4 q8 g4;\nA;\n",
       top + "#A= o5 c8r8 d8r8 e4.r8 f8..r32 g4;\nA;\n"},
      {"a gate on a tied note takes its part of the joined length", top + "#A= o5 q4 c4&c4 d4;\nA;\n",
       top + "#A= o5 c4r4 d8r8;\nA;\n"},
      {"a gate on a note tied into the end: it ends, as a note with a rest after it does",
       top + "#A= o5 q4 c2&;\n#B= o5 e1;\nA;B;\n", top + "#A= o5 c4 r4;\n#B= o5 e1;\nA;B;\n"},
  };
  for (const Spelling& s : spellings) {
    SCOPED_TRACE(s.what);
    const auto plain = renderMml(s.plain);
    // The plain form is the yardstick; if it were refused there would be nothing to compare with.
    ASSERT_TRUE(plain.ok()) << plain.error();
    // Copied into a string because renderedInPieces returns one.
    const std::string bytes(plain.value().begin(), plain.value().end());
    // The first size is the whole text, fed in one call. The other two are spelled
    // std::size_t{...} because a braced list in a range-for needs a single type.
    for (const std::size_t size : {s.spelled.size(), std::size_t{7}, std::size_t{1}}) {
      // An EXPECT, so that the other sizes still run and show whether only the small pieces fail.
      EXPECT_EQ(renderedInPieces(s.spelled, size), bytes) << "pieces of " << size;
    }
  }
}

// A conversion streamed through the sink: the text passes unchanged and the
// file is the whole document's; after a refusal the text still passes whole.
TEST(Renderer, RenderingSinkRendersWhatPassesOnItsWay) {
  // First a document that renders, then one that is refused. The text goes from TextOut through
  // the RenderingSink, which renders it, to the StringSink, which collects it.
  const auto document = test::documentOf(test::twoVoiceExample(), test::optionsFrom("bvlp"));
  ASSERT_TRUE(document.ok()) << document.error();
  StringSink passed;
  RenderingSink rendering(passed);
  TextOut out(rendering, 7);  // a small buffer, so the sink is fed in many pieces
  out.put(document.value());
  // Without the flush the last bytes could still be in TextOut's buffer, and finish would work on
  // a document cut short.
  ASSERT_TRUE(out.flush().ok());
  EXPECT_EQ(passed.text, document.value());
  const auto midi = rendering.finish();
  ASSERT_TRUE(midi.ok()) << midi.error();
  // The file made on the way equals the one rendered from the finished text.
  EXPECT_EQ(midi.value(), renderMml(document.value()).value());

  const std::string refused = "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n#A= o10g+4;\nA;\n";
  StringSink after;
  RenderingSink stopped(after);
  // Each write must report success even once the renderer has given up, since the conversion
  // itself is fine. The view points at the loop's own variable and is good for that one call only.
  for (const char c : refused) ASSERT_TRUE(stopped.write(std::string_view(&c, 1)).ok());
  // Not a byte is lost or held back after the refused note.
  EXPECT_EQ(after.text, refused);
  const auto none = stopped.finish();
  ASSERT_FALSE(none.ok());
  // The error is kept until finish and is the message that renderMml gives for the same text.
  EXPECT_EQ(none.error(), "MML line 3, column 8: note 128 out of range (0 to 127)");
}

// Every k that a bend range reaches comes back as exactly that k, from the
// bend nearest the centre: the next bend toward the centre scales to less.
TEST(Renderer, BendValuesScaleBackToTheirK) {
  // Each pair is a bend range and the widest k it reaches to either side; 32 is the range the
  // renderer sets when a k goes past 772.
  for (const auto& [range, widest] : {std::pair{12, 772}, std::pair{32, 2060}}) {
    for (std::int32_t k = -widest; k <= widest; ++k) {
      const std::int16_t bend = bendValueFor(static_cast<std::uint8_t>(range), k);
      // The way there and back: k is turned into a bend, and the converter's own scaling must
      // return that same k.
      ASSERT_EQ(scaleBend(static_cast<std::uint8_t>(range), bend), k) << "range " << range << ", k " << k;
      // A k of 0 sits on the centre, so no bend is nearer to it.
      if (k != 0) {
        // One step toward 0 from either side. For k 50 at range 12 the bend is 530, and 529 must
        // no longer scale to 50.
        const auto nearer = static_cast<std::int16_t>(bend + (k > 0 ? -1 : 1));
        ASSERT_NE(scaleBend(static_cast<std::uint8_t>(range), nearer), k) << "range " << range << ", k " << k;
      }
    }
  }
  EXPECT_EQ(bendValueFor(12, 0), 0);
  // 8191 and -8192 are the ends of the signed 14-bit bend, so one k past the widest stops there
  // instead of wrapping round.
  EXPECT_EQ(bendValueFor(12, 773), 8191);  // past the range: the nearest it reaches
  EXPECT_EQ(bendValueFor(12, -773), -8192);
}

// Every tempo that a file can give, from any 24-bit microseconds value, is
// read back from the value rendered for it.
TEST(Renderer, TemposReadBackAsTheirBeatsPerMinute) {
  // Holds the tempo checked last; 0 stands for none yet.
  std::uint32_t last = 0;
  // Walks down from the largest value three bytes can hold, so the tempo rises from the slowest.
  // The loop ends when us reaches 0, before the unsigned value could wrap.
  for (std::uint32_t us = 0xFFFFFF; us >= 1; --us) {
    const std::uint16_t tempo = tempoFromMicroseconds(us);
    // Neighbouring values mostly share a tempo, so each run of equal ones is checked once, which
    // keeps a walk over 16,777,215 values short.
    if (tempo == last) continue;
    last = tempo;
    const std::uint32_t rendered = microsecondsFor(tempo);
    // A tempo event has three bytes for its value, and a larger one could not be written.
    ASSERT_LE(rendered, 0xFFFFFFU) << tempo;
    // The rendered value need not be the us that led here; it only has to read back as the same
    // tempo.
    ASSERT_EQ(tempoFromMicroseconds(rendered), tempo) << tempo;
  }
  // 60,000,000 / 132 is 454545.45, and the fraction is dropped; 120 divides evenly to 500,000.
  EXPECT_EQ(microsecondsFor(132), 454545U);
  EXPECT_EQ(microsecondsFor(120), 500000U);
}

}  // namespace
}  // namespace midimacro
