#include "core/report.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/fill.h"
#include "core/messages.h"
#include "midi/smf_reader.h"

namespace midimacro {
namespace {

namespace m = messages::report;

std::string number(std::uint64_t value) { return std::to_string(value); }

}  // namespace

std::string decimal(std::uint64_t scaled, std::uint64_t scale) {
  std::string fraction = number(scaled % scale);
  while (std::to_string(scale).size() - 1 > fraction.size()) fraction.insert(0, 1, '0');
  return number(scaled / scale) + "." + fraction;
}

// Rounded down, so that 100.0 means every one; computed in integers,
// whatever the platform's floating point.  Of nothing, nothing is missing.
std::string perCent(std::uint64_t part, std::uint64_t whole) {
  return decimal(whole == 0 ? 1000 : part * 1000 / whole, 10);
}

std::uint64_t TempoRounding::bpmHundredths() const {
  const std::uint64_t perMinute = std::uint64_t{kMicrosecondsPerMinute} * 100;
  return (perMinute + microseconds / 2) / microseconds;
}

std::uint64_t TempoRounding::slowerTenths() const {
  // (asked - written) / asked = 1 - written x microseconds / a minute
  const std::uint64_t minute = kMicrosecondsPerMinute;
  const std::uint64_t played = std::uint64_t{written} * microseconds;
  return ((minute - played) * 1000 + minute / 2) / minute;
}

namespace {

// Once per speed, where the per cent shows a difference: a file made at 130
// beats per minute holds 461,538 microseconds, which "t130" plays 0.0001 %
// slow, and a line "0.0 % slower" would only be noise.
std::vector<TempoRounding> roundingsOf(std::vector<AskedTempo> asked) {
  std::stable_sort(asked.begin(), asked.end(),
                   [](const AskedTempo& a, const AskedTempo& b) { return a.time < b.time; });
  std::vector<TempoRounding> roundings;
  std::unordered_set<std::uint32_t> seen;
  for (const AskedTempo& tempo : asked) {
    if (!seen.insert(tempo.microseconds).second) continue;
    const TempoRounding rounding{.microseconds = tempo.microseconds,
                                 .written = tempoFromMicroseconds(tempo.microseconds)};
    if (rounding.slowerTenths() > 0) roundings.push_back(rounding);
  }
  return roundings;
}

// Every grid's step divides the period, so a start's remainder by it tells
// which grids leave the start where it is (quantizeTime moves exactly the
// times that are no multiple of the step).
constexpr std::uint32_t kGridPeriod = kResolution;
static_assert(std::all_of(kReportGrids.begin(), kReportGrids.end(),
                          [](std::uint32_t n) { return kBarTicks % n == 0 && kGridPeriod % (kBarTicks / n) == 0; }));

// The grid that the line quotes when none fits: the sixteenths that the
// README's first example takes, a price for the reader to weigh.
constexpr std::uint32_t kQuotedGrid = 16;

std::size_t gridIndex(std::uint32_t n) {
  return static_cast<std::size_t>(std::find(kReportGrids.begin(), kReportGrids.end(), n) - kReportGrids.begin());
}

// Rounded up, so that nothing moved is the only 0, and a grid that moves
// more than 1 % never reads as 1 % or less.
std::uint64_t scaledShareUp(std::uint64_t part, std::uint64_t whole, std::uint64_t scale) {
  return (part * scale + whole - 1) / whole;
}

std::string gridLine(const GridFigures& grid) {
  const auto name = [](std::size_t g) { return number(kReportGrids[g]); };
  const auto perCentUp = [&](std::size_t g) { return number(scaledShareUp(grid.moved[g], grid.notes, 100)); };
  const std::optional<std::uint32_t> fits = grid.fits();
  if (!fits) {
    const std::size_t finest = kReportGrids.size() - 1;
    const std::size_t quoted = gridIndex(kQuotedGrid);
    return filled(m::kNoGridFits, {name(finest), perCentUp(finest), name(quoted), perCentUp(quoted)});
  }
  const std::size_t fit = gridIndex(*fits);
  const std::string moved = decimal(scaledShareUp(grid.moved[fit], grid.notes, 1000), 10);
  if (fit == 0) return filled(m::kGridFitsCoarsest, {name(fit), moved});
  // Of the coarser grids, the one that moves the fewest notes (the coarsest
  // of equals): what a coarser grid would cost at best.
  std::size_t coarser = 0;
  for (std::size_t g = 1; g < fit; ++g) {
    if (grid.moved[g] < grid.moved[coarser]) coarser = g;
  }
  return filled(m::kGridFits, {name(fit), moved, name(coarser), perCentUp(coarser)});
}

}  // namespace

std::optional<std::uint32_t> GridFigures::fits() const {
  if (notes == 0) return std::nullopt;
  for (std::size_t g = 0; g < kReportGrids.size(); ++g) {
    if (moved[g] * 100 <= notes) return kReportGrids[g];
  }
  return std::nullopt;
}

GridFigures gridFiguresOf(const Song& song) {
  // One count per remainder, so that each note costs one remainder and one
  // increment; a grid's points are then every step-th remainder, and what
  // starts elsewhere moves.
  std::array<std::uint64_t, kGridPeriod> starts{};
  for (const Event& event : song.events) {
    if (event.status == kStatusNoteOn && event.channel < kMidiChannels) ++starts[event.time % kGridPeriod];
  }
  GridFigures figures;
  for (const std::uint64_t count : starts) figures.notes += count;
  for (std::size_t g = 0; g < kReportGrids.size(); ++g) {
    std::uint64_t onGrid = 0;
    for (std::uint32_t point = 0; point < kGridPeriod; point += kBarTicks / kReportGrids[g]) onGrid += starts[point];
    figures.moved[g] = figures.notes - onGrid;
  }
  return figures;
}

ConversionReport reportConversion(const SplitSong& song, const std::array<std::uint32_t, kMidiChannels>& lengthened,
                                  const std::optional<SmpteDivision>& smpte, std::vector<AskedTempo> inexactTempos) {
  ConversionReport report;
  report.bars = song.endTime / kBarTicks + (song.endTime % kBarTicks != 0 ? 1 : 0);
  report.endTime = song.endTime;
  report.tempoEvents = song.tempoCommands;
  report.tempoChannel = song.tempoChannel + 1;
  report.smpte = smpte;
  for (int index = 0; index < kMidiChannels; ++index) {
    const Channel& channel = song.channels[static_cast<std::size_t>(index)];
    if (channel.subTracksWithNotes == 0) continue;
    report.channels.push_back(
        ChannelReport{.channel = index + 1,
                      .notes = channel.figures.notes,
                      .macros = static_cast<std::uint64_t>(std::popcount(channel.subTracksWithNotes)),
                      .cutShort = channel.figures.cutShort,
                      .shared = channel.figures.shared,
                      .reStruck = channel.figures.reStruck,
                      .lengthened = lengthened[static_cast<std::size_t>(index)],
                      .fidelity = {},
                      .macroBits = channel.subTracksWithNotes});
    if (index == song.tempoChannel) report.tempoWritten = report.tempoEvents != 0;
  }
  if (report.tempoWritten) report.tempoRoundings = roundingsOf(std::move(inexactTempos));
  return report;
}

std::string reportText(const ConversionReport& report) {
  std::string text(m::kPrefix);
  if (report.tempoEvents == 0) {
    text += filled(m::kSongWithoutTempo, {number(report.bars)});
  } else if (report.tempoWritten) {
    text += filled(m::kSong, {number(report.bars), number(report.tempoEvents), number(report.tempoChannel)});
  } else {
    text += filled(m::kSongTempoNotWritten, {number(report.bars), number(report.tempoEvents)});
  }
  text += '\n';
  if (report.grid.notes != 0) {
    text.append(m::kPrefix);
    text += gridLine(report.grid);
    text += '\n';
  }
  for (const TempoRounding& rounding : report.tempoRoundings) {
    text.append(m::kPrefix);
    text += filled(m::kTempoRounded, {decimal(rounding.bpmHundredths(), 100), number(rounding.written),
                                      decimal(rounding.slowerTenths(), 10)});
    text += '\n';
  }
  if (report.smpte) {
    const std::uint32_t frames = report.smpte->framesPerSecond;
    text.append(m::kPrefix);
    text += filled(m::kSmpte, {report.smpte->dropsFrames() ? std::string(m::kDropFrameRate) : number(frames),
                               number(report.smpte->ticksPerFrame), number(2 * kResolution)});
    text += '\n';
  }
  for (const ChannelReport& c : report.channels) {
    text.append(m::kPrefix);
    text += filled(m::kChannel, {number(static_cast<std::uint64_t>(c.channel)), number(c.notes), number(c.macros),
                                 number(c.cutShort), number(c.shared), number(c.reStruck), number(c.lengthened)});
    text += '\n';
    if (!report.heard || !report.unheard.empty()) continue;
    const ChannelFidelity& f = c.fidelity;
    text.append(m::kPrefix);
    text += filled(m::kChannelHeard, {number(static_cast<std::uint64_t>(c.channel)), number(f.kept), number(f.notes),
                                      perCent(f.kept, f.notes), number(f.moved), number(f.cutShort), number(f.lost)});
    text += '\n';
  }
  if (report.heard && !report.unheard.empty()) {
    text.append(m::kPrefix);
    text += filled(m::kNotHeard, {report.unheard});
    text += '\n';
  }
  return text;
}

void addHearing(ConversionReport& report, const Expected<Fidelity>& heard) {
  report.heard = true;
  if (!heard) {
    report.unheard = heard.error();
    return;
  }
  for (ChannelReport& channel : report.channels) {
    channel.fidelity = heard.value()[static_cast<std::size_t>(channel.channel - 1)];
  }
}

}  // namespace midimacro
