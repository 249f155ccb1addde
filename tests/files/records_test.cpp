#include "files/records.h"

#include <gtest/gtest.h>

#include <string>

namespace midimacro {
namespace {

// report.jsonl may hold anyone's lines: a line without a field this program
// writes, or with a field of another kind, is passed over; it must never be
// read past its end (a render's line has no channels at all).
TEST(Records, TakeOnlyWholeLinesOfThisProgram) {
  const std::string kWhole =
      R"("output":"o/a.mml","options":"-v","input_size":10,"input_modified_ns":5,"status":"converted")";
  struct Case {
    const char* name;
    std::string line;
    bool taken;
    bool heard;
  };
  const Case cases[] = {
      {"converted, figures heard back", "{" + kWhole + R"(,"channels":[{"kept":1}]})", true, true},
      {"converted, figures without hearing", "{" + kWhole + R"(,"channels":[{"notes":1}]})", true, false},
      {"no channels: heard, since nothing was to hear", "{" + kWhole + R"(,"channels":[]})", true, true},
      {"a render's line: no channels key", "{" + kWhole + "}", true, false},
      {"a document that could not be heard", "{" + kWhole + R"(,"unheard":"why"})", true, true},
      {"skipped counts as written",
       R"({"output":"o/a.mml","options":"","input_size":1,"input_modified_ns":1,"status":"skipped"})", true, false},
      {"refused", R"({"output":"o/a.mml","options":"","input_size":1,"input_modified_ns":1,"status":"refused"})", false,
       false},
      {"no status", R"({"output":"o/a.mml","options":"","input_size":1,"input_modified_ns":1})", false, false},
      {"no options", R"({"output":"o/a.mml","input_size":1,"input_modified_ns":1,"status":"converted"})", false, false},
      {"no output", R"({"options":"","input_size":1,"input_modified_ns":1,"status":"converted"})", false, false},
      {"no size", R"({"output":"o/a.mml","options":"","input_modified_ns":1,"status":"converted"})", false, false},
      {"no time", R"({"output":"o/a.mml","options":"","input_size":1,"status":"converted"})", false, false},
      {"a size of another kind",
       R"({"output":"o/a.mml","options":"","input_size":"1","input_modified_ns":1,"status":"converted"})", false,
       false},
      {"a status of another kind",
       R"({"output":"o/a.mml","options":"","input_size":1,"input_modified_ns":1,"status":1})", false, false},
      {"channels of another kind", "{" + kWhole + R"(,"channels":{"kept":1}})", true, false},
      {"an array, not an object", "[1,2]", false, false},
      {"not JSON", "{\"output\":", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Records records;
    addRecords(records, c.line + "\n");
    ASSERT_EQ(records.size(), c.taken ? 1U : 0U);
    if (!c.taken) continue;
    const Record& record = records.begin()->second;
    EXPECT_EQ(record.heard, c.heard);
    EXPECT_EQ(record.line, c.line);
  }

  // A line cut off by a kill is not taken; a later line of an output wins.
  Records records;
  addRecords(records, "{" + kWhole + "}\n" + R"({"output":"o/a.mml","options":"-q 16","input_size":10,)" +
                          R"("input_modified_ns":5,"status":"converted"})" + "\n{" + kWhole);
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records.at("o/a.mml").options, "-q 16");
  EXPECT_EQ(records.at("o/a.mml").input.size, 10U);
  EXPECT_EQ(records.at("o/a.mml").input.modifiedNs, 5);
}

}  // namespace
}  // namespace midimacro
