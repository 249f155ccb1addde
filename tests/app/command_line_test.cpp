#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/messages.h"
#include "core/messages.h"

namespace midimacro {
namespace {

TEST(LeadingNumber, ReadsLikeAtoi) {
  struct Case {
    const char* text;
    long long value;
  };
  const Case cases[] = {
      {"8", 8},   {"8x", 8}, {"  +12", 12}, {"\t\n 7", 7}, {"-4", -4}, {"0192", 192},
      {"abc", 0}, {"", 0},   {"+-3", 0},    {"- 3", 0},    {"x8", 0},  {"4 2", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(leadingNumber(c.text), c.value) << '"' << c.text << '"';
}

// A value that wrapped around could land inside 1 to 192.
TEST(LeadingNumber, HugeValuesStayOutOfRange) {
  for (const char* text : {"4294967304", "18446744073709551624", "99999999999999999999999999"}) {
    EXPECT_GT(leadingNumber(text), 192) << text;
  }
  for (const char* text : {"-4294967304", "-18446744073709551624"}) {
    EXPECT_LT(leadingNumber(text), 1) << text;
  }
}

Expected<CommandLine> parse(std::vector<std::string> args) {
  args.insert(args.begin(), "midimacro");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return parseCommandLine(static_cast<int>(args.size()), argv.data());
}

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
  const RunOptions all{.enableVelocity = true,
                       .enableExpression = true,
                       .enableLevelChange = true,
                       .enablePitchBend = true,
                       .enablePanpot = true,
                       .reverseOctaveShift = true,
                       .enableHold = false};
  const auto quantized = [](std::int32_t step) { return RunOptions{.enableQuantize = true, .quantizeStep = step}; };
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
    ASSERT_TRUE(parsed.ok()) << name << parsed.error();
    EXPECT_EQ(fieldsOf(parsed.value().options), fieldsOf(c.options)) << name;
    EXPECT_EQ(parsed.value().files, c.files) << name;
  }
}

TEST(ParseCommandLine, ReportIsAskedForByItsOwnFlag) {
  EXPECT_FALSE(parse({"in.mid"}).value().showReport);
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
    std::optional<std::string> outDir;
    std::optional<int> jobs;
    bool update;
    std::vector<std::string> files;
  };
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
  }
  EXPECT_EQ(parse({"-q0", "--voices=0"}).error(), std::string(messages::kQuantizeRange) + "\n");
}

TEST(ParseCommandLine, QuantizeValueOutsideOneTo192Fails) {
  const std::vector<std::vector<std::string>> cases = {
      {"-q0"},    {"-q193"},        {"-q", "-4"},   {"-qabc"},
      {"-q", ""}, {"-q4294967304"}, {"-q0", "-q4"}, {"-q4", "in.mid", "-q200"},
  };
  for (const auto& args : cases) {
    const auto parsed = parse(args);
    ASSERT_FALSE(parsed.ok()) << args.back();
    EXPECT_EQ(parsed.error(), std::string(messages::kQuantizeRange) + "\n");
  }
}

}  // namespace
}  // namespace midimacro
