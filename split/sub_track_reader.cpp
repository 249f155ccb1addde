#include "split/split_song.h"

namespace midimacro {

SubTrackReader::SubTrackReader(const SplitSong& song, int channel, int subTrack)
    : commands_(song.channels[static_cast<std::size_t>(channel)].commands),
      loopTimes_(&song.loopTimes),
      endTime_(song.endTime),
      subTrack_(static_cast<std::uint8_t>(subTrack)) {}

std::optional<Command> SubTrackReader::next() {
  if (loopsLeft_ > 0) {
    --loopsLeft_;
    return Command{(*loopTimes_)[loopIndex_++], CommandKind::kLoop, 0, 0};
  }
  while (const Command* next = commands_.next()) {
    const Command& command = *next;
    if (command.isNote()) {
      if (command.target == subTrack_) return command;
      continue;
    }
    const bool active = subTrack_ < command.target;
    if (command.kind == CommandKind::kLoopRun) {
      if (!active) {
        loopIndex_ += command.value;
        continue;
      }
      loopsLeft_ = command.value - 1U;
      return Command{(*loopTimes_)[loopIndex_++], CommandKind::kLoop, 0, 0};
    }
    if (active) return command;
  }
  if (ended_) return std::nullopt;
  ended_ = true;
  return Command{endTime_, CommandKind::kEnd, 0, 0};
}

}  // namespace midimacro
