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
    EXPECT_TRUE(outcome.convertedBack) << seed.name;
  }
  EXPECT_GE(seeds, 7);
}

TEST(MmlFuzzEntry, TextThatIsNoDocumentIsRefused) {
  for (const std::string text :
       {"", "MThd", "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n#A= c4;\n"}) {
    EXPECT_FALSE(runText(text).rendered) << text;
  }
}

}  // namespace
}  // namespace midimacro
