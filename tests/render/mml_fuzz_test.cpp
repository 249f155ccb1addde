// The MML fuzz entry in the ordinary test suite: every saved finding is
// replayed (under the sanitizer build too), and the documents the seeds are
// made of render and convert back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/convert.h"
#include "fuzz/mml_fuzz_entry.h"
#include "fuzz/seed_songs.h"
#include "tests/mml/song_sets.h"
#include "tests/support/conversion.h"

namespace midimacro {
namespace {

fuzz::MmlFuzzOutcome runText(const std::string& text) {
  return fuzz::runMmlFuzzInput(Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Crashes abort the whole test binary, so the file name is printed first.
TEST(MmlFuzzRegressions, EverySavedTextRunsCleanly) {
  const std::filesystem::path directory = MIDIMACRO_MML_FUZZ_REGRESSIONS;
  // The fuzzer reads this folder too and stops at once without it.
  ASSERT_TRUE(std::filesystem::is_directory(directory));
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.is_regular_file() && entry.path().filename() != "README.md") inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  for (const auto& path : inputs) {
    std::printf("replaying %s\n", path.filename().c_str());
    std::fflush(stdout);
    (void)fuzz::runMmlFuzzInput(test::readFile(path));
  }
}

// The seeds the MML fuzzer starts from: every document of a seed song that
// is not too long to be one.
TEST(MmlFuzzSeeds, EveryDocumentRendersAndConvertsBack) {
  int seeds = 0;
  for (const fuzz::Seed& seed : fuzz::seedSongs()) {
    const auto document = test::documentOf(seed.midi, {.enableVelocity = true, .enablePitchBend = true});
    ASSERT_TRUE(document.ok()) << seed.name;
    if (document.value().size() > fuzz::kLongestMmlSeed) continue;
    ++seeds;
    const fuzz::MmlFuzzOutcome outcome = runText(document.value());
    EXPECT_TRUE(outcome.rendered) << seed.name;
    EXPECT_TRUE(outcome.respelled) << seed.name;
    EXPECT_TRUE(outcome.convertedBack) << seed.name;
  }
  EXPECT_GE(seeds, 7);
}

// The respellings that every accepted text is checked with: spaces, CR LF,
// flats, default lengths, comments and capitals in the first; in the second,
// CR, tabs, the lengths that "l" left out written again, and a bar line that
// its macro's next one repeats as a loop.
TEST(MmlFuzzEntry, RespellsAsMusiciansWrite) {
  const std::string document =
      "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n"
      "#A= t120o5c+4c+4d8.r8. $ k-5e4^16;\n#A+= l8c+&c+;\nA; // play\n";
  EXPECT_EQ(fuzz::respelled(document, fuzz::kRespellings[0]),
            "\r\n // respelled\r\n #MACRO{dynamic}; #REV; // respelled\r\n"
            "\r\n // respelled\r\n //=== Channel 1 ===================== // respelled\r\n"
            "\r\n // respelled\r\n #A = T120 O5 D- D- L8. D R $ K-5 E4 ^16 ; // respelled\r\n"
            "\r\n // respelled\r\n #A += L8 D- & D- ; // respelled\r\n"
            "\r\n // respelled\r\n A ; // play // respelled\r\n");
  EXPECT_EQ(fuzz::respelled(document, fuzz::kRespellings[1]),
            "\t#MACRO{dynamic};\t#REV;\r\t//=== Channel 1 =====================\r"
            "\t#A\t=\tt120\to5\tc+4\tc+4\td8.\tr8.\t$\tk-5\te4\t^16\t;\r"
            "\t#A\t+=\tc+8\t&\tc+8\t;\r\tA\t;\t// play\r");
  // Every sharp, each respelled and rendered by the entry (it aborts on a difference).
  EXPECT_TRUE(runText(document).respelled);
  EXPECT_TRUE(
      runText("#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n#A= o4c+8d+8f+8g+8a+8;\nA;\n").respelled);

  // Bar lines repeated by their macro's next one, not only the next line.
  const std::string repeated =
      "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n"
      "#A= o5c4;\n#B= r4;\n#A+= c4;\n#B+= r4;\n#A+= c4;\nA;B;\n";
  EXPECT_EQ(fuzz::respelled(repeated, fuzz::kRespellings[1]),
            "\t#MACRO{dynamic};\t#REV;\r\t//=== Channel 1 =====================\r"
            "\t#A\t=\to5\tc4\t;\r\t#B\t=\t[\tr4\t]2\t;\r\t#A\t+=\t[\tc4\t]2\t;\r\tA\t;\tB\t;\t\r");
  EXPECT_TRUE(runText(repeated).respelled);

  // What musicians write is respelled too: inside a loop, whose notes may
  // take their length from an "l" of the time through before, lengths and
  // "l" stay as written, after the default is made the document's.
  const std::string edited =
      "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n"
      "#A= O5 Q6 L8 C [D L4 E]2 F+;\n#B= o4 g1;\nA;\n";
  EXPECT_EQ(fuzz::respelled(edited, fuzz::kRespellings[0]),
            "\r\n // respelled\r\n #MACRO{dynamic}; #REV; // respelled\r\n"
            "\r\n // respelled\r\n //=== Channel 1 ===================== // respelled\r\n"
            "\r\n // respelled\r\n #A = O5 Q6 L8 C [ D L4 E ]2 G- ; // respelled\r\n"
            "\r\n // respelled\r\n #B = O4 L1 G ; // respelled\r\n"
            "\r\n // respelled\r\n A ;  // respelled\r\n");
  EXPECT_EQ(fuzz::respelled(edited, fuzz::kRespellings[1]),
            "\t#MACRO{dynamic};\t#REV;\r\t//=== Channel 1 =====================\r"
            "\t#A\t=\tO5\tQ6\tc8\tl8\t[\td\tl4\te\t]2\tf+4\t;\r\t#B\t=\to4\tg1\t;\r\tA\t;\t\r");
  const fuzz::MmlFuzzOutcome outcome = runText(edited);
  EXPECT_TRUE(outcome.respelled);
  EXPECT_TRUE(outcome.convertedBack);
}

// What musicians write by hand passes every rule of the entry: the rendered
// file plays what the reader hears (gated notes, loops played out, a muted
// macro left out) and converts back to those notes.
TEST(MmlFuzzEntry, MusiciansEditsPassEveryRule) {
  const std::string top = "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n";
  for (const std::string& text : {
           top + "#A= o5 q4 c4 d4 q7 e2&;\n#B= O4 G1;\nA;B;\n",
           top + "#A= o5 [c8 [d16]2 e4]2 r2;\n#A+= [r4]4;\n#B= o4 g1;\n#B+= e1;\nB;A;\n",
           top + "#A= t120 o5 c1;\n#B= o4 g2 e2;\n#C= o3 c1;\nC;A;\n",
       }) {
    SCOPED_TRACE(text);
    const fuzz::MmlFuzzOutcome outcome = runText(text);
    EXPECT_TRUE(outcome.respelled);
    EXPECT_TRUE(outcome.convertedBack);
  }
}

TEST(MmlFuzzEntry, TextThatIsNoDocumentIsRefused) {
  for (const std::string text :
       {"", "MThd", "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n#A= c4;\n"}) {
    EXPECT_FALSE(runText(text).rendered) << text;
  }
}

}  // namespace
}  // namespace midimacro
