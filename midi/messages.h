#pragma once

// The reader's one-line reasons for refusing a file.

#include <string_view>

namespace midimacro::messages {

inline constexpr std::string_view kHeaderChunkIllegal = "KORVA: HeaderChunk Illegal, abort...";
inline constexpr std::string_view kHeaderChunkLengthIllegal = "KORVA: HeaderChunk Length Illegal, abort...";
inline constexpr std::string_view kHeaderChunkTooShort = "KORVA: HeaderChunk Too Short, abort...";
inline constexpr std::string_view kDivisionIllegal = "KORVA: Division Illegal, abort...";
inline constexpr std::string_view kTrackChunkIllegal = "KORVA: TrackChunk Illegal, abort...";
inline constexpr std::string_view kTrackChunkTooShort = "KORVA: TrackChunk Too Short, abort...";
inline constexpr std::string_view kTrackChunkLengthIllegal = "KORVA: TrackChunk Length Illegal, abort...";
inline constexpr std::string_view kTrackDataTooShort = "KORVA: TrackData Too Short, abort...";
inline constexpr std::string_view kRunningStatusIllegal = "KORVA: Running Status Illegal, abort...";

}  // namespace midimacro::messages
