// The MML reader: what it hears in each construct of the writer's dialect,
// the one line it refuses anything else with, and that pieces of any size
// read as the whole text does.

#include "mml/mml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/convert.h"
#include "tests/mml/example_songs.h"
#include "tests/mml/writer_fixtures.h"
#include "tests/support/conversion.h"

namespace midimacro {
namespace {

// Everything the listener is told, one line per call, so that a case reads
// as what a compiler would hear.
class Log final : public MmlListener {
 public:
  // The reader reports reversal as true when the directive line lacks #REV;, as heardBody and the
  // two-bar test show: a document with #REV; is logged as "not reversed".
  void documentStart(bool reversed) override { add(reversed ? "reversed" : "not reversed"); }
  void blockStart(int channel) override { add("block " + std::to_string(channel)); }
  void note(int channel, int macro, const HeardNote& note) override {
    // The suffixes separate cases that share a pitch and a time. A velocity that merely carries
    // over from an earlier note prints "v12", one written for this note prints "v12 written", and
    // a note heard before any velocity prints neither. Leaving a part out when it doesn't apply
    // keeps the expected strings short, but it also means that a new field of the heard note stays
    // untested until it is printed here.
    add(where(channel, macro) + "note " + std::to_string(note.pitch) + " at " + std::to_string(note.start) + " for " +
        std::to_string(note.length) +
        (note.velocity == kNoVelocity ? std::string() : " v" + std::to_string(note.velocity)) +
        (note.velocityWritten ? " written" : "") + (note.heldToEnd ? " held to the end" : ""));
  }
  void command(int channel, int macro, const MmlCommand& command) override {
    // Both tables are indexed by the enumerator's number, so their texts must stand in the order
    // in which the enumerators are declared. Reordering an enumeration would log wrong names, and
    // a kind or tie added without a text here would read past the end of its array.
    static constexpr const char* kKinds[] = {"program", "volume", "pan", "bend", "tempo", "loop"};
    static constexpr const char* kTies[] = {"", " first after &", " later after &"};
    add(where(channel, macro) + kKinds[static_cast<int>(command.kind)] + " " + std::to_string(command.value) + " at " +
        std::to_string(command.time) + kTies[static_cast<int>(command.tie)]);
  }
  void macroLine(int channel, int macro, std::string_view text, std::uint32_t ticks) override {
    // The text is quoted because it may hold spaces and its own semicolon. The number behind it is
    // the length of this one line in ticks, not the macro's running time: a "#A+=" line that
    // follows a full bar of 1920 and holds one quarter logs 480.
    add(where(channel, macro) + "line \"" + std::string(text) + "\" " + std::to_string(ticks));
  }
  void macroEnd(int channel, int macro, std::uint32_t endTime) override {
    // The end is where the macro's written time stops, which can lie after its last sound. For
    // "o5q7c4&" the note sounds 420 ticks, yet the end is 480, and trailing rests count too.
    add(where(channel, macro) + "end " + std::to_string(endTime));
  }
  void macroLeftOut(int channel, int macro) override { add(where(channel, macro) + "left out"); }
  void blockEnd(int channel, std::string_view playLine) override {
    // The play line is logged as the reader hands it over, with its inner spaces and any comment,
    // so a change to how the reader trims it shows up as a failed comparison.
    add("play " + std::to_string(channel) + " " + std::string(playLine));
  }

  // Calls are kept strictly in arrival order, and the tests compare whole vectors, so they pin the
  // sequence of the callbacks as well as their contents. One Log is meant for one reading where
  // the lines are compared, since nothing clears it.
  std::vector<std::string> lines;

