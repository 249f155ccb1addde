// The installed library's calls against the real program, linked as a
// program that uses the library is (the archive, through the public header
// alone): the same document, the same report, the same refusals, and the
// same results on many threads at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "midimacro/midimacro.h"
#include "tests/support/damaged_files.h"
#include "tests/support/midi_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"

namespace midimacro {
namespace {

using test::ByteVector;
using test::TrackBuilder;

const std::string kBinary = MIDIMACRO_BINARY;

ByteVector fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const ByteVector& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string withoutLineEnd(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// value / scale with as many decimals as scale has zeros.
std::string decimal(std::uint64_t value, std::uint64_t scale) {
  std::string fraction = std::to_string(value % scale);
  fraction.insert(0, std::to_string(scale).size() - 1 - fraction.size(), '0');
  return std::to_string(value / scale) + "." + fraction;
}

// The lines of --report written from the figures alone, so that every
// figure is held to what the program prints.
std::string reportFrom(const api::Figures& f) {
  std::string text = "report: " + std::to_string(f.bars) + " bars; tempo: " + std::to_string(f.tempoEvents) + " events";
  if (f.tempoEvents != 0) {
    text += f.tempoChannel != 0 ? ", written in channel " + std::to_string(f.tempoChannel)
                                : ", not written (no channel has notes)";
  }
  text += "\n";
  for (const api::TempoRounding& t : f.tempoRoundings) {
    text += "report: tempo " + decimal(t.bpmHundredths, 100) + " written as t" + std::to_string(t.written) + " (" +
            decimal(t.slowerTenths, 10) + " % slower)\n";
  }
  if (f.smpte) {
    text += "report: SMPTE time: " +
            (f.smpte->dropsFrames ? std::string("29.97") : std::to_string(f.smpte->framesPerSecond)) +
            " frames per second, " + std::to_string(f.smpte->ticksPerFrame) + " ticks per frame, read at " +
            std::to_string(f.smpte->ticksPerSecond) + " ticks per second\n";
  }
  for (const api::ChannelFigures& c : f.channels) {
    const std::string channel = "report: channel " + std::to_string(c.channel) + ": ";
    text += channel + std::to_string(c.notes) + " notes, " + std::to_string(c.macros) + " macros; cut short " +
            std::to_string(c.cutShort) + ", shared " + std::to_string(c.shared) + ", re-struck " +
            std::to_string(c.reStruck) + ", lengthened " + std::to_string(c.lengthened) + "\n";
    if (!f.heard) continue;
    const std::uint64_t perMille = c.heardNotes == 0 ? 1000 : c.kept * 1000 / c.heardNotes;
    text += channel + "kept " + std::to_string(c.kept) + " of " + std::to_string(c.heardNotes) + " note starts (" +
            decimal(perMille, 10) + " %), moved " + std::to_string(c.moved) + ", cut short " +
            std::to_string(c.heardCutShort) + ", lost " + std::to_string(c.lost) + "\n";
  }
  if (!f.unheard.empty()) text += "report: the document could not be heard back: " + f.unheard + "\n";
  return text;
}

// The program's report less its grid line, which the figures leave to the
// JSON report (held whole to the program's below).
std::string withoutGridLine(const std::string& report) {
  std::string lines;
  for (std::size_t at = 0; at < report.size();) {
    const std::size_t end = report.find('\n', at) + 1;
    const std::string line = report.substr(at, end - at);
    if (!line.starts_with("report: grid ") && !line.starts_with("report: no grid ")) lines += line;
    at = end;
  }
  return lines;
}

struct OptionSet {
  const char* what;
  std::vector<std::string> words;
  api::Options options;
};

const OptionSet kOptionSets[] = {
    {"none", {}, {}},
    {"every controller, velocity and reversed octaves",
     {"-v", "-e", "-l", "-b", "-p", "-o"},
     {.velocity = true, .expression = true, .volume = true, .pitchBend = true, .pan = true, .reverseOctaves = true}},
    {"no hold, a 1/16 grid, two voices, retrigger",
     {"-h", "-q", "16", "--voices", "2", "--retrigger"},
     {.hold = false, .quantize = 16, .voices = 2, .retrigger = true}},
    {"a 1/4 grid and one voice", {"-q", "4", "--voices", "1"}, {.quantize = 4, .voices = 1}},
};

class Api : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.made()); }

