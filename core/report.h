#pragma once

// What a conversion did to the song, in figures, and as the lines that
// --report prints.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "midi/event.h"
#include "render/fidelity.h"
#include "split/split_song.h"

namespace midimacro {

struct ChannelReport {
  int channel = 0;  // as the document's headers number it, 1 to 16
  std::uint64_t notes = 0;
  std::uint64_t macros = 0;  // sub-tracks with a note-on
  std::uint64_t cutShort = 0;
  std::uint64_t shared = 0;
  std::uint64_t reStruck = 0;
  std::uint64_t lengthened = 0;
  ChannelFidelity fidelity;     // what the document plays of the channel's notes, once heard back
  std::uint32_t macroBits = 0;  // bit j: macro j (A to Z) has a note-on

  friend bool operator==(const ChannelReport&, const ChannelReport&) = default;
};

// A tempo that the document plays slower than the file asks for: "t" takes
// whole beats per minute, the quotient rounded down.
struct TempoRounding {
  std::uint32_t microseconds = 0;  // per quarter note, as the file asks
  std::uint16_t written = 0;       // what "t" says

  // The speed asked for, in hundredths of a beat per minute, rounded.
  [[nodiscard]] std::uint64_t bpmHundredths() const;
  // How much slower the written speed is, in tenths of a per cent, rounded.
  [[nodiscard]] std::uint64_t slowerTenths() const;

  friend bool operator==(const TempoRounding&, const TempoRounding&) = default;
};

// The -q grids the report weighs, coarsest first: every one of them a 1/n
// note whose step (1920 / n ticks) divides 480, so that a note's start
// modulo 480 tells which of them leave it where it is.
inline constexpr std::array<std::uint32_t, 10> kReportGrids = {4, 8, 12, 16, 24, 32, 48, 64, 96, 192};

// How many of the song's notes each grid of kReportGrids would move: the
// notes (every note-on of the 16 channels, as -q hears them) whose start
// quantizing puts on another tick.  Counted before any rounding, whatever -q
// the conversion itself takes.
struct GridFigures {
  std::uint64_t notes = 0;
  std::array<std::uint64_t, kReportGrids.size()> moved{};  // by grid, in the order of kReportGrids

  // The coarsest grid that moves at most 1 % of the notes; none when each
  // moves more, or when there are no notes to weigh.
  [[nodiscard]] std::optional<std::uint32_t> fits() const;

  friend bool operator==(const GridFigures&, const GridFigures&) = default;
};

// One pass over the song's events.
[[nodiscard]] GridFigures gridFiguresOf(const Song& song);

struct ConversionReport {
  std::uint32_t bars = 0;     // the song's length in 4/4 bars, a last partial bar counted whole
  std::uint32_t endTime = 0;  // the song's end, in ticks of 480 per quarter note
  std::uint64_t tempoEvents = 0;
  int tempoChannel = 1;       // the channel block that carries the tempo, 1 to 16
  bool tempoWritten = false;  // a tempo event reached a channel block
  std::optional<SmpteDivision> smpte;
  // Each tempo that the written document plays at least 0.05 % slower (0.1
  // rounded), once, in the order the song first asks for it.
  std::vector<TempoRounding> tempoRoundings;
  GridFigures grid;                     // which -q grid suits the song
  std::vector<ChannelReport> channels;  // every channel with notes, in order
  bool heard = false;                   // the document was heard back, so the channels' fidelity is known
  std::string unheard;                  // or why it could not be

  friend bool operator==(const ConversionReport&, const ConversionReport&) = default;
};

// Adds what hearing the document back found: each channel's fidelity, or the
// reason it could not be heard.
void addHearing(ConversionReport& report, const Expected<Fidelity>& heard);

// The figures of a split song; lengthened counts, per channel, the notes that
// quantizing kept one grid step long; inexactTempos are the song's tempos
// that whole beats per minute round (Song::inexactTempos).
[[nodiscard]] ConversionReport reportConversion(const SplitSong& song,
                                                const std::array<std::uint32_t, kMidiChannels>& lengthened,
                                                const std::optional<SmpteDivision>& smpte,
                                                std::vector<AskedTempo> inexactTempos = {});

// A number from its value times scale (10, 100, ...), with as many decimals
// as scale has zeros, whatever the platform's floating point: 12898 and 100
// give "128.98".
[[nodiscard]] std::string decimal(std::uint64_t scaled, std::uint64_t scale);

// part of whole in per cent with one decimal, as the report shows the notes
// kept ("98.3"; "100.0" of nothing).
[[nodiscard]] std::string perCent(std::uint64_t part, std::uint64_t whole);

// One line for the song, one for the grid that suits it (when it has notes),
// one per tempo written rounded, one for an SMPTE division, one per channel
// with notes and, once the document was heard back, one more per channel (or
// the one line that says why it could not be); each line ends with a line
// end.
[[nodiscard]] std::string reportText(const ConversionReport& report);

}  // namespace midimacro