 private:
  static std::string where(int channel, int macro) {
    // Macros arrive as numbers from 0, so channel 2 with macro 0 becomes "2A ". For a channel of
    // one digit the prefix is three characters long, which heardBody relies on when it cuts it
    // off.
    return std::to_string(channel) + std::string(1, static_cast<char>('A' + macro)) + " ";
  }
  void add(std::string line) { lines.push_back(std::move(line)); }
};

// What the body of one macro line in a one-block document is heard as,
// leaving out the frame that every case shares.
std::vector<std::string> heardBody(const std::string& body, bool reversed = false) {
  Log log;
  // The flag works by omission: #REV; is written only when reversed is false. The body becomes the
  // single line of macro A on channel 2, with the closing semicolon and the play line added here,
  // so a case must not bring its own.
  const std::string text = std::string("#MACRO{dynamic};") + (reversed ? "" : "#REV;") +
                           "\n//=== Channel 2 =====================\n#A= " + body + ";\nA;\n";
  const Status read = readMml(text, log);
  // A refusal comes back as the only element, so a case that was expected to be heard fails with
  // the reader's own message in the output instead of an empty list.
  if (!read) return {read.error()};
  std::vector<std::string> heard;
  for (const std::string& line : log.lines) {
    // This is a list of what to keep, so the document start, block, macro line and play line are
    // dropped without a word. A new kind of command has to be added here as well as to the table
    // in Log, or the cases would not see it. "2A loop" and "2A line" share their first letters, so
    // a shorter prefix would let the macro line through.
    if (line.starts_with("2A note") || line.starts_with("2A program") || line.starts_with("2A volume") ||
        line.starts_with("2A pan") || line.starts_with("2A bend") || line.starts_with("2A tempo") ||
        line.starts_with("2A loop") || line.starts_with("2A end")) {
      heard.push_back(line.substr(3));
    }
  }
  return heard;
}

// A note is told late, because a tie or a join may still lengthen it: it comes out when the next
// separate note is struck or when the block ends. Commands are told as they are read, so in
// "o5c4k5@v100d4" the bend and volume at 480 stand before the note that started at 0. The expected
// lists follow that order of telling, not the order of time.
TEST(MmlReader, HearsEachConstructOfTheDialect) {
  struct Case {
    const char* what;
    std::string body;
    // True leaves #REV; out of the document, which swaps the octave steps. "o5c4>c4<<c4" is heard
    // as 60, 72, 48 with #REV; and as 60, 48, 72 without it.
    bool reversed;
    std::vector<std::string> heard;
  };
  // Times count 1920 ticks to a whole note, so length n lasts 1920 / n, and each dot adds half of
  // what was added before. In the first case c4 fills 0 to 480, r8 runs to 720, "d+8." lasts 240 +
  // 120 = 360 and ends at 1080, and "e2.." lasts 960 + 480 + 240 = 1680, which gives the end 2760.
  // Pitch is 12 times the octave plus the semitone: o5c is 60 and o10g is 120 + 7 = 127. A gate
  // scales sound but not time: q4 on a quarter sounds 480 * 4 / 8 = 240, and the next note still
  // starts at 480.
  const Case cases[] = {
      {"notes, rests and lengths",
       "o5c4r8d+8.e2..",
       false,
       {"note 60 at 0 for 480", "note 63 at 720 for 360", "note 64 at 1080 for 1680", "end 2760"}},
      {"a chain of lengths", "o4g16^192^1920", false, {"note 55 at 0 for 131", "end 131"}},
      {"a tie joins the same pitch, through commands",
       "o5c8&k50c8",
       false,
       {"bend 50 at 240 first after &", "note 60 at 0 for 480", "end 480"}},
      {"a velocity after a tie strikes the note again",
       "v9o5c8&k50v7c8",
       false,
       {"bend 50 at 240 first after &", "note 60 at 0 for 240 v9 written", "note 60 at 240 for 240 v7 written",
        "end 480"}},
      {"a tie before another pitch ends the note",
       "o5c4&k-300d4",
       false,
       {"bend -300 at 480 first after &", "note 60 at 0 for 480", "note 62 at 480 for 480", "end 960"}},
      {"commands without a tie",
       "o5c4k5@v100d4",
       false,
       {"bend 5 at 480", "volume 100 at 480", "note 60 at 0 for 480", "note 62 at 480 for 480", "end 960"}},
      {"later commands after the same tie",
       "o5c4&@p-64@v100c4",
       false,
       {"pan -64 at 480 first after &", "volume 100 at 480 later after &", "note 60 at 0 for 960", "end 960"}},
      {"octave steps, and their swap without #REV;",
       "o5c4>c4<<c4",
       false,
       {"note 60 at 0 for 480", "note 72 at 480 for 480", "note 48 at 960 for 480", "end 1440"}},
      {"swapped",
       "o5c4>c4<<c4",
       true,
       {"note 60 at 0 for 480", "note 48 at 480 for 480", "note 72 at 960 for 480", "end 1440"}},
      {"velocity stays until the next",
       "v12o5c4c4v0d4",
       false,
       {"note 60 at 0 for 480 v12 written", "note 60 at 480 for 480 v12", "note 62 at 960 for 480 v0 written",
        "end 1440"}},
      {"a note tied into the end of its macro", "o5c4&", false, {"note 60 at 0 for 480 held to the end", "end 480"}},
      {"program, tempo and loop",
       "t132q8%6@80 $ o6e4",
       false,
       {"tempo 132 at 0", "program 80 at 0", "loop 0 at 0", "note 76 at 0 for 480", "end 480"}},
      {"the highest and lowest notes", "o10g1920o0c1920", false, {"note 127 at 0 for 1", "note 0 at 1 for 1", "end 2"}},
      {"the widest numbers",
       "@127@v0@p-64k-2060k2060t3t65535",
       false,
       {"program 127 at 0", "volume 0 at 0", "pan -64 at 0", "bend -2060 at 0", "bend 2060 at 0", "tempo 3 at 0",
        "tempo 65535 at 0", "end 0"}},
      {"what the converter writes for bytes past 127",
       "@255@v255@p191k-8243k8243v31o21d+1920",
       false,
       {"program 255 at 0", "volume 255 at 0", "pan 191 at 0", "bend -8243 at 0", "bend 8243 at 0",
        "note 255 at 0 for 1 v31 written", "end 1"}},
      {"flats",
       "o5e-4b-8d-8",
       false,
       {"note 63 at 0 for 480", "note 70 at 480 for 240", "note 61 at 720 for 240", "end 960"}},
      {"a default length, 4 until set; dots and joins after it",
       "o5cl8r.d^16l4.e",
       false,
       {"note 60 at 0 for 480", "note 62 at 840 for 360", "note 64 at 1200 for 720", "end 1920"}},
      {"spaces and tabs between commands; a loop point without them",
       "o5 c4 &\tk50 c8 ^8 $r4",
       false,
       {"bend 50 at 480 first after &", "loop 0 at 960", "note 60 at 0 for 960", "end 1440"}},
      {"a default length between a note and its tie", "o5c4 l8 & c", false, {"note 60 at 0 for 720", "end 720"}},
      {"upper-case notes and commands",
       "T120O5C4R8D+8L8E@V100@P-3V9K5Q4G",
       false,
       {"tempo 120 at 0", "note 60 at 0 for 480", "note 63 at 720 for 240", "volume 100 at 1200", "pan -3 at 1200",
        "bend 5 at 1200", "note 64 at 960 for 240", "note 67 at 1200 for 120 v9 written", "end 1440"}},
      {"a gate: later notes sound its eighths, at least a tick, and start where the text puts them",
       "o5q4c4d4q1c1920q8e4",
       false,
       {"note 60 at 0 for 240", "note 62 at 480 for 240", "note 60 at 960 for 1", "note 64 at 961 for 480",
        "end 1441"}},
      {"a tied note: the gate where it was struck takes its part of the joined length",
       "o5q6c4&q2c4d4",
       false,
       {"note 60 at 0 for 720", "note 62 at 960 for 120", "end 1440"}},
      {"a note cut short by its gate does not sound into the end",
       "o5q7c4&",
       false,
       {"note 60 at 0 for 420", "end 480"}},
      {"a gate that takes nothing from a note of a tick leaves it sounding into the end",
       "o5q7c1920&",
       false,
       {"note 60 at 0 for 1 held to the end", "end 1"}},
      {"the program prefix's q8 is the whole length again",
       "q4o5c4q8%6@3c4",
       false,
       {"program 3 at 480", "note 60 at 0 for 240", "note 60 at 480 for 480", "end 960"}},
      {"a loop, twice without a count",
       "o5[c8d8]e4",
       false,
       {"note 60 at 0 for 240", "note 62 at 240 for 240", "note 60 at 480 for 240", "note 62 at 720 for 240",
        "note 64 at 960 for 480", "end 1440"}},
      {"loops inside loops, and a loop played once",
       "o5[[c16]3r16]2[d4]1",
       false,
       {"note 60 at 0 for 120", "note 60 at 120 for 120", "note 60 at 240 for 120", "note 60 at 480 for 120",
        "note 60 at 600 for 120", "note 60 at 720 for 120", "note 62 at 960 for 480", "end 1440"}},
      {"commands inside a loop are heard every time through",
       "o5[k5c4]2",
       false,
       {"bend 5 at 0", "bend 5 at 480", "note 60 at 0 for 480", "note 60 at 480 for 480", "end 960"}},
      {"a tie at a loop's end joins the next time through", "o5[c4&]2c4", false, {"note 60 at 0 for 1440", "end 1440"}},
      {"a default length set inside a loop holds for its next time through and after it",
       "o5[c l8]2c",
       false,
       {"note 60 at 0 for 480", "note 60 at 480 for 240", "note 60 at 720 for 240", "end 960"}},
      {"loops eight deep", "o5[[[[[[[[c4]1]1]1]1]1]1]1]1", false, {"note 60 at 0 for 480", "end 480"}},
      {"spaces inside and around loops, the count right after \"]\"",
       "o5 [ c4 ]3 ",
       false,
       {"note 60 at 0 for 480", "note 60 at 480 for 480", "note 60 at 960 for 480", "end 1440"}},
  };
  // The check does not stop at the first mismatch, so one run reports each construct that is heard
  // wrongly, named by its title.
  for (const Case& c : cases) EXPECT_EQ(heardBody(c.body, c.reversed), c.heard) << c.what;
}

TEST(MmlReader, TiesCarryOverBarLinesAndNotesEndAtThePlayLine) {
  Log log;
  // The two macros alternate line by line, so the reader has to keep a separate state for each.
  // Macro A's tie is open at the end of its first line and must still be open after a line of B
  // has been read: 1920 + 480 makes one note of 2400. Macro B keeps its own clock, so its a4 in
  // octave 4, pitch 4 * 12 + 9 = 57, starts at 1920 after the rest.
  ASSERT_TRUE(readMml("#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n"
                      "#A= o5c1&;\n#B= r1;\n#A+= c4;\n#B+= o4a4;\nA;B;\n\n",
                      log)
                  .ok());
  // The four macro lines come first, each told as it ends, while the last note of each macro waits
  // until the play line shows that nothing more can be tied to it. After that come the notes, the
  // ends in letter order, and the play line last.
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "not reversed",
                           "block 1",
                           "1A line \"#A= o5c1&;\" 1920",
                           "1B line \"#B= r1;\" 1920",
                           "1A line \"#A+= c4;\" 480",
                           "1B line \"#B+= o4a4;\" 480",
                           "1A note 60 at 0 for 2400",
                           "1B note 57 at 1920 for 480",
                           "1A end 2400",
                           "1B end 2400",
                           "play 1 A;B;",
                       }));
}