  // The songs, written where the program can read them: the example, the
  // fuzzer's findings (notes shared past a lowered voice count among them),
  // and small songs for what they lack (frames, tempos written rounded,
  // notes piled on one channel, one of no length).
  std::vector<std::string> songs() const {
    std::vector<std::string> paths = {std::string(MIDIMACRO_SOURCE_DIR) + "/examples/demo.mid"};
    for (const auto& entry : std::filesystem::directory_iterator(MIDIMACRO_FUZZ_REGRESSIONS)) {
      if (entry.path().extension() == ".mid") paths.push_back(entry.path().string());
    }
    const auto add = [&](const std::string& name, const ByteVector& bytes) {
      paths.push_back(scratch_ / name);
      writeFile(paths.back(), bytes);
    };
    add("frames.mid", test::smfFile({TrackBuilder().noteOn(0, 3, 60, 100).noteOff(1000, 3, 60)}, 0xE728));
    add("drop-frame.mid", test::smfFile({TrackBuilder().noteOn(0, 0, 64, 90).noteOff(700, 0, 64)}, 0xE350));
    add("rounded.mid", test::smfFile({TrackBuilder()
                                          .tempo(0, 465200)
                                          .noteOn(0, 0, 60, 100)
                                          .noteOff(480, 0, 60)
                                          .tempo(0, 299401)
                                          .noteOn(0, 0, 62, 100)
                                          .noteOff(500, 0, 62)}));
    TrackBuilder pile;
    for (int note = 60; note < 66; ++note) pile.noteOn(note == 60 ? 0 : 7, 1, note, 40 + 10 * (note - 60));
    pile.control(10, 1, 64, 127).noteOff(300, 1, 61).noteOn(3, 1, 61, 50).control(200, 1, 64, 0);
    pile.noteOn(10, 1, 70, 100).noteOff(0, 1, 70);
    for (int note = 60; note < 66; ++note) pile.noteOff(note == 60 ? 700 : 5, 1, note);
    add("pile.mid", test::smfFile({TrackBuilder().tempo(0, 600000), pile}));
    add("tempo-only.mid", test::smfFile({TrackBuilder().tempo(0, 600000).program(1921, 0, 3)}));
    return paths;
  }

  const test::ScratchDirectory scratch_{"midimacro-api"};
};

// Each song under each option set: the text is the program's standard
// output, the report its --report lines, and the figures say the same; the
// JSON report is what --report=json writes after the file's names.
TEST_F(Api, ConvertsAsTheProgramDoes) {
  for (const std::string& song : songs()) {
    const ByteVector midi = fileBytes(song);
    for (const OptionSet& set : kOptionSets) {
      SCOPED_TRACE(song + ", options: " + set.what);
      std::vector<std::string> args = {kBinary, "--report"};
      args.insert(args.end(), set.words.begin(), set.words.end());
      args.push_back(song);
      const auto program = test::runProgram(args);
      ASSERT_EQ(program.exitStatus, 0) << program.err;

      const auto converted = api::convert(midi, set.options);
      ASSERT_TRUE(converted.ok()) << converted.error().message;
      EXPECT_EQ(converted.value().text, program.out);
      EXPECT_EQ(converted.value().report, program.err);
      EXPECT_TRUE(converted.value().figures.heard);
      EXPECT_EQ(reportFrom(converted.value().figures), withoutGridLine(program.err));

      args[1] = "--report=json";
      const auto json = test::runProgram(args);
      ASSERT_EQ(json.exitStatus, 0) << json.err;
      ASSERT_EQ(converted.value().reportJson.front(), '{');
      EXPECT_EQ(json.err, R"({"path":")" + song + R"(","output":"-","status":"converted",)" +
                              converted.value().reportJson.substr(1) + "\n");
    }
  }
}

