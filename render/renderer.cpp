#include "render/renderer.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include "base/fill.h"
#include "mml/dialect.h"
#include "mml/messages.h"
#include "mml/mml_reader.h"
#include "render/smf_writer.h"
#include "split/bend_scale.h"

namespace midimacro {
namespace {

constexpr std::uint16_t kDivision = 480;
constexpr std::uint8_t kDefaultBendRange = 12;
constexpr std::uint8_t kWideBendRange = 32;
constexpr std::int32_t kWidestDefaultBend = 772;  // |k| that bend range 12 reaches

constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kControl = 0xB0;
constexpr std::uint8_t kProgram = 0xC0;
constexpr std::uint8_t kPitchBend = 0xE0;
constexpr std::uint8_t kVolumeController = 7;
constexpr std::uint8_t kPanController = 10;
constexpr std::uint8_t kVoiceCountController = 55;
constexpr std::uint8_t kLoopController = 56;
constexpr std::uint8_t kDataEntry = 6;
constexpr std::uint8_t kRpnLsb = 100;
constexpr std::uint8_t kRpnMsb = 101;
constexpr std::uint8_t kAllNotesOff = 123;
constexpr std::uint8_t kMeta = 0xFF;
constexpr std::uint8_t kMetaTrackName = 0x03;
constexpr std::uint8_t kMetaMarker = 0x06;
constexpr std::uint8_t kMetaTempo = 0x51;

constexpr std::uint8_t statusOf(std::uint8_t kind, std::uint8_t channel) {
  return static_cast<std::uint8_t>(kind | channel);
}

struct Macro {
  int channel = 0;                   // 1 to 16
  int index = 0;                     // 0 to 25 for A to Z
  std::vector<HeardNote> notes;      // in time order, none overlapping
  std::vector<MmlCommand> commands;  // in text order, so in time order
  std::uint32_t end = 0;

  // Whether one of its notes ends at time (binary search: the notes follow one another).
  [[nodiscard]] bool noteEndsAt(std::uint32_t time) const {
    const auto after = std::lower_bound(notes.begin(), notes.end(), time, [](const HeardNote& note, std::uint32_t t) {
      return note.start + note.length < t;
    });
    return after != notes.end() && after->start + after->length == time;
  }
};

struct Block {
  int channel = 0;
  std::vector<std::size_t> macros;  // indices into the song's macros, in letter order
};

// Where an event stands among the events at its time: the track, then the
// part of that track's events (commands before its note-off, the note-off,
// commands after it, the note-on), then the order of placing.
enum Part : std::uint8_t { kSetup, kBeforeOff, kOff, kAfterOff, kOn, kLast };

struct Position {
  std::uint32_t track = 0;
  Part part = kBeforeOff;

  friend bool operator<(const Position& a, const Position& b) {
    return std::tie(a.track, a.part) < std::tie(b.track, b.part);
  }
};

struct Rendered {
  std::uint32_t time = 0;
  std::uint32_t sequence = 0;
  Part part = kSetup;
  std::uint8_t size = 0;
  std::array<std::uint8_t, 7> bytes{};
};

}  // namespace

// What the document plays, macro by macro.
class MmlRenderer::Collector final : public MmlListener {
 public:
  void blockStart(int channel) override {
    blocks.push_back(Block{channel, {}});
    slots_.fill(std::nullopt);
  }
  void note(int /*channel*/, int macro, const HeardNote& note) override { macroOf(macro).notes.push_back(note); }
  void command(int /*channel*/, int macro, const MmlCommand& command) override {
    macroOf(macro).commands.push_back(command);
  }
  void macroEnd(int /*channel*/, int macro, std::uint32_t endTime) override { macroOf(macro).end = endTime; }
  void macroLeftOut(int /*channel*/, int macro) override { leftOut_[static_cast<std::size_t>(macro)] = true; }
  void blockEnd(int /*channel*/, std::string_view /*playLine*/) override {
    // A macro the play line leaves out is as if never written: no track, no
    // notes, no commands, no part in the song's length.  The block's macros
    // are the last ones collected.
    std::vector<std::size_t>& order = blocks.back().macros;
    const std::size_t first = macros.size() - order.size();
    macros.erase(std::remove_if(macros.begin() + static_cast<std::ptrdiff_t>(first), macros.end(),
                                [this](const Macro& m) { return leftOut_[static_cast<std::size_t>(m.index)]; }),
                 macros.end());
    leftOut_.fill(false);
    order.clear();
    for (std::size_t macro = first; macro < macros.size(); ++macro) order.push_back(macro);
    // Tracks follow the letters, whatever order the macros were defined in.
    std::sort(order.begin(), order.end(),
              [this](std::size_t a, std::size_t b) { return macros[a].index < macros[b].index; });
  }

