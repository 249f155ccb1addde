/*
 * Runs the program without arguments and expects success, with the usage text on standard error,
 * not standard output.
 */
#include <gtest/gtest.h>

#include "tests/support/run_program.h"

namespace midimacro {
namespace {

TEST(Cli, NoArgumentsPrintsUsage) {
  const auto result = test::runProgram({MIDIMACRO_BINARY});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.substr(0, 7), "usage: ");
}

}  // namespace
}  // namespace midimacro