// Not heard back: the same text, and the figures and report without what
// hearing finds, as the program's report would be without its heard lines.
TEST_F(Api, ConvertsUnheardWhenAskedTo) {
  const std::string song = std::string(MIDIMACRO_SOURCE_DIR) + "/examples/demo.mid";
  const auto program = test::runProgram({kBinary, "--report", "--voices", "2", song});
  std::string unheardLines;
  for (std::size_t at = 0; at < program.err.size();) {
    const std::size_t end = program.err.find('\n', at) + 1;
    const std::string line = program.err.substr(at, end - at);
    if (line.find(": kept ") == std::string::npos) unheardLines += line;
    at = end;
  }

  const auto converted = api::convert(fileBytes(song), {.voices = 2, .hear = false});
  ASSERT_TRUE(converted.ok());
  EXPECT_EQ(converted.value().text, program.out);
  EXPECT_FALSE(converted.value().figures.heard);
  EXPECT_EQ(converted.value().report, unheardLines);
  EXPECT_EQ(reportFrom(converted.value().figures), withoutGridLine(unheardLines));
}

// A caller's sink gets the document piece by piece, whole and in order, with
// the same figures; a refused file gives it nothing; a sink that takes no
// more ends the writing, and the conversion still gives its figures.
TEST_F(Api, WritesIntoTheCallersSink) {
  class Pieces final : public api::DocumentSink {
   public:
    explicit Pieces(std::size_t takes) : takes_(takes) {}
    bool write(std::string_view piece) override {
      if (pieces == takes_) return false;
      ++pieces;
      text += piece;
      return true;
    }
    std::string text;
    std::size_t pieces = 0;

   private:
    std::size_t takes_;
  };
  // A song whose document is several of the writer's blocks long.
  TrackBuilder track;
  for (int i = 0; i < 20000; ++i)
    track.noteOn(i == 0 ? 0 : 30, 0, static_cast<std::uint8_t>(40 + i % 40), 100)
        .noteOff(30, 0, static_cast<std::uint8_t>(40 + i % 40));
  const ByteVector midi = test::smfFile({track});
  const auto whole = api::convert(midi, {.velocity = true});
  ASSERT_TRUE(whole.ok());

  Pieces all(SIZE_MAX);
  const auto converted = api::convert(midi, {.velocity = true}, all);
  ASSERT_TRUE(converted.ok());
  EXPECT_GT(all.pieces, 1U);
  EXPECT_EQ(all.text, whole.value().text);
  EXPECT_TRUE(converted.value().text.empty());
  EXPECT_EQ(converted.value().report, whole.value().report);
  EXPECT_EQ(converted.value().reportJson, whole.value().reportJson);

  Pieces none(SIZE_MAX);
  ASSERT_FALSE(api::convert(ByteVector{'M', 'T', 'h', 'd'}, {}, none).ok());
  EXPECT_EQ(none.pieces, 0U);

  Pieces one(1);
  const auto cut = api::convert(midi, {.velocity = true}, one);
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(one.pieces, 1U);
  EXPECT_EQ(one.text, whole.value().text.substr(0, one.text.size()));
  EXPECT_FALSE(cut.value().figures.heard && cut.value().figures.unheard.empty());
}

