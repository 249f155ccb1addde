/*
 * Checks how words and values become RunOptions, file lists and error messages. The first half
 * drives parseCommandLine through a helper that builds an argv from strings, with one table of
 * cases for what is taken and another for what ends the parse. The second half works on
 * kOptionTable directly: setOption must keep the same bounds, a value read back must set the same
 * options again, and the manual page and help text must match the table. A new option therefore
 * has to reach the table, the page and the expectations here together.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/messages.h"
#include "core/messages.h"
#include "core/option_table.h"

namespace midimacro {
namespace {

TEST(LeadingNumber, ReadsLikeAtoi) {
  struct Case {
    const char* text;
    long long value;
  };
  // White space and one sign may come before the digits, and the first other character ends the
  // number. A sign not followed at once by a digit gives 0, as in "+-3" and "- 3", and a leading
  // zero does not mean octal: "0192" is 192.
  const Case cases[] = {
      {"8", 8},   {"8x", 8}, {"  +12", 12}, {"\t\n 7", 7}, {"-4", -4}, {"0192", 192},
      {"abc", 0}, {"", 0},   {"+-3", 0},    {"- 3", 0},    {"x8", 0},  {"4 2", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(leadingNumber(c.text), c.value) << '"' << c.text << '"';
}

// A value that wrapped around could land inside 1 to 192.
TEST(LeadingNumber, HugeValuesStayOutOfRange) {
  // The first two are 2^32 + 8 and 2^64 + 8: cut to 32 or 64 bits they would read as a valid 8.
  for (const char* text : {"4294967304", "18446744073709551624", "99999999999999999999999999"}) {
    EXPECT_GT(leadingNumber(text), 192) << text;
  }
  // Only the side of the range is checked, so leadingNumber is free to stop at a limit of its own
  // as long as the sign is kept.
  for (const char* text : {"-4294967304", "-18446744073709551624"}) {
    EXPECT_LT(leadingNumber(text), 1) << text;
  }
}

Expected<CommandLine> parse(std::vector<std::string> args) {
  // The program name goes in before any pointer is taken, because an insert moves the strings. The
  // pointers then lead into this function's own copy of args, which is writable and lives until
  // the call has returned.
  args.insert(args.begin(), "midimacro");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  // As in main, a null pointer follows the last argument and is not counted in the size passed on.
  argv.push_back(nullptr);
  return parseCommandLine(static_cast<int>(args.size()), argv.data());
}

// Copies of the compared fields, so that two option sets compare as tuples. A field left out here
// would go unnoticed in the parse test below.
auto fieldsOf(const RunOptions& o) {
  return std::tuple(o.enableVelocity, o.enableExpression, o.enableLevelChange, o.enablePitchBend, o.enablePanpot,
                    o.reverseOctaveShift, o.enableHold, o.enableQuantize, o.quantizeStep, o.initialVoiceCount,
                    o.enableRetrigger);
}

TEST(ParseCommandLine, SetsOptionsAndCollectsFiles) {
  struct Case {
    std::vector<std::string> args;
    RunOptions options;
    std::vector<std::string> files;
  };
  // The seven letters that take no value. -h clears its flag where the other six set theirs, hence
  // the one false.
  const RunOptions all{.enableVelocity = true,
                       .enableExpression = true,
                       .enableLevelChange = true,
                       .enablePitchBend = true,
                       .enablePanpot = true,
                       .reverseOctaveShift = true,
                       .enableHold = false};
  // The step is 1920 divided by the -q number, kept whole: 4 gives 480, and 7 gives 274 from
  // 274.28.
  const auto quantized = [](std::int32_t step) { return RunOptions{.enableQuantize = true, .quantizeStep = step}; };
  // Expected options start from the defaults, so each row also checks that nothing unnamed
  // changed. Files keep their order wherever options stand between them, and the last of a
  // repeated option wins: "-q4 -q 8" leaves 240, and "--voices=1 --voices 012" leaves a decimal
  // 12.
  const Case cases[] = {
      {{}, {}, {}},
      {{"in.mid"}, {}, {"in.mid"}},
      {{"-v", "-e", "-l", "-b", "-p", "-o", "-h", "in.mid", "out.mml"}, all, {"in.mid", "out.mml"}},
      {{"-velbpoh", "in.mid"}, all, {"in.mid"}},
      {{"in.mid", "-v", "out.mml", "-q", "4", "extra"},
       RunOptions{.enableVelocity = true, .enableQuantize = true, .quantizeStep = 480},
       {"in.mid", "out.mml", "extra"}},
      {{"-q1", "in.mid"}, quantized(1920), {"in.mid"}},
      {{"-q", "4", "in.mid"}, quantized(480), {"in.mid"}},
      {{"-q7"}, quantized(274), {}},
      {{"-q12"}, quantized(160), {}},
      {{"-q192"}, quantized(10), {}},
      {{"-q8x"}, quantized(240), {}},
      {{"-q4", "-q", "8"}, quantized(240), {}},
      {{"-m", "in.mid"}, {}, {"in.mid"}},
      {{"-x", "-v", "in.mid"}, RunOptions{.enableVelocity = true}, {"in.mid"}},  // unknown letter skipped
      {{"in.mid", "-q"}, {}, {"in.mid"}},                                        // -q without a value is skipped too
      {{"--voices=3", "in.mid"}, RunOptions{.initialVoiceCount = 3}, {"in.mid"}},
      {{"in.mid", "--voices", "26"}, RunOptions{.initialVoiceCount = 26}, {"in.mid"}},
      {{"--voices=1", "--voices", "012"}, RunOptions{.initialVoiceCount = 12}, {}},
      {{"--retrigger", "-v", "in.mid"}, RunOptions{.enableVelocity = true, .enableRetrigger = true}, {"in.mid"}},
      {{"in.mid", "--voices"}, {}, {"in.mid"}},  // without a value: reported by getopt and skipped
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& arg : c.args) name += arg + " ";
    const auto parsed = parse(c.args);
    // A failed parse has no value to compare, so the test ends here. The joined arguments in the
    // message tell which row it was.
    ASSERT_TRUE(parsed.ok()) << name << parsed.error();
    EXPECT_EQ(fieldsOf(parsed.value().options), fieldsOf(c.options)) << name;
    EXPECT_EQ(parsed.value().files, c.files) << name;
  }
}

TEST(ParseCommandLine, ReportIsAskedForByItsOwnFlag) {
  EXPECT_FALSE(parse({"in.mid"}).value().showReport);
  // The -v after --report must still be read as an option, not as the report's value.
  const auto parsed = parse({"in.mid", "--report", "-v"});
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed.value().showReport);
  EXPECT_TRUE(parsed.value().options.enableVelocity);
  EXPECT_EQ(parsed.value().files, std::vector<std::string>{"in.mid"});
}

// The options of whole collections, and --report's one value.
TEST(ParseCommandLine, CollectionOptions) {
  struct Case {
    std::vector<std::string> args;
    bool showReport;
    bool jsonReport;
    // Optional, so that an option not given differs from an empty one: "--out-dir=" yields an
    // empty string, not nullopt.
    std::optional<std::string> outDir;
    std::optional<int> jobs;
    bool update;
    std::vector<std::string> files;
  };
  // The last --report decides alone, so "--report=json --report" turns the JSON form off again.
  // Rows with --jobs or --update also give --out-dir, since they are refused without it; an empty
  // directory name still counts as given. 1024 and 001 are the accepted ends of the --jobs range.
  const Case cases[] = {
      {{"in.mid"}, false, false, std::nullopt, std::nullopt, false, {"in.mid"}},
      {{"--report=json", "in.mid"}, false, true, std::nullopt, std::nullopt, false, {"in.mid"}},
      // An optional value is only ever given with "=": the next word is a file.
      {{"--report", "json"}, true, false, std::nullopt, std::nullopt, false, {"json"}},
      {{"--report=json", "--report"}, true, false, std::nullopt, std::nullopt, false, {}},
      {{"--out-dir", "out", "a.mid", "songs"}, false, false, "out", std::nullopt, false, {"a.mid", "songs"}},
      {{"songs", "--out-dir=out", "--jobs", "4", "--update"}, false, false, "out", 4, true, {"songs"}},
      {{"--jobs=1024", "--out-dir=", "x"}, false, false, "", 1024, false, {"x"}},
      {{"--jobs=001", "--out-dir", "o", "--report=json"}, false, true, "o", 1, false, {}},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& arg : c.args) name += arg + " ";
    const auto parsed = parse(c.args);
    ASSERT_TRUE(parsed.ok()) << name << parsed.error();
    EXPECT_EQ(parsed.value().showReport, c.showReport) << name;
    EXPECT_EQ(parsed.value().jsonReport, c.jsonReport) << name;
    EXPECT_EQ(parsed.value().outDir, c.outDir) << name;
    EXPECT_EQ(parsed.value().jobs, c.jobs) << name;
    EXPECT_EQ(parsed.value().update, c.update) << name;
    EXPECT_EQ(parsed.value().files, c.files) << name;
  }
}

TEST(ParseCommandLine, CollectionOptionsRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string_view error;
  };
  // The --jobs range rows include --out-dir, so that the number is the only thing wrong with them.
  // The value of --report must match exactly, so capitals and an empty value are refused. A lone
  // "-" among the files cannot go with --out-dir.
  const Case cases[] = {
      {{"--out-dir=o", "--jobs=0"}, messages::kJobsRange},
      {{"--out-dir=o", "--jobs=1025"}, messages::kJobsRange},
      {{"--out-dir=o", "--jobs", "two"}, messages::kJobsRange},
      {{"--out-dir=o", "--jobs=-1"}, messages::kJobsRange},
      {{"--out-dir=o", "--jobs="}, messages::kJobsRange},
      {{"--out-dir=o", "--jobs=99999999999999999999"}, messages::kJobsRange},
      {{"--report=JSON", "in.mid"}, messages::kReportValue},
      {{"--report=", "in.mid"}, messages::kReportValue},
      {{"--jobs=2", "in.mid"}, messages::kNeedsOutDir},
      {{"in.mid", "out.mml", "--update"}, messages::kNeedsOutDir},
      {{"--out-dir", "o", "a.mid", "-"}, messages::kOutDirStandardInput},
  };
  for (const Case& c : cases) {
    const auto parsed = parse(c.args);
    ASSERT_FALSE(parsed.ok()) << c.args.back();
    EXPECT_EQ(parsed.error(), c.error) << c.args.back();
  }
}

// Strictly a decimal number from 1 to 26, unlike the atoi reading of -q; a
// bad value ends the parse at once, whatever follows.
TEST(ParseCommandLine, VoicesValueOutsideOneTo26Fails) {
  // --voices takes the next word whatever it looks like, so "-3" and "in.mid" are read as its
  // value and refused. The twenty nines exceed 64 bits and must be refused, not wrapped. In the
  // last row an earlier good value does not help, and the bad -q after it is never reported.
  const std::vector<std::vector<std::string>> cases = {
      {"--voices=0"},
      {"--voices=27"},
      {"--voices", "-3"},
      {"--voices=abc"},
      {"--voices=3x"},
      {"--voices="},
      {"--voices= 3"},
      {"--voices=+3"},
      {"--voices=3.0"},
      {"--voices", "in.mid"},
      {"--voices=99999999999999999999"},
      {"--voices=4", "in.mid", "--voices=0", "-q0"},
  };
  for (const auto& args : cases) {
    const auto parsed = parse(args);
    ASSERT_FALSE(parsed.ok()) << args.back();
    EXPECT_EQ(parsed.error(), "error: --voices n requires 1 ~ 26");
    // The library's one check refused it, in its words for other callers.
    EXPECT_EQ(parsed.failure().reason.field, "voices");
    EXPECT_EQ(parsed.failure().reason.words, "voices must be between 1 and 26");
  }
  // With the order turned round, -q0 is met first and its message wins. That message ends in a
  // line break, which the --voices one does not.
  EXPECT_EQ(parse({"-q0", "--voices=0"}).error(), std::string(messages::kQuantizeRange) + "\n");
}

TEST(ParseCommandLine, QuantizeValueOutsideOneTo192Fails) {
  // "abc" and the empty value read as 0 and so fall below 1. One bad value is enough, whether a
  // good -q comes after it or before it.
  const std::vector<std::vector<std::string>> cases = {
      {"-q0"},    {"-q193"},        {"-q", "-4"},   {"-qabc"},
      {"-q", ""}, {"-q4294967304"}, {"-q0", "-q4"}, {"-q4", "in.mid", "-q200"},
  };
  for (const auto& args : cases) {
    const auto parsed = parse(args);
    ASSERT_FALSE(parsed.ok()) << args.back();
    EXPECT_EQ(parsed.error(), std::string(messages::kQuantizeRange) + "\n");
    EXPECT_EQ(parsed.failure().reason.field, "quantize");
    EXPECT_EQ(parsed.failure().reason.words, "quantize must be between 1 and 192");
  }
}

}  // namespace
}  // namespace midimacro

// The option table as every caller meets it: the one check of a conversion
// option's value, and the manual page's option list, which is written by
// hand and held to the table here.
namespace midimacro::option_table_test {

// Throws on an unknown keyword, so that a misspelt one fails its test with a message instead of
// dereferencing null.
const OptionSpec& named(std::string_view keyword) {
  const OptionSpec* spec = conversionOptionNamed(keyword);
  if (spec == nullptr) throw std::logic_error("no conversion option " + std::string(keyword));
  return *spec;
}

// Gives the number the exact type that OptionValue holds for a count. An empty optional of that
// type means no value, while a switch holds a bool.
std::optional<long long> count(long long n) { return n; }

TEST(SetOption, TakesValuesWithinBoundsAndRefusesTheRestInPlainWords) {
  struct Case {
    std::string_view keyword;
    OptionValue value;
    RunOptions expected;     // when taken
    // Empty words mark a row as taken and choose the branch below. The line may be empty for a
    // refused row too, as for velocity.
    std::string_view words;  // when refused
    std::string_view line;
  };
  // An empty count is taken and leaves the defaults, and so does 26 voices, because 26 is the
  // default. A value of the wrong kind is refused even where it might convert, such as 1 for a
  // switch or true for a count.
  const Case cases[] = {
      {"velocity", true, {.enableVelocity = true}, "", ""},
      {"hold", false, {.enableHold = false}, "", ""},  // the keyword names the field: hold=false is -h
      {"retrigger", true, {.enableRetrigger = true}, "", ""},
      {"quantize", count(1), {.enableQuantize = true, .quantizeStep = 1920}, "", ""},
      {"quantize", count(7), {.enableQuantize = true, .quantizeStep = 274}, "", ""},
      {"quantize", count(192), {.enableQuantize = true, .quantizeStep = 10}, "", ""},
      {"quantize", std::optional<long long>(), {}, "", ""},
      {"voices", count(1), {.initialVoiceCount = 1}, "", ""},
      {"voices", count(26), {}, "", ""},
      {"voices", std::optional<long long>(), {}, "", ""},
      {"quantize", count(0), {}, "quantize must be between 1 and 192", messages::kQuantizeRange},
      {"quantize", count(193), {}, "quantize must be between 1 and 192", messages::kQuantizeRange},
      {"quantize", count(-16), {}, "quantize must be between 1 and 192", messages::kQuantizeRange},
      {"voices", count(0), {}, "voices must be between 1 and 26", messages::kVoicesRange},
      {"voices", count(1LL << 40), {}, "voices must be between 1 and 26", messages::kVoicesRange},
      {"velocity", count(1), {}, "velocity must be true or false", ""},
      {"quantize", true, {}, "quantize must be a whole number, or none", messages::kQuantizeRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + (c.words.empty() ? " taken" : " refused"));
    RunOptions options;
    const Status set = setOption(options, named(c.keyword), c.value);
    if (c.words.empty()) {
      ASSERT_TRUE(set.ok()) << set.error();
      EXPECT_EQ(options, c.expected);
      // Only the kind is compared, bool or count, because the number may come back changed: a
      // quantize of 191 reads back as 192.
      EXPECT_EQ(optionValue(options, named(c.keyword)).index(), c.value.index());
    } else {
      ASSERT_FALSE(set.ok());
      EXPECT_EQ(set.failure().reason.words, c.words);
      EXPECT_EQ(set.failure().reason.field, c.keyword);
      EXPECT_EQ(set.error(), c.line);
      EXPECT_EQ(options, RunOptions{});  // nothing set
    }
  }
}

// A value read back and set again gives the same options, and the same
// words: -q 191 and -q 192 make one grid, read back as 192.
TEST(SetOption, ValuesReadBackSetTheSameOptions) {
  RunOptions options;
  // 1920 / 191 is 10.05, kept as a step of 10, the same as 1920 / 192. The options hold the step
  // and not the number asked for.
  ASSERT_TRUE(setOption(options, named("quantize"), count(191)).ok());
  ASSERT_TRUE(setOption(options, named("voices"), count(3)).ok());
  ASSERT_TRUE(setOption(options, named("pitch_bend"), true).ok());
  EXPECT_EQ(optionValue(options, named("quantize")), OptionValue(count(192)));
  RunOptions again;
  for (const OptionSpec& spec : kOptionTable) {
    if (!spec.conversionOption()) continue;
    // Switches that were never set are copied too, so a default read back must also be a value
    // that setOption takes.
    ASSERT_TRUE(setOption(again, spec, optionValue(options, spec)).ok());
  }
  EXPECT_EQ(again, options);
  // Options still at their default leave no word here.
  EXPECT_EQ(optionWords(again), "-b -q 192 --voices 3");
  EXPECT_EQ(conversionOptionNamed("report"), nullptr);  // not a conversion option
  // Keywords are matched with their case.
  EXPECT_EQ(conversionOptionNamed("Velocity"), nullptr);
}

// The names of the options the manual page's OPTIONS section describes, in
// its order, each once: "-q" of ".BI \-q " n"", "--report" of
// ".B \-\-report=json".
std::vector<std::string> manualPageOptions() {
  // If the page cannot be opened the loop reads nothing, and the empty list then fails the
  // comparison with the table.
  std::ifstream in(std::string(MIDIMACRO_SOURCE_DIR) + "/doc/midimacro.1.in");
  std::vector<std::string> names;
  bool inOptions = false;
  bool afterTp = false;
  for (std::string line; std::getline(in, line);) {
    // Each heading decides anew, so the next .SH after OPTIONS ends the section.
    if (line.starts_with(".SH")) inOptions = line == ".SH OPTIONS";
    if (!inOptions) continue;
    // Only the line right after .TP names an option; bold text inside a description is passed
    // over.
    if (afterTp && (line.starts_with(".B ") || line.starts_with(".BI "))) {
      std::string name;
      // Copies from after the macro up to a blank or "=", dropping backslashes: "\-\-report=json"
      // becomes "--report".
      for (std::size_t at = line.find(' ') + 1; at < line.size() && line[at] != ' ' && line[at] != '='; ++at) {
        if (line[at] != '\\') name += line[at];
      }
      // Neighbouring entries of one option count once. A name that turns up again further down is
      // kept and makes the lists differ.
      if (names.empty() || names.back() != name) names.push_back(name);
    }
    afterTp = line == ".TP";
  }
  return names;
}

TEST(OptionTable, TheManualPageDescribesEveryOptionInTheTablesOrder) {
  std::vector<std::string> table;
  for (const OptionSpec& spec : kOptionTable) {
    // The letter is the name wherever there is one. The braces matter: in parentheses, '-' would
    // be taken as a count of characters.
    table.push_back(spec.letter != '\0' ? std::string{'-', spec.letter} : "--" + std::string(spec.longName));
  }
  EXPECT_EQ(manualPageOptions(), table);
}

// --help has a line for every row, its name and then its help after the colon.
TEST(OptionTable, HelpHasALineForEveryOption) {
  const std::string help = helpText("midimacro");
  for (const OptionSpec& spec : kOptionTable) {
    const std::string name = spec.letter != '\0' ? std::string{'-', spec.letter} : "--" + std::string(spec.longName);
    SCOPED_TRACE(name);
    // The line break in front ties the match to the start of a line. The blank after an option
    // without an argument keeps a longer name with the same beginning from matching.
    const std::size_t at = help.find("\n" + name + (spec.argument.empty() ? " " : ""));
    ASSERT_NE(at, std::string::npos);
    // Skips the line break at the front and stops before the next one. On a last line without one,
    // find gives npos and substr stops at the end of the text.
    const std::string line = help.substr(at + 1, help.find('\n', at + 1) - at - 1);
    EXPECT_TRUE(line.ends_with(": " + std::string(spec.help))) << line;
  }
}

// What a binding reads of a conversion option to offer it: a keyword of its
// own, and a count's bounds that its range line states.
TEST(OptionTable, EveryConversionOptionHasAKeywordAndACountItsBounds) {
  std::vector<std::string_view> keywords;
  for (const OptionSpec& spec : kOptionTable) {
    if (!spec.conversionOption()) continue;
    SCOPED_TRACE(spec.keyword);
    EXPECT_EQ(std::count(keywords.begin(), keywords.end(), spec.keyword), 0);
    keywords.push_back(spec.keyword);
    EXPECT_FALSE(spec.explanation.empty());
    if (spec.isCount()) {
      EXPECT_LT(spec.minimum, spec.maximum);
      // The bounds must appear in the message as "1 ~ 26" does for voices, so changing a bound
      // without its text fails here.
      EXPECT_NE(spec.rangeLine.find(std::to_string(spec.minimum) + " ~ " + std::to_string(spec.maximum)),
                std::string_view::npos);
    } else {
      // The pointer to the RunOptions member that the switch writes.
      EXPECT_NE(spec.flag, nullptr);
    }
  }
  // Eight switches and two counts, quantize and voices; a new conversion option changes this
  // number.
  EXPECT_EQ(keywords.size(), 10U);
}

}  // namespace midimacro::option_table_test
