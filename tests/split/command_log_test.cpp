#include "split/command.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace midimacro {
namespace {

Command commandFor(std::size_t log, std::uint32_t i) {
  return Command::noteOn(i, static_cast<int>(log), static_cast<std::uint8_t>(i % 128),
                         static_cast<std::uint8_t>((i / 128) % 128));
}

// Logs that share a pool fill its blocks in turn, through the small first
// chunk and on into huge ones; each must read back exactly what it was
// given, by position and by cursor, whether it shares a pool or has its own.
TEST(CommandLog, LogsReadBackWhatTheyWereGivenAcrossChunksOfTheirPool) {
  constexpr std::uint32_t kCommandsEach = 200'000;  // 3 logs of 1.6 MB: three chunks
  const auto pool = std::make_shared<BlockPool>(CommandLog::kBlockBytes);
  std::array<CommandLog, 4> logs{CommandLog(pool), CommandLog(pool), CommandLog(pool), CommandLog()};
  for (std::uint32_t i = 0; i < kCommandsEach; ++i) {
    for (std::size_t log = 0; log < logs.size(); ++log) {
      if (log == 1 && i % 3 != 0) continue;  // one log grows slower than the others
      logs[log].push_back(commandFor(log, i));
    }
  }
  for (std::size_t log = 0; log < logs.size(); ++log) {
    const std::uint32_t step = log == 1 ? 3 : 1;
    ASSERT_EQ(logs[log].size(), (kCommandsEach + step - 1) / step) << "log " << log;
    std::size_t wrong = 0;
    CommandLog::Cursor cursor(logs[log]);
    for (std::uint32_t i = 0, position = 0; i < kCommandsEach; i += step, ++position) {
      const Command expected = commandFor(log, i);
      wrong += logs[log][position] == expected ? 0 : 1;
      const Command* walked = cursor.next();
      wrong += walked != nullptr && *walked == expected ? 0 : 1;
    }
    EXPECT_EQ(cursor.next(), nullptr) << "log " << log;
    EXPECT_EQ(wrong, 0U) << "log " << log;
    EXPECT_EQ(logs[log].groupSizes()[log], logs[log].size()) << "log " << log;
  }
}

}  // namespace
}  // namespace midimacro