// Every refusal: its kind, and its message the line the program prints for
// the same file or option value.
TEST_F(Api, RefusesAsTheProgramDoes) {
  const std::string song = scratch_ / "song.mid";
  writeFile(song, test::smfFile({TrackBuilder().noteOn(0, 0, 60, 100).noteOff(480, 0, 60)}));
  const ByteVector midi = fileBytes(song);
  struct OptionCase {
    std::vector<std::string> words;
    api::Options options;
    std::string field;
  };
  const OptionCase optionCases[] = {
      {{"-q", "0"}, {.quantize = 0}, "quantize"},
      {{"-q", "193"}, {.quantize = 193}, "quantize"},
      {{"-q", "-16"}, {.quantize = -16}, "quantize"},
      {{"--voices", "0"}, {.voices = 0}, "voices"},
      {{"--voices", "27"}, {.voices = 27}, "voices"},
      {{"-q", "0", "--voices", "0"}, {.quantize = 0, .voices = 0}, "quantize"},
  };
  // The plain words of each option's refusal, for callers other than the command line.
  const std::map<std::string, std::string> optionWords = {
      {"quantize", "quantize must be between 1 and 192"},
      {"voices", "voices must be between 1 and 26"},
  };
  for (const OptionCase& c : optionCases) {
    std::vector<std::string> args = {kBinary};
    args.insert(args.end(), c.words.begin(), c.words.end());
    args.push_back(song);
    SCOPED_TRACE(args[1] + " " + args[2]);
    const auto program = test::runProgram(args);
    ASSERT_EQ(program.exitStatus, 255);
    const auto converted = api::convert(midi, c.options);
    ASSERT_FALSE(converted.ok());
    EXPECT_EQ(converted.error().kind, api::Error::Kind::kOption);
    EXPECT_EQ(converted.error().message, program.err.substr(0, program.err.find('\n')));
    EXPECT_EQ(converted.error().field, c.field);
    EXPECT_EQ(converted.error().words, optionWords.at(c.field));
    const auto checked = api::checkOptions(c.options);  // the same check, without a song
    ASSERT_TRUE(checked.has_value());
    EXPECT_EQ(checked->message, converted.error().message);
    EXPECT_EQ(checked->words, converted.error().words);
  }
  // The ends of each range are taken.
  for (const api::Options& options : {api::Options{.quantize = 1, .voices = 1}, {.quantize = 192, .voices = 26}}) {
    EXPECT_TRUE(api::convert(midi, options).ok());
  }

  // Each of the reader's lines and its plain words, "{}" the track's number
  // (and then the track is known); the byte is where the refused part starts.
  const std::map<std::string, std::string> readerWords = {
      {"KORVA: HeaderChunk Illegal, abort...", "the file does not start with a MIDI header chunk (MThd)"},
      {"KORVA: HeaderChunk Length Illegal, abort...", "the header chunk's length is not 6"},
      {"KORVA: HeaderChunk Too Short, abort...", "the file is cut short in its header chunk"},
      {"KORVA: Division Illegal, abort...", "the header's division gives no ticks to count time in"},
      {"KORVA: TrackChunk Illegal, abort...", "track {} does not start with a track chunk (MTrk)"},
      {"KORVA: TrackChunk Too Short, abort...", "the file is cut short before track {}"},
      {"KORVA: TrackChunk Length Illegal, abort...", "track {}'s chunk runs past the end of the file"},
      {"KORVA: TrackData Too Short, abort...", "the file is cut short in track {}"},
      {"KORVA: Running Status Illegal, abort...",
       "track {} has a data byte where a status byte belongs, with no status before it to repeat"},
  };
  for (const test::DamagedFile& damaged : test::damagedFiles()) {
    SCOPED_TRACE(damaged.name);
    const std::string path = scratch_ / "damaged.mid";
    writeFile(path, damaged.bytes);
    const auto program = test::runProgram({kBinary, path});
    ASSERT_EQ(program.exitStatus, 1);
    const auto converted = api::convert(damaged.bytes);
    ASSERT_FALSE(converted.ok());
    const api::Error& error = converted.error();
    EXPECT_EQ(error.kind, api::Error::Kind::kMidi);
    EXPECT_EQ(error.message, withoutLineEnd(program.err));
    ASSERT_EQ(readerWords.count(error.message), 1U);
    std::string words = readerWords.at(error.message);
    const std::size_t number = words.find("{}");
    EXPECT_EQ(error.position.track.has_value(), number != std::string::npos);
    if (error.position.track) words.replace(number, 2, std::to_string(*error.position.track));
    EXPECT_EQ(error.words, words);
    ASSERT_TRUE(error.position.byte.has_value());
    EXPECT_LT(*error.position.byte, damaged.bytes.size() + 1);
    EXPECT_TRUE(error.field.empty());
  }
}

