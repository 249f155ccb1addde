/*
 * Turns a conversion's results into figures and then into lines of text. reportConversion gathers
 * the converter's song, tempo state and per-channel tallies into a ConversionReport; reportText
 * formats that record alone and needs no converter. The song's line comes first, then one on SMPTE
 * timing if the song has it, then the channels in ascending order.
 */
#include "app/report.h"

#include <bit>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "app/messages.h"

namespace midimacro {
namespace {

namespace m = messages::report;

// The template with each "{}" replaced by the next of the values, in order.
std::string filled(std::string_view form, std::initializer_list<std::string> values) {
  std::string text;
  auto value = values.begin();
  // The form alone ends the loop, so it must hold no more "{}" than there are values. Inserted
  // text is not searched again.
  for (std::size_t at = form.find("{}"); at != std::string_view::npos; at = form.find("{}")) {
    text.append(form.substr(0, at)).append(*value++);
    form.remove_prefix(at + 2);
  }
  return text.append(form);
}

std::string number(std::uint64_t value) { return std::to_string(value); }

}  // namespace

ConversionReport reportConversion(const Converter& converter) {
  ConversionReport report;
  const Song& song = *converter.song;
  const std::uint32_t end = song.events.empty() ? 0 : song.events.back().time;
  // Rounded up: at 1920 ticks a bar, an end at 1920 is 1 bar and 1921 is 2. Adding before dividing
  // could wrap near the 32-bit limit.
  report.bars = end / kBarTicks + (end % kBarTicks != 0 ? 1 : 0);
  report.tempoEvents = converter.tempoEvents;
  report.tempoChannel = converter.tempoSlot + 1;
  report.smpte = song.smpte;
  for (std::size_t slot = 0; slot < converter.tallies.size(); ++slot) {
    const NoteTally& tally = converter.tallies[slot];
    if (tally.subTracksWithNotes == 0) continue;
    // One macro for each bit set in the mask: 0b1011 gives 3.
    report.channels.push_back(ChannelReport{
        .channel = static_cast<int>(slot) + 1,
        .notes = tally.notes,
        .macros = static_cast<std::uint64_t>(std::popcount(tally.subTracksWithNotes)),
        .stolen = tally.stolen,
        .shared = tally.shared,
        .restruck = tally.restruck,
        .lengthened = tally.lengthened});
    // Reached only for a slot with notes, so tempo changes on a tempo channel without notes do not
    // count as written.
    if (static_cast<int>(slot) == converter.tempoSlot) report.tempoWritten = report.tempoEvents != 0;
  }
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
  if (report.smpte) {
    const std::uint32_t frames = report.smpte->framesPerSecond;
    text.append(m::kPrefix);
    // 29 in a MIDI file stands for 30 frames drop-frame, so it gets a name instead of its number.
    text += filled(m::kSmpte, {frames == 29 ? std::string(m::kDropFrameRate) : number(frames),
                               number(report.smpte->ticksPerFrame), number(2 * kResolution)});
    text += '\n';
  }
  for (const ChannelReport& c : report.channels) {
    text.append(m::kPrefix);
    text += filled(m::kChannel, {number(static_cast<std::uint64_t>(c.channel)), number(c.notes), number(c.macros),
                                 number(c.stolen), number(c.shared), number(c.restruck), number(c.lengthened)});
    text += '\n';
  }
  return text;
}

}  // namespace midimacro
