/*
 * Supplies the wording of refusals as constant templates, whose values the MML reader passes to
 * filled() in the order of the "{}" marks. A refusal is built from the inside out: a phrase for
 * what was found goes into a sentence, and refusedAt puts that sentence into kAt with a line and a
 * column, both counted from 1. The body of a macro line is read without its line number, so it
 * hands back only a column and finished words. A template and its callers must change together,
 * since the marks are plain text.
 */
#pragma once

// The texts that reading and rendering an MML document make for people: why
// a document was refused, and the names that a rendered file carries.  Each
// "{}" takes a value.  A refusal speaks of the text as the musician wrote
// it, so it names commands and spellings, not the reader's workings.

#include <string_view>

namespace midimacro::messages::mml {

// Every refusal is one line: where, then what was expected and what was found.
inline constexpr std::string_view kAt = "MML line {}, column {}: {}";

inline constexpr std::string_view kNoDirective = "expected \"#MACRO{dynamic};\" to start the document, found {}";
inline constexpr std::string_view kAfterDirective =
    "expected \"#REV;\", a channel header or the end of the line after \"#MACRO{dynamic};\", found {}";
inline constexpr std::string_view kOutsideBlock =
    "expected a channel header \"//=== Channel N =====================\" before {}";
inline constexpr std::string_view kHeader =
    "expected a channel header \"//=== Channel N =====================\", found {}";
inline constexpr std::string_view kChannelOrder =
    "expected a channel above {} (blocks go up by channel), found channel {}";
inline constexpr std::string_view kNoPlayLine =
    "expected the play line \"{}\" to end the block of channel {}, found {}";
// Chosen over kNoPlayLine while the block has defined no macro, as there would be no play line to
// suggest.
inline constexpr std::string_view kNoMacro = "expected a macro line \"#A= ...;\" in the block of channel {}, found {}";
inline constexpr std::string_view kMacroHead =
    "expected a macro line \"#X= ...;\" or \"#X+= ...;\" with X a letter A to Z, found {}";
inline constexpr std::string_view kDefinedTwice = "expected \"#{}+=\" to go on with macro {}, found a second \"#{}=\"";
inline constexpr std::string_view kNotDefined = "expected \"#{}=\" to start macro {}, found \"#{}+=\" first";
// The column reported is just past the last command, where the ";" belongs, not where the comment
// or line end was met.
inline constexpr std::string_view kUnterminated = "expected \";\" to end the macro line, found {}";
inline constexpr std::string_view kLineEnd = "expected the end of the line (or a \"//\" comment) after {}, found {}";
inline constexpr std::string_view kUnknownCommand =
    "{} is not an MML command (notes a-g, r, o, <, >, l, t, v, @, @v, @p, k, q, %, $, &, ^)";
// Spelling decides here, not value: the reader passes over the digits after "%" and then compares
// the text, so "%06" is refused though its number is 6.
inline constexpr std::string_view kExpected = "expected \"{}\", found {}";
inline constexpr std::string_view kNumber = "expected a number after \"{}\", found {}";
// Takes name, value, low and high. Long numbers are capped while they are read, so "v99999999" is
// reported as velocity 10000000.
inline constexpr std::string_view kOutOfRange = "{} {} out of range ({} to {})";
inline constexpr std::string_view kLength =
    "expected a note length that divides 1920 (1, 2, 3, 4, 6, 8, 12, 16, ...), found {}";
// The limit comes from the ticks, which must halve evenly for each dot: length 4 is 480 ticks and
// takes two, 64 is 30 and takes one, 128 is 15 and takes none. Dots of the "l" default count too,
// so "l4." and then "c.." is refused with 3.
inline constexpr std::string_view kDots = "expected at most {} dots after length {}, found {}";
inline constexpr std::string_view kSharp = "expected \"+\" after c, d, f, g or a only, found \"{}+\"";
inline constexpr std::string_view kFlat = "expected \"-\" after d, e, g, a or b only, found \"{}-\"";
inline constexpr std::string_view kNoOctave = "expected an octave \"o\" before the first note, found \"{}\"";
inline constexpr std::string_view kOctaveStep = "expected an octave \"o\" before the first octave step, found \"{}\"";
// A rest or a command such as "v" after the note also leads here; spaces, line ends and "l" do
// not.
inline constexpr std::string_view kTieAfterNoNote =
    "expected a note right before the tie \"&\", found \"&\" with no note before it";
inline constexpr std::string_view kSecondTie = "expected a note after the tie \"&\", found a second \"&\"";
inline constexpr std::string_view kJoinAfterNothing =
    "expected a note or rest right before \"^\", found \"^\" with none before it";
// Spells out the reader's kLastTick, 0xFFFFFFFF, so the two must change together. The limit is
// checked against each macro's own time.
inline constexpr std::string_view kTooLong = "expected a song of at most 4294967295 ticks, found a longer one";
inline constexpr std::string_view kPlayLine =
    "expected the play line \"{}\" (the block's macros in letter order), found {}";
inline constexpr std::string_view kPlayUndefined =
    "expected a macro of the block of channel {} in the play line, found \"{}\", which the block does not define";
inline constexpr std::string_view kPlayTwice = "expected each macro at most once in the play line, found \"{}\" again";
inline constexpr std::string_view kLoopNotOpen = "expected a loop \"[\" before \"]\", found \"]\" with no loop open";
inline constexpr std::string_view kLoopNotClosed =
    "expected \"]\" to close the \"[\" of column {} (a loop stays within its line), found \";\"";
inline constexpr std::string_view kLoopDepth = "expected loops nested at most {} deep, found a \"[\" at depth {}";
inline constexpr std::string_view kLoopEmpty = "expected something to repeat between \"[\" and \"]\", found nothing";
// Only passes after the first count: "[c4]3" has a body of 2 characters and adds 4.
inline constexpr std::string_view kRepeatedTooMuch =
    "expected loops that repeat at most {} characters of MML in the whole document, found more";

// What a refusal found, where it is not the text itself in quotes.
inline constexpr std::string_view kFoundLineEnd = "the end of the line";
inline constexpr std::string_view kFoundDocumentEnd = "the end of the document";
inline constexpr std::string_view kFoundHeader = "a channel header";
inline constexpr std::string_view kFoundComment = "a \"//\" comment";
inline constexpr std::string_view kFoundSpace = "a space";
inline constexpr std::string_view kFoundTab = "a tab";
inline constexpr std::string_view kFoundByte = "byte {}";

// What the end-of-line refusal comes after.
inline constexpr std::string_view kAfterMacroLine = "the \";\" that ends the macro line";
inline constexpr std::string_view kAfterHeader = "the channel header";

// What the out-of-range line calls each number.
inline constexpr std::string_view kChannel = "channel";
inline constexpr std::string_view kOctave = "octave";
// The value shown is computed, not written: octave times 12 plus pitch class, so "o10 g+" gives
// 128, past the MIDI range's 127.
inline constexpr std::string_view kNote = "note";
inline constexpr std::string_view kVelocity = "velocity";
inline constexpr std::string_view kProgram = "program";
inline constexpr std::string_view kVolume = "volume";
inline constexpr std::string_view kPan = "pan";
inline constexpr std::string_view kBend = "bend";
inline constexpr std::string_view kTempo = "tempo";
inline constexpr std::string_view kGate = "gate";
inline constexpr std::string_view kLoopCount = "loop count";

// Meta events of a rendered file: each track's name and the loop point's marker.
inline constexpr std::string_view kTrackName = "Channel {} {}";
inline constexpr std::string_view kLoopMarker = "loop";

}  // namespace midimacro::messages::mml
