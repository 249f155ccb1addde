#pragma once

// The texts that reading and rendering an MML document make for people: why
// a document was refused, and the names that a rendered file carries.  Each
// "{}" takes a value.

#include <string_view>

namespace midimacro::messages::mml {

// Every refusal is one line: where, then what.
inline constexpr std::string_view kAt = "MML line {}, column {}: {}";

inline constexpr std::string_view kNoDirective = "the document does not start with \"#MACRO{dynamic};\"";
inline constexpr std::string_view kAfterDirective = "expected \"#REV;\" or a channel header";
inline constexpr std::string_view kOutsideBlock = "text outside a channel block";
inline constexpr std::string_view kEmptyLineInBlock = "empty line inside a channel block";
inline constexpr std::string_view kHeader = "malformed channel header";
inline constexpr std::string_view kChannelOrder = "channel {} after channel {}";
inline constexpr std::string_view kNoPlayLine = "channel block without a play line";
inline constexpr std::string_view kMacroHead = "expected \"#\", a macro letter A to Z, and \"= \" or \"+= \"";
inline constexpr std::string_view kDefinedTwice = "macro {} defined twice";
inline constexpr std::string_view kNotDefined = "macro {} extended before it is defined";
inline constexpr std::string_view kUnterminated = "macro line not ended by \";\"";
inline constexpr std::string_view kAfterEnd = "text after the \";\" that ends the macro line";
inline constexpr std::string_view kUnknownCommand = "unknown command \"{}\"";
inline constexpr std::string_view kUnknownByte = "unknown byte {}";
inline constexpr std::string_view kExpected = "expected \"{}\"";
inline constexpr std::string_view kNumber = "expected a number after \"{}\"";
inline constexpr std::string_view kOutOfRange = "{} {} out of range ({} to {})";
inline constexpr std::string_view kLength = "length {} is no note length (a divisor of 1920)";
inline constexpr std::string_view kDots = "length {} cannot take {} dots";
inline constexpr std::string_view kSharp = "no sharp of \"{}\"";
inline constexpr std::string_view kNoOctave = "note before any octave (\"o\")";
inline constexpr std::string_view kOctaveStep = "octave step from an unknown octave";
inline constexpr std::string_view kTieAfterNoNote = "tie \"&\" after no note";
inline constexpr std::string_view kSecondTie = "second tie \"&\"";
inline constexpr std::string_view kTooLong = "song longer than 4294967295 ticks";
inline constexpr std::string_view kPlayLine = "the play line must name the block's macros in order: {}";

// What the out-of-range line calls each number.
inline constexpr std::string_view kChannel = "channel";
inline constexpr std::string_view kOctave = "octave";
inline constexpr std::string_view kNote = "note";
inline constexpr std::string_view kVelocity = "velocity";
inline constexpr std::string_view kProgram = "program";
inline constexpr std::string_view kVolume = "volume";
inline constexpr std::string_view kPan = "pan";
inline constexpr std::string_view kBend = "bend";
inline constexpr std::string_view kTempo = "tempo";

// Meta events of a rendered file: each track's name and the loop point's marker.
inline constexpr std::string_view kTrackName = "Channel {} {}";
inline constexpr std::string_view kLoopMarker = "loop";

}  // namespace midimacro::messages::mml