// Where the reader says a file is refused: the track, and the byte its chunk starts at.
TEST_F(Api, NamesTheTrackAndByteOfARefusal) {
  const ByteVector note = TrackBuilder().noteOn(0, 0, 60, 100).endOfTrack().chunk();
  const ByteVector header = test::smfHeader(2);
  const auto file = [&](std::initializer_list<ByteVector> parts) { return test::concat(parts); };
  struct Case {
    const char* what;
    ByteVector bytes;
    std::optional<std::uint32_t> track;
    std::uint64_t byte;
  };
  const std::uint64_t second = header.size() + note.size();
  const Case cases[] = {
      {"the header", file({{'M', 'T', 'h', 'x'}, note}), std::nullopt, 0},
      {"track 1 cut short", file({header, TrackBuilder().raw({0x00, 0x90}).chunk()}), 1, header.size()},
      {"track 2 cut short", file({header, note, TrackBuilder().raw({0x00, 0x90}).chunk()}), 2, second},
      {"track 2 missing", file({header, note}), 2, second},
      {"track 2 with a running status of nothing", file({header, note, TrackBuilder().raw({0x00, 60, 1}).chunk()}), 2,
       second},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto converted = api::convert(c.bytes);
    ASSERT_FALSE(converted.ok());
    EXPECT_EQ(converted.error().position.track, c.track);
    EXPECT_EQ(converted.error().position.byte, c.byte);
  }
}

// The option table as the library hands it to a binding: every conversion
// option by its keyword, which sets the field the command line's option sets.
TEST_F(Api, EveryOptionOfTheTableSetsWhatItsWordsSet) {
  // A song that every option changes the document of.
  const std::string song = scratch_ / "every-option.mid";
  writeFile(song, test::smfFile({TrackBuilder()
                                     .control(0, 0, 7, 100)
                                     .control(0, 0, 11, 90)
                                     .control(0, 0, 10, 20)
                                     .pitchBend(0, 0, 1000)
                                     .noteOn(0, 0, 60, 100)
                                     .noteOn(10, 0, 64, 50)
                                     .noteOn(0, 0, 67, 70)
                                     .control(100, 0, 64, 127)
                                     .noteOff(50, 0, 60)
                                     .noteOn(7, 0, 60, 90)
                                     .noteOff(200, 0, 60)
                                     .noteOff(0, 0, 64)
                                     .noteOff(0, 0, 67)
                                     .control(10, 0, 64, 0)
                                     .noteOn(0, 0, 84, 100)
                                     .noteOff(480, 0, 84)}));
  const ByteVector midi = fileBytes(song);
  std::vector<std::string> keywords;
  for (const api::OptionInfo& option : api::optionTable()) {
    SCOPED_TRACE(std::string(option.keyword));
    keywords.emplace_back(option.keyword);
    std::vector<std::string> args = {kBinary};
    args.push_back(option.letter != '\0' ? std::string{'-', option.letter} : "--" + std::string(option.longName));
    api::Options options;
    if (option.kind == api::OptionInfo::Kind::kFlag) {
      EXPECT_TRUE(api::setFlag(options, option.keyword, !option.flagDefault));
      EXPECT_FALSE(api::setCount(options, option.keyword, 2));  // of the other kind
    } else {
      EXPECT_TRUE(api::setCount(options, option.keyword, option.minimum + 1));
      EXPECT_FALSE(api::setFlag(options, option.keyword, true));
      args.push_back(std::to_string(option.minimum + 1));
    }
    args.push_back(song);
    const auto program = test::runProgram(args);
    ASSERT_EQ(program.exitStatus, 0);
    const auto converted = api::convert(midi, options);
    ASSERT_TRUE(converted.ok()) << converted.error().message;
    EXPECT_EQ(converted.value().text, program.out);
    EXPECT_NE(converted.value().text, api::convert(midi).value().text) << "the song shows no change";
  }
  EXPECT_EQ(keywords, (std::vector<std::string>{"velocity", "expression", "volume", "pitch_bend", "pan",
                                                "reverse_octaves", "hold", "quantize", "voices", "retrigger"}));
  api::Options options;
  EXPECT_FALSE(api::setFlag(options, "report", true));  // not a conversion option
  EXPECT_FALSE(api::checkOptions(options).has_value());
}

