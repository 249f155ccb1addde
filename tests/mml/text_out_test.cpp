#include "mml/text_out.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "mml/length_table.h"

namespace midimacro {
namespace {

// Every kind of piece, at every offset against the buffer's end: the fast
// paths (a whole chain slot copied at once, digits formatted in place, text
// written straight into the buffer) and the paths across a drain must give
// the same bytes.
std::string writeMixedText(TextOut& out) {
  std::string expected;
  for (std::int32_t ticks = 1; ticks < 200; ticks += 7) {
    out.put('r');
    writeLength(out, ticks, 1, false);
    expected += 'r';
    expected += std::string_view(kStoredLengthChains.text[static_cast<std::size_t>(ticks)].data(),
                                 kStoredLengthChains.size[static_cast<std::size_t>(ticks)]);

    const std::uint32_t unsignedNumber = static_cast<std::uint32_t>(ticks) * 40'000'123U;
    out.putUnsigned(unsignedNumber);
    expected += std::to_string(unsignedNumber);
    const std::int32_t signedNumber = -ticks * 10'000'019;
    out.putSigned(signedNumber);
    expected += std::to_string(signedNumber);

    out.put("#A+= ");
    expected += "#A+= ";

    // Written straight into the buffer: the room asked for may be larger
    // than the buffer, and only part of it is used.
    const auto used = static_cast<std::size_t>(ticks % 40);
    char* room = out.reserve(40);
    for (std::size_t i = 0; i < used; ++i) room[i] = static_cast<char>('a' + i % 26);
    out.commit(room + used);
    for (std::size_t i = 0; i < used; ++i) expected += static_cast<char>('a' + i % 26);

    // Repeated text, none to a few copies, shorter or longer than the buffer.
    const std::string_view line = ticks % 2 == 0 ? "#B+= r1;\n" : "#A+= r1;\n#B+= r1;\n#C+= r1;\n";
    const auto copies = static_cast<std::uint64_t>(ticks % 5);
    out.putRepeated(line, copies);
    for (std::uint64_t i = 0; i < copies; ++i) expected += line;
  }
  // Enough copies to cross several drains at every buffer size.
  out.putRepeated("#Z+= r1;\n", 1000);
  for (int i = 0; i < 1000; ++i) expected += "#Z+= r1;\n";
  out.putSigned(std::numeric_limits<std::int32_t>::min());
  out.putUnsigned(std::numeric_limits<std::uint32_t>::max());
  expected += "-21474836484294967295";
  return expected;
}

TEST(TextOut, GivesTheSameBytesWhateverTheBufferSize) {
  for (const std::size_t capacity : {1, 2, 7, 10, 11, 12, 31, 32, 33, 100, 4096}) {
    StringSink sink;
    TextOut out(sink, capacity);
    const std::string expected = writeMixedText(out);
    ASSERT_TRUE(out.flush().ok());
    EXPECT_EQ(sink.text, expected) << "capacity " << capacity;
  }
}

TEST(TextOut, DropsEverythingAfterAFailedDelivery) {
  class RefusingSink final : public TextSink {
   public:
    [[nodiscard]] Status write(std::string_view bytes) override {
      received += bytes.size();
      return Failure{"refused"};
    }
    std::size_t received = 0;
  };
  RefusingSink sink;
  TextOut out(sink, 16);
  out.put("0123456789abcdef");  // fills the buffer exactly
  out.putUnsigned(12345);       // needs room: the first delivery fails
  EXPECT_TRUE(out.failed());
  out.put(std::string(100, 'x'));
  writeLength(out, 5, 1, false);
  out.putRepeated("#A+= r1;\n", 1000);
  const Status flushed = out.flush();
  ASSERT_FALSE(flushed.ok());
  EXPECT_EQ(flushed.error(), "refused");
  EXPECT_EQ(sink.received, 16U);
}

}  // namespace
}  // namespace midimacro
