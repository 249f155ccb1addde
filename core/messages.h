#pragma once

// The texts the library makes for people to read: the refusals of an
// option's value, which the command line and the installed library both give,
// and the lines of --report.

#include <string_view>

namespace midimacro::messages {

inline constexpr std::string_view kQuantizeRange = "error: -q[n] / n requires 1 ~ 192";
inline constexpr std::string_view kVoicesRange = "error: --voices n requires 1 ~ 26";

// The same refusals in plain words for the library's callers: the option's
// keyword and its bounds; or, for a value of the other kind, what it takes.
inline constexpr std::string_view kOptionRangeWords = "{} must be between {} and {}";
inline constexpr std::string_view kOptionFlagWords = "{} must be true or false";
inline constexpr std::string_view kOptionCountWords = "{} must be a whole number, or none";

}  // namespace midimacro::messages

// The lines of --report; each "{}" takes a number, or a reason.
namespace midimacro::messages::report {

inline constexpr std::string_view kPrefix = "report: ";
inline constexpr std::string_view kSong = "{} bars; tempo: {} events, written in channel {}";
inline constexpr std::string_view kSongTempoNotWritten =
    "{} bars; tempo: {} events, not written (no channel has notes)";
inline constexpr std::string_view kSongWithoutTempo = "{} bars; tempo: 0 events";
// Which -q grid suits the song: the coarsest that moves at most 1 % of its
// notes, with the share it moves (one decimal) and what the coarser grid that
// moves the fewest would move (whole per cents), both rounded up; or, when
// none fits, what the finest grid still moves and what -q 16 moves.
inline constexpr std::string_view kGridFits = "grid -q {} fits ({} % of notes moved; -q {} would move {} %)";
inline constexpr std::string_view kGridFitsCoarsest = "grid -q {} fits ({} % of notes moved)";
inline constexpr std::string_view kNoGridFits =
    "no grid fits (-q {} still moves {} % of notes): the song was played, not drawn; -q {} moves {} %";
// A tempo the document plays slower than the file asks: beats per minute with
// two decimals, the "t" value, how much slower in per cent with one.
inline constexpr std::string_view kTempoRounded = "tempo {} written as t{} ({} % slower)";
inline constexpr std::string_view kSmpte =
    "SMPTE time: {} frames per second, {} ticks per frame, read at {} ticks per second";
inline constexpr std::string_view kDropFrameRate = "29.97";
inline constexpr std::string_view kChannel =
    "channel {}: {} notes, {} macros; cut short {}, shared {}, re-struck {}, lengthened {}";
// What the document plays of the channel's notes, heard back from it.
inline constexpr std::string_view kChannelHeard =
    "channel {}: kept {} of {} note starts ({} %), moved {}, cut short {}, lost {}";
inline constexpr std::string_view kNotHeard = "the document could not be heard back: {}";

}  // namespace midimacro::messages::report