// A document rendered is the file --render writes of it; a refused document
// gives the program's line.
TEST_F(Api, RendersAsTheProgramDoes) {
  const auto converted = api::convert(fileBytes(std::string(MIDIMACRO_SOURCE_DIR) + "/examples/demo.mid"),
                                      {.velocity = true, .pitchBend = true, .voices = 3});
  ASSERT_TRUE(converted.ok());
  const std::string refused = "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n#A= o5c0;\nA;\n";
  for (const std::string& document : {converted.value().text, refused}) {
    const std::string path = scratch_ / "song.mml";
    writeFile(path, ByteVector(document.begin(), document.end()));
    const auto program = test::runProgram({kBinary, "--render", path});
    const auto rendered = api::render(document);
    if (program.exitStatus == 0) {
      ASSERT_TRUE(rendered.ok()) << rendered.error().message;
      EXPECT_EQ(std::string(rendered.value().begin(), rendered.value().end()), program.out);
    } else {
      EXPECT_EQ(program.exitStatus, 1);
      ASSERT_FALSE(rendered.ok());
      const api::Error& error = rendered.error();
      EXPECT_EQ(error.kind, api::Error::Kind::kMml);
      EXPECT_EQ(error.message, withoutLineEnd(program.err));
      // The line and column that the program's line names, and its words after them.
      EXPECT_EQ(error.position.line, 3U);
      ASSERT_TRUE(error.position.column.has_value());
      EXPECT_EQ(error.message, "MML line 3, column " + std::to_string(*error.position.column) + ": " + error.words);
      EXPECT_FALSE(error.words.empty());
    }
  }
  EXPECT_EQ(test::runProgram({kBinary, "--version"}).out, "midimacro " + std::string(api::version()) + "\n");
}

