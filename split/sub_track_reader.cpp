/*
 * Sorts the positions of a channel's commands by group in one pass and closes each group's list
 * with an end mark, so that a reader gets its own sub-track's list and the channel-wide one.
 */
#include "split/split_song.h"

#include <cassert>
#include <utility>

namespace midimacro {

ChannelIndex::ChannelIndex(const SplitSong& song, int channel)
    : song_(&song), log_(&song.channels[static_cast<std::size_t>(channel)].commands) {
  const std::array<std::uint32_t, kCommandGroups>& sizes = log_->groupSizes();
  std::size_t start = 0;
  for (std::size_t g = 0; g < sizes.size(); ++g) {
    starts_[g] = start;
    // The extra slot is for the end mark: sizes 2, 0, 1 give starts 0, 3, 4.
    start += sizes[g] + 1;
  }
  positions_.reset(new std::uint32_t[start]);
  std::array<std::size_t, kCommandGroups> filled = starts_;
  std::uint32_t position = 0;
  for (CommandLog::Cursor cursor(*log_); const Command* command = cursor.next(); ++position) {
    assert(!command->isNote() || command->target < kMaxVoices);
    positions_[filled[groupOf(*command)]++] = position;
  }
  for (const std::size_t end : filled) positions_[end] = kEndOfGroup;
}

SubTrackReader::SubTrackReader(const ChannelIndex& index, int subTrack)
    : log_(index.log_),
      notes_(index.group(static_cast<std::size_t>(subTrack))),
      shared_(index.group(kChannelGroup)),
      loopTimes_(&index.song_->loopTimes),
      endTime_(index.song_->endTime),
      subTrack_(static_cast<std::uint8_t>(subTrack)) {}

SubTrackReader::SubTrackReader(const SplitSong& song, int channel, int subTrack)
    : SubTrackReader(std::make_unique<const ChannelIndex>(song, channel), subTrack) {}

SubTrackReader::SubTrackReader(std::unique_ptr<const ChannelIndex> index, int subTrack)
    : SubTrackReader(*index, subTrack) {
  // The index object keeps its address when its pointer moves, so what the delegated constructor
  // took from it still holds.
  ownIndex_ = std::move(index);
}

}  // namespace midimacro