  std::vector<Macro> macros;
  std::vector<Block> blocks;

 private:
  Macro& macroOf(int index) {
    auto& slot = slots_[static_cast<std::size_t>(index)];
    if (!slot) {
      slot = macros.size();
      macros.push_back(Macro{.channel = blocks.back().channel, .index = index, .notes = {}, .commands = {}, .end = 0});
      blocks.back().macros.push_back(*slot);
    }
    return macros[*slot];
  }

  std::array<std::optional<std::size_t>, kMaxVoices> slots_;
  std::array<bool, kMaxVoices> leftOut_{};
};

namespace {

// Lays the collected macros out as tracks.
class Layout {
 public:
  Layout(const std::vector<Macro>& macros, const std::vector<Block>& blocks)
      : macros_(macros), blocks_(blocks), trackOf_(macros.size()), tracks_(std::max<std::size_t>(macros.size(), 1)) {
    std::uint32_t track = 0;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      for (const std::size_t macro : blocks_[b].macros) {
        trackOf_[macro] = track++;
        blockOfTrack_.push_back(b);
      }
    }
    for (const Macro& macro : macros_) end_ = std::max(end_, macro.end);
  }

  std::vector<std::uint8_t> file() {
    for (const Block& block : blocks_) {
      setUpBendRange(block);
      for (const std::size_t macro : block.macros) addNotes(macro);
    }
    placeCommands();
    addSongEnd();
    return write();
  }

 private:
  struct Shown {
    std::size_t macro;
    TieRelation tie;
  };
  // One command of a block's first macro, which every command of the block
  // reaches, with the other macros that show it.
  struct ChainEntry {
    MmlCommand command;
    std::vector<Shown> shown;
  };

  [[nodiscard]] std::uint32_t trackOf(std::size_t macro) const { return trackOf_[macro]; }
  [[nodiscard]] std::uint8_t channelByte(const Block& block) const {
    return static_cast<std::uint8_t>(block.channel - 1);
  }

  void add(std::uint32_t track, std::uint32_t time, Part part, std::initializer_list<std::uint8_t> bytes) {
    assert(bytes.size() <= Rendered{}.bytes.size());
    Rendered event{
        .time = time, .sequence = sequence_++, .part = part, .size = static_cast<std::uint8_t>(bytes.size())};
    std::copy(bytes.begin(), bytes.end(), event.bytes.begin());
    tracks_[track].push_back(event);
  }

  void setUpBendRange(const Block& block) {
    std::uint8_t range = kDefaultBendRange;
    for (const std::size_t macro : block.macros) {
      for (const MmlCommand& command : macros_[macro].commands) {
        if (command.kind == MmlCommandKind::kBend && std::abs(command.value) > kWidestDefaultBend) {
          range = kWideBendRange;
        }
      }
    }
    bendRanges_[block.channel] = range;
    if (range == kDefaultBendRange) return;
    // Registered parameter 0/0 set to the range, then no parameter selected.
    const std::uint8_t status = statusOf(kControl, channelByte(block));
    const std::uint32_t track = trackOf(block.macros.front());
    add(track, 0, kSetup, {status, kRpnMsb, 0});
    add(track, 0, kSetup, {status, kRpnLsb, 0});
    add(track, 0, kSetup, {status, kDataEntry, range});
    add(track, 0, kSetup, {status, kRpnMsb, 127});
    add(track, 0, kSetup, {status, kRpnLsb, 127});
  }

  // "v n" stands for the velocities 8n to 8n + 7 (1 to 7 for v0).  The
  // converter writes "v" again only for a velocity that differs from the one
  // it wrote last, so a repeated "v n" gets a velocity other than the last.
  void addNotes(std::size_t index) {
    const Macro& macro = macros_[index];
    const auto channel = static_cast<std::uint8_t>(macro.channel - 1);
    std::uint8_t written = kUnvoicedVelocity;
    for (const HeardNote& note : macro.notes) {
      if (note.velocity != kNoVelocity && note.velocityWritten) {
        const auto lowest = static_cast<std::uint8_t>(std::max(1, note.velocity * 8));
        written = lowest != written ? lowest : static_cast<std::uint8_t>(lowest + 1);
      }
      const std::uint8_t velocity = written;
      add(trackOf(index), note.start, kOn, {statusOf(kNoteOn, channel), note.pitch, velocity});
      // A note that sounded into the song's end had no note-off; the
      // all-notes-off at the end silences it for a player.
      if (note.heldToEnd && note.start + note.length == end_) continue;
      add(trackOf(index), note.start + note.length, kOff, {statusOf(kNoteOff, channel), note.pitch, 0});
    }
  }

