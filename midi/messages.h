/*
 * Pairs each reason for refusing a file in two wordings under the same name. The reader passes
 * both to its refusal helpers, so a reason added to one set needs its twin in the other. Both are
 * views of string literals, which last for the whole run.
 */
#pragma once

// The reader's one-line reasons for refusing a file.

#include <string_view>

namespace midimacro::messages {

// Also given when a RIFF MIDI file holds no whole "data" chunk.
inline constexpr std::string_view kHeaderChunkIllegal = "KORVA: HeaderChunk Illegal, abort...";
// Covers a length field that is itself cut short, as well as any value but 6.
inline constexpr std::string_view kHeaderChunkLengthIllegal = "KORVA: HeaderChunk Length Illegal, abort...";
inline constexpr std::string_view kHeaderChunkTooShort = "KORVA: HeaderChunk Too Short, abort...";
// Division 0x0000 has zero ticks per quarter note, 0xE700 zero ticks per frame; both end here.
inline constexpr std::string_view kDivisionIllegal = "KORVA: Division Illegal, abort...";
// Fewer than 8 bytes left give the TooShort refusal instead, as the id is compared only in a
// complete chunk header.
inline constexpr std::string_view kTrackChunkIllegal = "KORVA: TrackChunk Illegal, abort...";
inline constexpr std::string_view kTrackChunkTooShort = "KORVA: TrackChunk Too Short, abort...";
inline constexpr std::string_view kTrackChunkLengthIllegal = "KORVA: TrackChunk Length Illegal, abort...";
// Means a message passed the end of the image; passing only the chunk's declared end is accepted.
inline constexpr std::string_view kTrackDataTooShort = "KORVA: TrackData Too Short, abort...";
// Each track starts with no running status, so one left by the previous track does not help.
inline constexpr std::string_view kRunningStatusIllegal = "KORVA: Running Status Illegal, abort...";

}  // namespace midimacro::messages

// The same refusals in plain words, for the library's callers; "{}" takes
// the track's number, from 1.
namespace midimacro::messages::words {

// Header reasons are copied without filling, so a "{}" here would be shown literally.
inline constexpr std::string_view kHeaderChunkIllegal = "the file does not start with a MIDI header chunk (MThd)";
inline constexpr std::string_view kHeaderChunkLengthIllegal = "the header chunk's length is not 6";
inline constexpr std::string_view kHeaderChunkTooShort = "the file is cut short in its header chunk";
inline constexpr std::string_view kDivisionIllegal = "the header's division gives no ticks to count time in";
inline constexpr std::string_view kTrackChunkTooShort = "the file is cut short before track {}";
inline constexpr std::string_view kTrackChunkIllegal = "track {} does not start with a track chunk (MTrk)";
inline constexpr std::string_view kTrackChunkLengthIllegal = "track {}'s chunk runs past the end of the file";
inline constexpr std::string_view kTrackDataTooShort = "the file is cut short in track {}";
inline constexpr std::string_view kRunningStatusIllegal =
    "track {} has a data byte where a status byte belongs, with no status before it to repeat";

}  // namespace midimacro::messages::words