// A bar line's ticks count every time through its loops, so that the bar
// check sees the bar the loop plays.
TEST(MmlReader, ALoopsTicksCountOnItsLine) {
  Log log;
  // Each line fills exactly one bar. The first is 4 * 480 = 1920. In the second the inner loop
  // gives 2 * 120 = 240, with r8 that makes 480, played twice 960, and r2 adds the other 960.
  ASSERT_TRUE(readMml("#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n"
                      "#A= o5[c4]4;\n#A+= [r8 [d16]2]2 r2;\nA;\n",
                      log)
                  .ok());
  std::vector<std::string> lines;
  for (const std::string& line : log.lines) {
    // Only the macro lines matter here; the notes the loops play are left out so that the
    // comparison stays on the tick counts.
    if (line.starts_with("1A line")) lines.push_back(line);
  }
  EXPECT_EQ(lines,
            (std::vector<std::string>{"1A line \"#A= o5[c4]4;\" 1920", "1A line \"#A+= [r8 [d16]2]2 r2;\" 1920"}));
}

// The play line names any of the block's macros, each once, in any order; a
// macro it leaves out is heard (its notes told as they came) and then left
// out in place of its end.
TEST(MmlReader, APlayLineNamesAnyMacrosInAnyOrder) {
  Log log;
  // The order C before A, the spaces around the letters and the comment are all deliberate: each
  // is allowed in a play line, provided that every name is followed by its semicolon.
  ASSERT_TRUE(readMml("#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n"
                      "#A= o5c4;\n#B= o5e4;\n#C= o5g2;\n C ;A; // B muted\n",
                      log)
                  .ok());
  // Ends follow the letters, not the play line's order, so A closes before C although C is named
  // first. B's note is still told before "left out", so a listener can't discard a macro before
  // the play line has been read. The two spaces after "play 1" are the log's separator and the
  // line's own leading space, which the reader keeps.
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "not reversed",
                           "block 1",
                           "1A line \"#A= o5c4;\" 480",
                           "1B line \"#B= o5e4;\" 480",
                           "1C line \"#C= o5g2;\" 960",
                           "1A note 60 at 0 for 480",
                           "1B note 64 at 0 for 480",
                           "1C note 67 at 0 for 960",
                           "1A end 480",
                           "1B left out",
                           "1C end 960",
                           "play 1  C ;A; // B muted",
                       }));
}