// Four threads converting and rendering the same songs at once, over and
// over, get what one thread gets.
// What a caller may want besides the document and its figures: the document
// kept up to a cap (the rest counted), the MIDI file it plays, the notes as
// it plays them for a song of at most so many, and the page's fields in the
// JSON report, which only add to the figures.  Bytes given up convert alike.
TEST_F(Api, GivesWhatIsWanted) {
  const ByteVector midi = fileBytes(std::string(MIDIMACRO_SOURCE_DIR) + "/examples/demo.mid");
  const api::Options options{.velocity = true, .voices = 2};
  const auto plain = api::convert(midi, options);
  ASSERT_TRUE(plain.ok());
  const api::Conversion& whole = plain.value();
  const auto render = api::render(whole.text);
  ASSERT_TRUE(render.ok());
  std::uint64_t notes = 0;
  for (const api::ChannelFigures& channel : whole.figures.channels) notes += channel.notes;
  ASSERT_GT(notes, 1U);

  struct Case {
    std::string name;
    api::Wanted wanted;
    std::size_t kept;
    bool rendered;
    bool listed;
  };
  const std::size_t size = whole.text.size();
  const Case cases[] = {
      {"nothing more", {}, size, false, false},
      {"a cap of 100 bytes", {.documentCap = 100}, 100, false, false},
      {"a cap of nothing", {.documentCap = 0}, 0, false, false},
      {"a cap past the document", {.documentCap = size + 1}, size, false, false},
      {"the rendered file", {.render = true}, size, true, false},
      {"the notes of a song of no more", {.notesUpTo = notes}, size, false, true},
      {"no notes of a song of more", {.notesUpTo = notes - 1}, size, false, false},
      {"all, as the page asks",
       {.documentCap = 100, .render = true, .notesUpTo = notes, .pageFields = true},
       100,
       true,
       true},
  };
  // The page's fields: each channel's letters, then the song's end, whether
  // the notes were listed and why a render failed, after the figures.
  const std::regex pageFields(
      R"(,"letters":"[A-Z]*"|,"end_time":\d+,"notes_listed":(true|false)(,"unrendered":"[^"]*")?)");
  for (const Case& c : cases) {
    for (const bool givenUp : {false, true}) {
      SCOPED_TRACE(c.name + (givenUp ? ", bytes given up" : ""));
      const auto converted =
          givenUp ? api::convert(ByteVector(midi), options, c.wanted) : api::convert(midi, options, c.wanted);
      ASSERT_TRUE(converted.ok());
      const api::Conversion& got = converted.value();
      EXPECT_EQ(got.text, whole.text.substr(0, c.kept));
      EXPECT_EQ(got.documentBytes, size);
      EXPECT_EQ(got.report, whole.report);
      ASSERT_EQ(got.rendered.has_value(), c.rendered);
      if (c.rendered) {
        ASSERT_TRUE(got.rendered->ok());
        EXPECT_EQ(got.rendered->value(), render.value());
      }
      ASSERT_EQ(got.notes.has_value(), c.listed);
      if (c.listed) {
        const api::NoteSpans& spans = *got.notes;
        EXPECT_GT(spans.size(), 0U);
        for (const std::size_t column :
             {spans.end.size(), spans.pitch.size(), spans.channel.size(), spans.macro.size(), spans.ending.size()}) {
          EXPECT_EQ(column, spans.size());
        }
        EXPECT_TRUE(std::is_sorted(spans.start.begin(), spans.start.end()));
      }
      if (c.wanted.pageFields) {
        EXPECT_NE(got.reportJson.find(R"("notes_listed":true,"unrendered":""})"), std::string::npos);
        EXPECT_EQ(std::regex_replace(got.reportJson, pageFields, ""), whole.reportJson);
      } else {
        EXPECT_EQ(got.reportJson, whole.reportJson);
      }
    }
  }

  // One voice for two notes: the first is cut short, both on macro A, and
  // the second plays to its note-off; the page's fields name the macro.
  const ByteVector crowded = test::smfFile(
      {TrackBuilder().noteOn(0, 0, 60, 100).noteOn(240, 0, 64, 100).noteOff(240, 0, 60).noteOff(0, 0, 64)});
  const auto converted = api::convert(crowded, {.voices = 1}, api::Wanted{.notesUpTo = 2, .pageFields = true});
  ASSERT_TRUE(converted.ok());
  ASSERT_TRUE(converted.value().notes.has_value());
  const api::NoteSpans& spans = *converted.value().notes;
  ASSERT_EQ(spans.size(), 2U);
  EXPECT_EQ(spans.ending, (std::vector{api::NoteEnding::kCutShort, api::NoteEnding::kNoteOff}));
  EXPECT_EQ(spans.macro, (std::vector<std::uint8_t>{0, 0}));
  EXPECT_NE(converted.value().reportJson.find(R"("cut_short":1,)"), std::string::npos);
  EXPECT_NE(converted.value().reportJson.find(R"("letters":"A"})"), std::string::npos);
  EXPECT_NE(converted.value().reportJson.find(R"("end_time":480,"notes_listed":true})"), std::string::npos);
}

TEST_F(Api, GivesTheSameResultsOnManyThreads) {
  struct Job {
    ByteVector midi;
    api::Options options;
  };
  std::vector<Job> jobs;
  for (const std::string& song : songs()) {
    for (const OptionSet& set : kOptionSets) jobs.push_back({fileBytes(song), set.options});
  }
  const auto outcome = [](const Job& job) {
    const auto converted = api::convert(job.midi, job.options);
    const auto rendered = api::render(converted.value().text);
    return converted.value().text + converted.value().report +
           (rendered.ok() ? std::string(rendered.value().begin(), rendered.value().end()) : rendered.error().message);
  };
  std::vector<std::string> alone;
  for (const Job& job : jobs) alone.push_back(outcome(job));

  constexpr int kThreads = 4;
  constexpr int kRounds = 5;
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t j = 0; j < jobs.size(); ++j) seen[t].push_back(outcome(jobs[(j + t) % jobs.size()]));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), kRounds * jobs.size());
    for (std::size_t i = 0; i < seen[t].size(); ++i) {
      EXPECT_EQ(seen[t][i], alone[(i % jobs.size() + t) % jobs.size()]) << "thread " << t << ", conversion " << i;
    }
  }
}

}  // namespace
}  // namespace midimacro