  // Each block's command chain is its first macro's commands; the other
  // macros' commands are matched to it in order.  What matches nothing (a
  // document no conversion wrote) is rendered in its own macro's track.
  std::vector<ChainEntry> chainOf(const Block& block) {
    const std::size_t first = block.macros.front();
    std::vector<ChainEntry> chain;
    for (const MmlCommand& command : macros_[first].commands) chain.push_back({command, {{first, command.tie}}});
    for (std::size_t i = 1; i < block.macros.size(); ++i) {
      const std::size_t macro = block.macros[i];
      std::size_t next = 0;
      for (const MmlCommand& command : macros_[macro].commands) {
        std::size_t k = next;
        const auto same = [&](const MmlCommand& c) {
          return c.time == command.time && c.kind == command.kind && c.value == command.value;
        };
        while (k < chain.size() && chain[k].command.time <= command.time && !same(chain[k].command)) ++k;
        if (k < chain.size() && same(chain[k].command)) {
          chain[k].shown.push_back({macro, command.tie});
          next = k + 1;
        } else {
          const Position own =
              placeFor({trackOf(macro), kAfterOff}, {{macro, command.tie}}, block.macros, command.time);
          emit(command, own, block, {});
        }
      }
    }
    return chain;
  }

  // The voice count that makes a command reach the macros that show it and
  // none above them, when that is not all of the block's macros.  (A macro
  // below them that does not show it, which no conversion writes, is reached
  // all the same.)
  std::optional<std::uint8_t> reachOf(const Block& block, const std::vector<Shown>& shown) {
    int highest = -1;
    for (const Shown& s : shown) {
      if (macros_[s.macro].channel == block.channel) highest = std::max(highest, macros_[s.macro].index);
    }
    if (highest >= macros_[block.macros.back()].index) return std::nullopt;
    return static_cast<std::uint8_t>(highest + 1);
  }

  // The block's macros that a command reaches: those under its voice count.
  std::vector<std::size_t> reachedIn(const Block& block, std::optional<std::uint8_t> count) const {
    std::vector<std::size_t> reached;
    for (const std::size_t macro : block.macros) {
      if (!count || macros_[macro].index < *count) reached.push_back(macro);
    }
    return reached;
  }

