#include "files/paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "tests/support/scratch_directory.h"

namespace midimacro {
namespace {

namespace fs = std::filesystem;

// The batch mode's names must be what std::filesystem made of them before:
// the outputs' names and the report's paths depend on them.
TEST(Paths, NameThePathsAsStdFilesystemDoes) {
  const char* const kPaths[] = {
      "song.mid", "a/b/song.MID", "/abs/song.midi", "dir/", "dir//x.kar", ".mid",     "a/.hidden", "a.b/c",
      "song.",    "..",           "a/..",           "/",    "/top",       "x.tar.gz", "",          "a//",
      "./s.mid",  "é/ü.mid"};
  for (const std::string path : kPaths) {
    const fs::path expected(path);
    EXPECT_EQ(fileNameOf(path), expected.filename().string()) << path;
    EXPECT_EQ(withExtension(path, ".mml"), fs::path(path).replace_extension(".mml").string()) << path;
    for (const std::string inside : {"x.mid", "/root.mid", "", "sub/y.mid"}) {
      EXPECT_EQ(joinPath(path, inside), (expected / inside).string()) << path << " / " << inside;
    }
  }
  // The folder above: what must exist before a file is written there.
  const std::pair<const char*, const char*> kParents[] = {
      {"a/b/c.mml", "a/b"}, {"c.mml", ""}, {"/c.mml", "/"}, {"a//c.mml", "a"}, {"out/x/", "out/x"}};
  for (const auto& [path, parent] : kParents) EXPECT_EQ(parentOf(path), parent) << path;
}

TEST(Paths, MakeFoldersMakesEveryMissingFolderAndSaysWhetherItIsOne) {
  const test::ScratchDirectory dir("midimacro-paths");
  ASSERT_TRUE(dir.made());
  const std::string deep = dir / "a/b/c";
  EXPECT_TRUE(makeFolders(deep));
  EXPECT_TRUE(isFolder(deep));
  EXPECT_TRUE(makeFolders(deep));  // already there
  const std::string file = dir / "file";
  std::FILE* made = std::fopen(file.c_str(), "w");
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  EXPECT_FALSE(makeFolders(file));
  EXPECT_FALSE(makeFolders(file + "/below"));
  EXPECT_FALSE(isFolder(file));
}

}  // namespace
}  // namespace midimacro