TEST(MmlReader, ReadsDocumentsOfEveryShape) {
  // With -o the first header follows the directive on its line; a document
  // without notes is the directive alone, with or without a line end.
  // Hand-edited, empty lines and comments stand anywhere, and a comment may
  // follow the header on the directive's line.
  for (const char* text : {"#MACRO{dynamic};#REV;\n", "#MACRO{dynamic};", "#MACRO{dynamic};\n\n",
                           "#MACRO{dynamic};//=== Channel 16 =====================\n#A= o5c4;\nA;\n\n",
                           "\n// a song\n\n#MACRO{dynamic};#REV; // directives\n\n",
                           "#MACRO{dynamic}; //=== Channel 16 ===================== // drums\r#A= o5c4;\r\rA;\r"}) {
    // Only acceptance is checked here, not what is heard. The last text uses bare carriage
    // returns, so each of them must end a line by itself, and its empty line falls inside a block.
    Log log;
    EXPECT_TRUE(readMml(text, log).ok()) << text;
  }
}

// Each refusal is one line that says where and what, pinned to the letter.
TEST(MmlReader, RefusesTextOutsideTheDialect) {
  const std::string top = "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n";
  struct Case {
    const char* what;
    std::string text;
    std::string error;
    // The default is the wider range. Cases marked kMidi pin the narrower limits, such as octave
    // 10 instead of 21, velocity 15 instead of 31 and program 127 instead of 255, and most of
    // their texts would be accepted under the default.
    MmlRange range = MmlRange::kWriter;
  };
  // Where something is absent, the column is the place where it was due: for "o5c4  // verse" that
  // is column 9, right after the note, not the start of the comment. Numbers of more than seven
  // digits are read as 10000000, which is why both the twenty-digit tempo and the length 12345678
  // report that value. Letters are quoted in the case in which they were written. A change to a
  // message's wording in the reader has to be repeated here.
  const Case cases[] = {
      {"unknown command", top + "#A= o5c4x4;\nA;\n",
       "MML line 3, column 9: \"x\" is not an MML command (notes a-g, r, o, <, >, l, t, v, @, @v, @p, k, q, %, $, &, "
       "^)"},
      {"a control byte", top + "#A= o5c4\x01;\nA;\n",
       "MML line 3, column 9: byte 0x01 is not an MML command (notes a-g, r, o, <, >, l, t, v, @, @v, @p, k, q, %, $, "
       "&, ^)"},
      {"length 0", top + "#A= o5c0;\nA;\n",
       "MML line 3, column 8: expected a note length that divides 1920 (1, 2, 3, 4, 6, 8, 12, 16, ...), found 0"},
      {"unterminated line", top + "#A= o5c4\nA;\n",
       "MML line 3, column 9: expected \";\" to end the macro line, found the end of the line"},
      {"a carriage return ends the line", top + "#A= o5c4\r;\nA;\n",
       "MML line 3, column 9: expected \";\" to end the macro line, found the end of the line"},
      {"a comment before the \";\"", top + "#A= o5c4  // verse\nA;\n",
       "MML line 3, column 9: expected \";\" to end the macro line, found a \"//\" comment"},
      {"octave out of range", top + "#A= o22c4;\nA;\n", "MML line 3, column 6: octave 22 out of range (0 to 21)"},
      {"octave out of MIDI's range", top + "#A= o11c4;\nA;\n", "MML line 3, column 6: octave 11 out of range (0 to 10)",
       MmlRange::kMidi},
      {"octave step past MIDI's top", top + "#A= o10c4>c4;\nA;\n",
       "MML line 3, column 10: octave 11 out of range (0 to 10)", MmlRange::kMidi},
      {"a line of a macro never defined", top + "#A= o5c4;\n#B+= r4;\nA;\n",
       "MML line 4, column 1: expected \"#B=\" to start macro B, found \"#B+=\" first"},
      {"a play line naming a macro never defined", top + "#A= o5c4;\nA;B;\n",
       "MML line 4, column 3: expected a macro of the block of channel 1 in the play line, found \"B\", which the "
       "block does not define"},
      {"a play line naming a macro twice", top + "#A= o5c4;\n#B= o5e4;\nB;A; B;\n",
       "MML line 5, column 6: expected each macro at most once in the play line, found \"B\" again"},
      {"a play line that stops short, spaced", top + "#A= o5c4;\n#B= o5e4;\n A ; B // no \";\" after B\n",
       "MML line 5, column 7: expected the play line \"A;B;\" (the block's macros in letter order), found \"A ; B\""},
      {"a play line without its marks", top + "#A= o5c4;\n#B= o5e4;\nAB;\n",
       "MML line 5, column 2: expected the play line \"A;B;\" (the block's macros in letter order), found \"AB;\""},
      {"a lower-case letter in the play line", top + "#A= o5c4;\na;\n",
       "MML line 4, column 1: expected the play line \"A;\" (the block's macros in letter order), found \"a;\""},
      {"no directive", "#A= o5c4;\n",
       "MML line 1, column 1: expected \"#MACRO{dynamic};\" to start the document, found \"#A=\""},
      {"an empty document", "",
       "MML line 1, column 1: expected \"#MACRO{dynamic};\" to start the document, found the end of the document"},
      {"comments and empty lines only", "// a song\r\n\r\n",
       "MML line 3, column 1: expected \"#MACRO{dynamic};\" to start the document, found the end of the document"},
      {"a channel header before the directive", "//=== Channel 1 =====================\n",
       "MML line 1, column 1: expected \"#MACRO{dynamic};\" to start the document, found \"//===\""},
      {"something else after the directive", "#MACRO{dynamic};#REV\n",
       "MML line 1, column 17: expected \"#REV;\", a channel header or the end of the line after "
       "\"#MACRO{dynamic};\", found \"#REV\""},
      {"a macro line outside a block", "#MACRO{dynamic};#REV;\n#A= o5c4;\n",
       "MML line 2, column 1: expected a channel header \"//=== Channel N =====================\" before \"#A=\""},
      {"a long word is cut short", "#MACRO{dynamic};#REV;\n  AWordOfFortyEightLettersGoesOnPastFortyOfThem!!!\n",
       "MML line 2, column 3: expected a channel header \"//=== Channel N =====================\" before "
       "\"AWordOfFortyEightLettersGoesOnPastFortyO...\""},
      {"a malformed header", "#MACRO{dynamic};#REV;\n//=== Channel 1 ==== // strings\n",
       "MML line 2, column 1: expected a channel header \"//=== Channel N =====================\", found "
       "\"//=== Channel 1 ====\""},
      {"a header's words alone, then a comment", "#MACRO{dynamic};#REV;\n//=== Channel // strings\n",
       "MML line 2, column 1: expected a channel header \"//=== Channel N =====================\", found "
       "\"//=== Channel\""},
      {"text after a header", "#MACRO{dynamic};#REV;\n//=== Channel 1 ===================== x\n",
       "MML line 2, column 39: expected the end of the line (or a \"//\" comment) after the channel header, found "
       "\"x\""},
      {"channel 17", "#MACRO{dynamic};#REV;\n//=== Channel 17 =====================\n",
       "MML line 2, column 15: channel 17 out of range (1 to 16)"},
      {"channels out of order", top + "#A= o5c4;\nA;\n//=== Channel 1 =====================\n",
       "MML line 5, column 15: expected a channel above 1 (blocks go up by channel), found channel 1"},
      {"a header inside a block", top + "#A= o5c4;\n//=== Channel 2 =====================\n",
       "MML line 4, column 1: expected the play line \"A;\" to end the block of channel 1, found a channel header"},
      {"a document that stops inside a block", top + "#A= o5c4;\n",
       "MML line 4, column 1: expected the play line \"A;\" to end the block of channel 1, found the end of the "
       "document"},
      {"a block without macros", top + "A;\n",
       "MML line 3, column 1: expected a macro line \"#A= ...;\" in the block of channel 1, found \"A;\""},
      {"a macro defined twice", top + "#A= o5c4;\n#A= o5c4;\nA;\n",
       "MML line 4, column 1: expected \"#A+=\" to go on with macro A, found a second \"#A=\""},
      {"a lower-case macro letter", top + "#a= o5c4;\nA;\n",
       "MML line 3, column 1: expected a macro line \"#X= ...;\" or \"#X+= ...;\" with X a letter A to Z, found "
       "\"#a=\""},
      {"text after the \";\"", top + "#A= o5c4;r4;\nA;\n",
       "MML line 3, column 10: expected the end of the line (or a \"//\" comment) after the \";\" that ends the macro "
       "line, found \"r4;\""},
      {"the program prefix spelled wrong", top + "#A= q8%5@3;\nA;\n",
       "MML line 3, column 7: expected \"%6\", found \"%5\""},
      {"gate 0", top + "#A= q0 %6 @3;\nA;\n", "MML line 3, column 6: gate 0 out of range (1 to 8)"},
      {"gate 9", top + "#A= Q9;\nA;\n", "MML line 3, column 6: gate 9 out of range (1 to 8)"},
      {"q without its number", top + "#A= q@3;\nA;\n",
       "MML line 3, column 6: expected a number after \"q\", found \"@\""},
      {"a command without its number", top + "#A= @;\nA;\n",
       "MML line 3, column 6: expected a number after \"@\", found \";\""},
      {"a space inside a command", top + "#A= t 132;\nA;\n",
       "MML line 3, column 6: expected a number after \"t\", found a space"},
      {"a tab inside a command", top + "#A= o\t5c4;\nA;\n",
       "MML line 3, column 6: expected a number after \"o\", found a tab"},
      {"a chain ending in ^", top + "#A= o5c4^;\nA;\n",
       "MML line 3, column 10: expected a number after \"^\", found \";\""},
      {"^ after a command", top + "#A= o5c4k5^8;\nA;\n",
       "MML line 3, column 11: expected a note or rest right before \"^\", found \"^\" with none before it"},
      {"a default length without its number", top + "#A= l;\nA;\n",
       "MML line 3, column 6: expected a number after \"l\", found \";\""},
      {"a default length of 0", top + "#A= l0;\nA;\n",
       "MML line 3, column 6: expected a note length that divides 1920 (1, 2, 3, 4, 6, 8, 12, 16, ...), found 0"},
      {"dots on a dotted default length", top + "#A= o5l4..c.;\nA;\n",
       "MML line 3, column 12: expected at most 2 dots after length 4, found 3"},
      {"program 256", top + "#A= @256;\nA;\n", "MML line 3, column 6: program 256 out of range (0 to 255)"},
      {"program 128 for MIDI", top + "#A= @128;\nA;\n", "MML line 3, column 6: program 128 out of range (0 to 127)",
       MmlRange::kMidi},
      {"volume 256", top + "#A= @v256;\nA;\n", "MML line 3, column 7: volume 256 out of range (0 to 255)"},
      {"volume 128 for MIDI", top + "#A= @v128;\nA;\n", "MML line 3, column 7: volume 128 out of range (0 to 127)",
       MmlRange::kMidi},
      {"pan 192", top + "#A= @p192;\nA;\n", "MML line 3, column 7: pan 192 out of range (-64 to 191)"},
      {"pan 64 for MIDI", top + "#A= @p64;\nA;\n", "MML line 3, column 7: pan 64 out of range (-64 to 63)",
       MmlRange::kMidi},
      {"bend -8244", top + "#A= k-8244;\nA;\n", "MML line 3, column 6: bend -8244 out of range (-8243 to 8243)"},
      {"bend 2061 for MIDI", top + "#A= k2061;\nA;\n", "MML line 3, column 6: bend 2061 out of range (-2060 to 2060)",
       MmlRange::kMidi},
      {"tempo 2", top + "#A= t2;\nA;\n", "MML line 3, column 6: tempo 2 out of range (3 to 65535)"},
      {"a huge number", top + "#A= t99999999999999999999;\nA;\n",
       "MML line 3, column 6: tempo 10000000 out of range (3 to 65535)"},
      {"seven digits, the most read whole", top + "#A= t9999999;\nA;\n",
       "MML line 3, column 6: tempo 9999999 out of range (3 to 65535)"},
      {"eight digits, read as the ceiling", top + "#A= o5c12345678;\nA;\n",
       "MML line 3, column 8: expected a note length that divides 1920 (1, 2, 3, 4, 6, 8, 12, 16, ...), found "
       "10000000"},
      {"a length past a whole note", top + "#A= o5c3840;\nA;\n",
       "MML line 3, column 8: expected a note length that divides 1920 (1, 2, 3, 4, 6, 8, 12, 16, ...), found 3840"},
      {"velocity 32", top + "#A= v32;\nA;\n", "MML line 3, column 6: velocity 32 out of range (0 to 31)"},
      {"velocity 16 for MIDI", top + "#A= v16;\nA;\n", "MML line 3, column 6: velocity 16 out of range (0 to 15)",
       MmlRange::kMidi},
      {"a length that divides no whole note", top + "#A= o5c7;\nA;\n",
       "MML line 3, column 8: expected a note length that divides 1920 (1, 2, 3, 4, 6, 8, 12, 16, ...), found 7"},
      {"a length past 1920", top + "#A= r3840;\nA;\n",
       "MML line 3, column 6: expected a note length that divides 1920 (1, 2, 3, 4, 6, 8, 12, 16, ...), found 3840"},
      {"a dot that leaves half a tick", top + "#A= r1920.;\nA;\n",
       "MML line 3, column 6: expected at most 0 dots after length 1920, found 1"},
      {"three dots", top + "#A= r4...;\nA;\n", "MML line 3, column 6: expected at most 2 dots after length 4, found 3"},
      {"a sharp of e", top + "#A= o5e+4;\nA;\n",
       "MML line 3, column 7: expected \"+\" after c, d, f, g or a only, found \"e+\""},
      {"a flat of c", top + "#A= o5c-4;\nA;\n",
       "MML line 3, column 7: expected \"-\" after d, e, g, a or b only, found \"c-\""},
      {"a note before any octave", top + "#A= c4;\nA;\n",
       "MML line 3, column 5: expected an octave \"o\" before the first note, found \"c\""},
      {"an octave step before any octave", top + "#A= >c4;\nA;\n",
       "MML line 3, column 5: expected an octave \"o\" before the first octave step, found \">\""},
      {"a note above 255", top + "#A= o21e4;\nA;\n", "MML line 3, column 8: note 256 out of range (0 to 255)"},
      {"a note above 127 for MIDI", top + "#A= o10g+4;\nA;\n", "MML line 3, column 8: note 128 out of range (0 to 127)",
       MmlRange::kMidi},
      {"a note above 127 for MIDI, as a flat", top + "#A= o10a-4;\nA;\n",
       "MML line 3, column 8: note 128 out of range (0 to 127)", MmlRange::kMidi},
      {"a tie after a rest", top + "#A= r4&;\nA;\n",
       "MML line 3, column 7: expected a note right before the tie \"&\", found \"&\" with no note before it"},
      {"a tie after a command", top + "#A= o5c4k5 &;\nA;\n",
       "MML line 3, column 12: expected a note right before the tie \"&\", found \"&\" with no note before it"},
      {"two ties", top + "#A= o5c4& &;\nA;\n",
       "MML line 3, column 11: expected a note after the tie \"&\", found a second \"&\""},
      {"an upper-case command is quoted as written", top + "#A= O5E+4;\nA;\n",
       "MML line 3, column 7: expected \"+\" after c, d, f, g or a only, found \"E+\""},
      {"an upper-case command's number", top + "#A= T 120;\nA;\n",
       "MML line 3, column 6: expected a number after \"T\", found a space"},
      {"an upper-case letter that is no command", top + "#A= o5c4X;\nA;\n",
       "MML line 3, column 9: \"X\" is not an MML command (notes a-g, r, o, <, >, l, t, v, @, @v, @p, k, q, %, $, &, "
       "^)"},
      {"a loop never closed", top + "#A= o5[c4 [d4]2;\nA;\n",
       "MML line 3, column 16: expected \"]\" to close the \"[\" of column 7 (a loop stays within its line), found "
       "\";\""},
      {"a loop across two lines", top + "#A= o5[c4;\n#A+= d4]2;\nA;\n",
       "MML line 3, column 10: expected \"]\" to close the \"[\" of column 7 (a loop stays within its line), found "
       "\";\""},
      {"a loop closed without being opened", top + "#A= o5c4]2;\nA;\n",
       "MML line 3, column 9: expected a loop \"[\" before \"]\", found \"]\" with no loop open"},
      {"a loop count of 0", top + "#A= o5[c4]0;\nA;\n", "MML line 3, column 11: loop count 0 out of range (1 to 255)"},
      {"a loop count of 256", top + "#A= o5[c4]256;\nA;\n",
       "MML line 3, column 11: loop count 256 out of range (1 to 255)"},
      {"an empty loop", top + "#A= o5[ ]3;\nA;\n",
       "MML line 3, column 7: expected something to repeat between \"[\" and \"]\", found nothing"},
      {"loops nine deep", top + "#A= o5[[[[[[[[[c4]]]]]]]]];\nA;\n",
       "MML line 3, column 15: expected loops nested at most 8 deep, found a \"[\" at depth 9"},
      {"a space before a loop's count", top + "#A= o5[c4] 3;\nA;\n",
       "MML line 3, column 12: \"3\" is not an MML command (notes a-g, r, o, <, >, l, t, v, @, @v, @p, k, q, %, $, &, "
       "^)"},
      {"a join after a loop", top + "#A= o5[c4]2^8;\nA;\n",
       "MML line 3, column 12: expected a note or rest right before \"^\", found \"^\" with none before it"},
      {"an octave step past MIDI's top on a later time through", top + "#A= o9[>c4]3;\nA;\n",
       "MML line 3, column 8: octave 11 out of range (0 to 10)", MmlRange::kMidi},
      {"loops that read too much again", top + "#A= o5[[[r1920]255]255]255;\nA;\n",
       "MML line 3, column 15: expected loops that repeat at most 1000000 characters of MML in the whole document, "
       "found more"},
  };
  for (const Case& c : cases) {
    Log log;
    const Status read = readMml(c.text, log, c.range);
    // A text that is wrongly accepted ends the whole test, because there is no error to ask for in
    // the next check. A wrong message only fails its own case and lets the rest run.
    ASSERT_FALSE(read.ok()) << c.what;
    EXPECT_EQ(read.error(), c.error) << c.what;
  }
}