  // The events of one command at its place: framed by controller 55 on each
  // channel it reaches only in part.
  void emit(const MmlCommand& command, Position at, const Block& block,
            const std::vector<std::pair<const Block*, std::uint8_t>>& partial) {
    const std::uint32_t t = command.time;
    for (const auto& [reached, count] : partial) {
      add(at.track, t, at.part, {statusOf(kControl, channelByte(*reached)), kVoiceCountController, count});
    }
    const std::uint8_t channel = channelByte(block);
    const auto value = static_cast<std::uint8_t>(command.value);
    switch (command.kind) {
      case MmlCommandKind::kProgram: add(at.track, t, at.part, {statusOf(kProgram, channel), value}); break;
      case MmlCommandKind::kVolume:
        add(at.track, t, at.part, {statusOf(kControl, channel), kVolumeController, value});
        break;
      case MmlCommandKind::kPan:
        add(at.track, t, at.part,
            {statusOf(kControl, channel), kPanController, static_cast<std::uint8_t>(command.value + 64)});
        break;
      case MmlCommandKind::kBend: {
        const int raw = bendValueFor(bendRanges_[block.channel], command.value) + 8192;
        const auto low = static_cast<std::uint8_t>(raw & 0x7F);
        const auto high = static_cast<std::uint8_t>(raw >> 7);
        add(at.track, t, at.part, {statusOf(kPitchBend, channel), low, high});
        break;
      }
      case MmlCommandKind::kTempo: {
        const std::uint32_t us = microsecondsFor(static_cast<std::uint32_t>(command.value));
        add(at.track, t, at.part,
            {kMeta, kMetaTempo, 3, static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8),
             static_cast<std::uint8_t>(us)});
        break;
      }
      case MmlCommandKind::kLoop: {
        add(at.track, t, at.part, {statusOf(kControl, channel), kLoopController, 0});
        static_assert(messages::mml::kLoopMarker.size() == 4, "the marker's bytes are spelled out below");
        const auto& text = messages::mml::kLoopMarker;
        add(at.track, t, at.part,
            {kMeta, kMetaMarker, 4, static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
             static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3])});
        break;
      }
    }
    for (const auto& [reached, count] : partial) {
      add(at.track, t, at.part, {statusOf(kControl, channelByte(*reached)), kVoiceCountController, kMaxVoices});
    }
  }

  // The first place at or after `earliest` where the command stands after
  // every note-off it came after.  Being the first, it also stands before
  // every note-off it came inside of, wherever any place does; where none
  // does, the tracks cannot carry the document's order.  A macro that it
  // reaches but does not show it (no conversion writes that) gets it after
  // its note-off too: inside, it could tie that note to a next one of its
  // pitch.
  Position placeFor(Position earliest, const std::vector<Shown>& shown, const std::vector<std::size_t>& reached,
                    std::uint32_t time) {
    for (const std::size_t macro : reached) {
      const bool shows = std::any_of(shown.begin(), shown.end(), [&](const Shown& s) { return s.macro == macro; });
      if (!shows && macros_[macro].noteEndsAt(time)) earliest = std::max(earliest, Position{trackOf(macro), kAfterOff});
    }
    for (const Shown& s : shown) {
      if (s.tie == TieRelation::kNone && macros_[s.macro].noteEndsAt(time)) {
        earliest = std::max(earliest, Position{trackOf(s.macro), kAfterOff});
      }
    }
    return earliest;
  }

  // Places every command, time by time: each block's chain in its order, a
  // loop point (in every block's chain) once for all of them.  A block's
  // commands start in its first track, loop points in the song's first;
  // each stands after the one before it in its chain at the same time.
  void placeCommands() {
    std::vector<std::vector<ChainEntry>> chains;
    for (const Block& block : blocks_) chains.push_back(chainOf(block));
    std::vector<std::size_t> next(blocks_.size(), 0);
    for (;;) {
      std::optional<std::uint32_t> time;
      for (std::size_t b = 0; b < blocks_.size(); ++b) {
        if (next[b] < chains[b].size()) time = std::min(time.value_or(UINT32_MAX), chains[b][next[b]].command.time);
      }
      if (!time) return;
      const auto atTime = [&](std::size_t b) {
        return next[b] < chains[b].size() && chains[b][next[b]].command.time == *time;
      };
      std::vector<std::optional<Position>> last(blocks_.size());
      for (;;) {
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
          while (atTime(b) && chains[b][next[b]].command.kind != MmlCommandKind::kLoop) {
            const ChainEntry& entry = chains[b][next[b]++];
            const Position start{trackOf(blocks_[b].macros.front()), kBeforeOff};
            const auto reach = reachOf(blocks_[b], entry.shown);
            const Position at =
                placeFor(std::max(start, last[b].value_or(start)), entry.shown, reachedIn(blocks_[b], reach), *time);
            std::vector<std::pair<const Block*, std::uint8_t>> partial;
            if (reach) partial.emplace_back(&blocks_[b], *reach);
            emit(entry.command, at, blocks_[b], partial);
            last[b] = at;
          }
        }
        // Every block that has more at this time waits at a loop point.
        std::vector<std::size_t> waiting;
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
          if (atTime(b)) waiting.push_back(b);
        }
        if (waiting.empty()) break;
        std::vector<Shown> shown;
        Position earliest{0, kBeforeOff};
        std::vector<std::pair<const Block*, std::uint8_t>> partial;
        std::vector<std::size_t> reached;  // a loop point reaches every channel
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
          if (!atTime(b)) {
            const std::vector<std::size_t> all = reachedIn(blocks_[b], std::nullopt);
            reached.insert(reached.end(), all.begin(), all.end());
            continue;
          }
          const ChainEntry& entry = chains[b][next[b]];
          shown.insert(shown.end(), entry.shown.begin(), entry.shown.end());
          if (last[b]) earliest = std::max(earliest, *last[b]);
          const auto reach = reachOf(blocks_[b], entry.shown);
          if (reach) partial.emplace_back(&blocks_[b], *reach);
          const std::vector<std::size_t> some = reachedIn(blocks_[b], reach);
          reached.insert(reached.end(), some.begin(), some.end());
        }
        const Position at = placeFor(earliest, shown, reached, *time);
        emit(chains[waiting.front()][next[waiting.front()]].command, at, blocks_[blockOfTrack_[at.track]], partial);
        for (const std::size_t b : waiting) {
          ++next[b];
          last[b] = at;
        }
      }
    }
  }

  // The song ends where its macros end: all notes off on every channel, a
  // controller the converter ignores, marks that time even where nothing
  // else falls there.
  void addSongEnd() {
    for (const Block& block : blocks_) {
      add(trackOf(block.macros.front()), end_, kLast, {statusOf(kControl, channelByte(block)), kAllNotesOff, 0});
    }
  }

  std::vector<std::uint8_t> write() {
    std::vector<SmfTrack> tracks(tracks_.size());
    tracks.front().add(0, kRenderMark);
    for (const Block& block : blocks_) {
      for (const std::size_t macro : block.macros) {
        const std::string name = filled(
            messages::mml::kTrackName,
            {std::to_string(block.channel), dialect::kMacroLetters[static_cast<std::size_t>(macros_[macro].index)]});
        std::vector<std::uint8_t> meta(3 + name.size());
        meta[0] = kMeta;
        meta[1] = kMetaTrackName;
        meta[2] = static_cast<std::uint8_t>(name.size());
        std::copy(name.begin(), name.end(), meta.begin() + 3);
        tracks[trackOf(macro)].add(0, meta);
      }
    }
    for (std::size_t t = 0; t < tracks_.size(); ++t) {
      std::vector<Rendered>& events = tracks_[t];
      std::sort(events.begin(), events.end(), [](const Rendered& a, const Rendered& b) {
        return std::tie(a.time, a.part, a.sequence) < std::tie(b.time, b.part, b.sequence);
      });
      for (const Rendered& event : events) {
        tracks[t].add(event.time, std::span<const std::uint8_t>(event.bytes.data(), event.size));
      }
      tracks[t].close(end_);
    }
    return smfFileOf(tracks, kDivision);
  }

  const std::vector<Macro>& macros_;
  const std::vector<Block>& blocks_;
  std::vector<std::uint32_t> trackOf_;
  std::vector<std::size_t> blockOfTrack_;
  std::vector<std::vector<Rendered>> tracks_;
  std::map<int, std::uint8_t> bendRanges_;
  std::uint32_t sequence_ = 0;
  std::uint32_t end_ = 0;
};

}  // namespace

