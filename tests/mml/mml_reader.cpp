#include "tests/mml/mml_reader.h"

#include <array>
#include <optional>
#include <utility>

#include "mml/mml_reader.h"

namespace midimacro::test {
namespace {

// Keeps everything the reader tells, block by block.
class Collector final : public MmlListener {
 public:
  explicit Collector(Lines lines) : lines_(lines) {}

  void documentStart(bool reversedOctaves) override { result.document.reversedOctaves = reversedOctaves; }
  void blockStart(int channel) override {
    block_ = ReadBlock{};
    block_.channel = channel;
    slots_.fill(std::nullopt);
  }
  void note(int /*channel*/, int macro, const midimacro::HeardNote& note) override {
    macroOf(macro).notes.push_back({note.pitch, note.start, note.length});
  }
  void command(int /*channel*/, int macro, const MmlCommand& command) override {
    macroOf(macro).commands.push_back(command);
    if (command.kind == MmlCommandKind::kTempo) {
      macroOf(macro).tempos.push_back(static_cast<std::uint32_t>(command.value));
    }
  }
  void macroLine(int /*channel*/, int macro, std::string_view text, std::uint32_t ticks) override {
    macroOf(macro).lines.push_back({lines_ == Lines::kKept ? std::string(text) : std::string(), ticks});
    block_.lineLetters.push_back(static_cast<char>('A' + macro));
  }
  void macroEnd(int /*channel*/, int macro, std::uint32_t endTime) override { macroOf(macro).endTime = endTime; }
  // A macro that the play line leaves out is not played: it is dropped, as
  // if it had never been written (its bar lines stay in lineLetters).
  void macroLeftOut(int /*channel*/, int macro) override {
    auto& slot = slots_[static_cast<std::size_t>(macro)];
    if (!slot) return;
    block_.macros.erase(block_.macros.begin() + static_cast<std::ptrdiff_t>(*slot));
    for (auto& other : slots_) {
      if (other && *other > *slot) --*other;
    }
    slot.reset();
  }
  void blockEnd(int /*channel*/, std::string_view playLine) override {
    block_.playLine = std::string(playLine);
    result.document.blocks.push_back(std::move(block_));
  }

  ReadResult result;

 private:
  // A macro is met first on its defining line, so this keeps the order of first lines.
  ReadMacro& macroOf(int macro) {
    auto& slot = slots_[static_cast<std::size_t>(macro)];
    if (!slot) {
      slot = block_.macros.size();
      block_.macros.push_back(ReadMacro{});
      block_.macros.back().letter = static_cast<char>('A' + macro);
    }
    return block_.macros[*slot];
  }

  Lines lines_;
  ReadBlock block_;
  std::array<std::optional<std::size_t>, 26> slots_;
};

}  // namespace

ReadResult readMmlDocument(std::string_view text, Lines lines) {
  Collector collector(lines);
  if (const Status read = readMml(text, collector); !read) collector.result.error = read.error();
  return std::move(collector.result);
}

}  // namespace midimacro::test