TEST(MmlReader, RefusesASongPastTheLast32BitTick) {
  // 2,236,963 whole notes reach 4,294,968,960 ticks; one fewer fits.
  std::string chain = "r1";
  // The chain already holds one whole note and the loop adds 2,236,961 more, so it has 2,236,962.
  // That is 4,294,967,040 ticks, 255 below the largest 32-bit value, and a further whole note
  // can't fit.
  for (int i = 1; i < 2236962; ++i) chain += "^1";
  const std::string top = "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n#A= ";
  Log log;
  EXPECT_TRUE(readMml(top + chain + ";\nA;\n", log).ok());
  const Status read = readMml(top + chain + "^1;\nA;\n", log);
  ASSERT_FALSE(read.ok());
  // Column 5 is where the rest begins, not where the last "^1" stands: the whole chain counts as
  // one length, and it is refused at its start.
  EXPECT_EQ(read.error(), "MML line 3, column 5: expected a song of at most 4294967295 ticks, found a longer one");
}

// The bound on what loops read again is the whole document's: each line
// below reads 326,390 characters again, so three pass and a fourth does not.
TEST(MmlReader, LoopsReadAtMostAMillionCharactersAgainInADocument) {
  // The first reading of a loop is free, and only the 254 repeats count. The inner body "r1920"
  // has 5 characters and is repeated in each of the 255 outer passes: 255 * 254 * 5 = 323,850. The
  // outer body "[r1920]255" has 10 characters: 254 * 10 = 2,540. Together they make 326,390, so
  // three lines come to 979,170 and a fourth would reach 1,305,560.
  std::string text = "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n#A= [[r1920]255]255;\n";
  for (int line = 0; line < 2; ++line) text += "#A+= [[r1920]255]255;\n";
  Log log;
  EXPECT_TRUE(readMml(text + "A;\n", log).ok());
  const Status read = readMml(text + "#A+= [[r1920]255]255;\nA;\n", log);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(),
            "MML line 6, column 13: expected loops that repeat at most 1000000 characters of MML in the whole "
            "document, found more");
}