// Read with MIDI's bounds, so that a value no MIDI file can carry is refused
// with its place in the text.
MmlRenderer::MmlRenderer()
    : song_(std::make_unique<Collector>()), reader_(std::make_unique<MmlReader>(*song_, MmlRange::kMidi)) {}
MmlRenderer::~MmlRenderer() = default;

Status MmlRenderer::feed(std::string_view text) { return reader_->feed(text); }

Expected<std::vector<std::uint8_t>> MmlRenderer::finish() {
  if (auto status = reader_->finish(); !status) return status.failure();
  Layout layout(song_->macros, song_->blocks);
  return layout.file();
}

Status RenderingSink::write(std::string_view bytes) {
  // The renderer is not fed again once it has refused; the bytes still go on.
  if (read_) read_ = renderer_.feed(bytes);
  return next_.write(bytes);
}

Expected<std::vector<std::uint8_t>> RenderingSink::finish() {
  if (!read_) return read_.failure();
  return renderer_.finish();
}

Expected<std::vector<std::uint8_t>> renderMml(std::string_view document) {
  MmlRenderer renderer;
  if (auto status = renderer.feed(document); !status) return status.failure();
  return renderer.finish();
}

std::int16_t bendValueFor(std::uint8_t bendRange, std::int32_t k) {
  if (k == 0 || bendRange == 0) return 0;
  // scaleBend grows with the bend; k > 0 takes the smallest bend that reaches
  // it, k < 0 the largest.
  std::int32_t low = k > 0 ? 0 : -8192;
  std::int32_t high = k > 0 ? 8191 : 0;
  while (low < high) {
    const std::int32_t middle = k > 0 ? low + (high - low) / 2 : high - (high - low) / 2;
    const std::int32_t scaled = scaleBend(bendRange, static_cast<std::int16_t>(middle));
    if (k > 0 ? scaled >= k : scaled <= k) {
      (k > 0 ? high : low) = middle;
    } else {
      (k > 0 ? low : high) = k > 0 ? middle + 1 : middle - 1;
    }
  }
  return static_cast<std::int16_t>(low);
}

std::uint32_t microsecondsFor(std::uint32_t tempo) {
  constexpr std::uint32_t kMinute = 60000000;
  constexpr std::uint32_t kLargest = 0xFFFFFF;
  const auto readBack = [](std::uint32_t us) { return std::min<std::uint32_t>(kMinute / us, 0xFFFF); };
  const std::uint32_t slower = std::clamp<std::uint32_t>(kMinute / std::max<std::uint32_t>(tempo, 1), 1, kLargest);
  if (readBack(slower) == tempo || slower == kLargest) return slower;
  const std::uint32_t next = slower + 1;  // reads back at most tempo
  return tempo - readBack(next) < readBack(slower) - tempo ? next : slower;
}

}  // namespace midimacro