// A CR at the end of one piece and an LF at the start of the next end one
// line, not two: the refusal on the third line names line 3.
TEST(MmlReader, ACarriageReturnAndLineFeedInTwoPiecesEndOneLine) {
  Log log;
  MmlReader reader(log);
  for (const char* piece :
       {"#MACRO{dynamic};#REV;\r", "\n//=== Channel 1 =====================\r", "\n#A= o5c0;\r", "\nA;\r\n"}) {
    const Status fed = reader.feed(piece);
    // The refusal is awaited after each piece instead of at a fixed one, so the test does not
    // depend on whether the reader judges a line at its CR or only when the next piece arrives.
    if (!fed.ok()) {
      EXPECT_EQ(fed.error(),
                "MML line 3, column 8: expected a note length that divides 1920 (1, 2, 3, 4, 6, 8, 12, 16, ...), "
                "found 0");
      return;
    }
  }
  // Reached only when all four pieces were accepted. Without it the test would pass in that case,
  // having compared nothing.
  ADD_FAILURE() << "the length 0 was not refused";
}

// Each LF is replaced by the given line end and other characters are copied as they are, so the
// text passed in should use bare LF; a CR LF already present would become CR CR LF.
std::string withLineEnds(const std::string& text, const std::string& lineEnd) {
  std::string spelled;
  for (const char c : text) spelled += c == '\n' ? lineEnd : std::string(1, c);
  return spelled;
}

// A document heard in pieces of any size, even one byte at a time, is heard
// exactly as the whole text; so is a refusal, and so are CR LF line ends
// split between pieces.
TEST(MmlReader, PiecesOfAnySizeReadAsTheWhole) {
  const auto document = test::documentOf(test::twoVoiceExample(), test::optionsFrom("vbo"));
  ASSERT_TRUE(document.ok()) << document.error();
  std::string damaged = document.value();
  // The last "f4" is damaged, so that much of the document is heard before the reader meets the
  // length 0. The example has to contain an "f4": if rfind found none, replace would throw
  // std::out_of_range.
  damaged.replace(damaged.rfind("f4"), 2, "f0");
  for (const std::string& text : {document.value(), damaged, withLineEnds(damaged, "\r\n")}) {
    // The reading in one go is the yardstick for the loop below, so no expected lines or messages
    // are spelled out here.
    Log whole;
    const Status wholeRead = readMml(text, whole);
    // Sizes 1 to 20 are all tried, because small pieces cut commands, numbers and CR LF pairs at
    // many different places. After that the step is 7 (27, 34 and so on), which keeps the number
    // of readings down on a long text.
    for (std::size_t size = 1; size <= text.size(); size += size < 20 ? 1 : 7) {
      Log pieces;
      MmlReader reader(pieces);
      Status status = Done{};
      // Feeding stops at the first refusal, so the status keeps that error. The last piece may be
      // shorter than the others, since substr stops at the end of the text.
      for (std::size_t at = 0; at < text.size() && status.ok(); at += size) {
        status = reader.feed(std::string_view(text).substr(at, size));
      }
      // Finishing tells the reader that no more text will come, which it can't know from the
      // pieces. It is skipped after a refusal, because its result would overwrite the error to be
      // compared.
      if (status.ok()) status = reader.finish();
      // This has to hold before the errors are compared: if only one of the two readings was
      // refused, the other would have no error to give.
      ASSERT_EQ(status.ok(), wholeRead.ok()) << "pieces of " << size;
      if (!status.ok()) {
        EXPECT_EQ(status.error(), wholeRead.error()) << "pieces of " << size;
      }
      // The logs are compared after a refusal too, so the listener must have been told the same
      // calls up to that point, whatever the size of the pieces.
      EXPECT_EQ(pieces.lines, whole.lines) << "pieces of " << size;
    }
  }
}

}  // namespace
}  // namespace midimacro
