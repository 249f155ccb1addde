#pragma once

// midimacro as a library: the bytes of a Standard MIDI File and the options
// in; the MML document, exactly as the program `midimacro` writes it, and the
// figures that its --report shows out, or the one-line message the program
// prints when it refuses.  And the other way: an MML document rendered into
// the MIDI file that plays it, as `midimacro --render` does.
//
// The calls keep no state between them and share none, so any number of
// threads may convert at once.  They throw nothing but std::bad_alloc.
//
//   #include <midimacro/midimacro.h>
//
//   const auto converted = midimacro::api::convert(bytes, {.velocity = true, .quantize = 16});
//   if (!converted) std::cerr << converted.error().message << '\n';
//   else std::cout << converted.value().text;
//
// Only this header is installed; it uses the standard library alone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#if defined(__GNUC__) || defined(__clang__)
#define MIDIMACRO_API __attribute__((visibility("default")))
#else
#define MIDIMACRO_API
#endif

namespace midimacro::api {

// The options of a conversion, each as the program's command line spells it;
// the defaults are a run without options.
struct Options {
  bool velocity = false;        // -v: each note's velocity, as v0 to v15
  bool expression = false;      // -e: expression (controller 11), with the volume, as @v
  bool volume = false;          // -l: channel volume (controller 7) as @v
  bool pitchBend = false;       // -b: pitch bends as k, scaled by the bend range
  bool pan = false;             // -p: pan (controller 10) as @p-64 to @p63
  bool reverseOctaves = false;  // -o: > for an octave down, < for up, no #REV;
  bool hold = true;             // cleared by -h: the hold pedal (controller 64) sustains notes
  // -q n: every event rounded to a grid of 1/n notes, n from 1 to 192; none: not rounded.
  std::optional<int> quantize = std::nullopt;
  // --voices n: every channel starts with n voices, 1 to 26; none: 26.
  std::optional<int> voices = std::nullopt;
  bool retrigger = false;  // --retrigger: a note struck again ends the one still held
  // The document heard back as it is written, for the figures of what it
  // keeps of each channel's notes (--report's second line per channel); it
  // costs 16 bytes per note of the song while converting.
  bool hear = true;
};

// One conversion option, as the program's option table describes it: what a
// binding needs to offer it (Python's keywords, a page's controls) without
// copying a name or a bound.
struct OptionInfo {
  enum class Kind {
    kFlag,   // a bool field
    kCount,  // a std::optional<int> field, from minimum to maximum
  };
  std::string_view keyword;   // the field in snake case: "pitch_bend" for pitchBend, Python's keyword
  char letter = '\0';         // the command line's letter, '\0' for none
  std::string_view longName;  // the command line's long name without "--", empty for none
  Kind kind = Kind::kFlag;
  bool flagDefault = false;  // a flag's value in a run without it (hold: true)
  int minimum = 0;           // a count's bounds
  int maximum = 0;
  std::string_view help;         // its line in --help
  std::string_view explanation;  // one plain sentence for someone who does not know MML
};

// Every conversion option, in the table's order (the order of the command
// line's words for them).
[[nodiscard]] MIDIMACRO_API std::span<const OptionInfo> optionTable() noexcept;

// Sets the option with this keyword in options: false, and nothing set, for
// a keyword that is no option's or an option of the other kind.  The value
// is checked where options are used (checkOptions, convert).
MIDIMACRO_API bool setFlag(Options& options, std::string_view keyword, bool value) noexcept;
MIDIMACRO_API bool setCount(Options& options, std::string_view keyword, std::optional<int> value) noexcept;

// What went wrong.  message is the very line the program prints on standard
// error, without its line end; the rest says it for a caller: the kind, what
// it concerns where that is known, and plain words.
struct Error {
  enum class Kind {
    kOption,  // an option's value is out of range; the program exits with 255
    kMidi,    // the MIDI file is refused; the program exits with 1
    kMml,     // the MML document is refused (render); the program exits with 1
    kFile,    // a file or folder could not be read or written, or was refused by the file rules
  };
  // Where a refusal stands, as far as the reader knows it.
  struct Position {
    std::optional<std::uint32_t> track;   // kMidi: the track, from 1
    std::optional<std::uint64_t> byte;    // kMidi: where the refused part starts (the header, a track's chunk)
    std::optional<std::uint64_t> line;    // kMml: from 1
    std::optional<std::uint64_t> column;  // kMml: from 1
  };
  Kind kind = Kind::kMidi;
  std::string message;
  std::string field;  // kOption: the option's keyword ("quantize")
  Position position;
  // "quantize must be between 1 and 192", "the file is cut short in track
  // 2"; the message itself where there are no other words.
  std::string words;
};

// The one check of options' values, which convert and convertFiles make
// too: an Error of kind kOption naming the first option out of bounds.
[[nodiscard]] MIDIMACRO_API std::optional<Error> checkOptions(const Options& options);

// A value or the error that stands for it.
template <typename T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  // Only when ok(); std::bad_variant_access otherwise.
  [[nodiscard]] const T& value() const& { return std::get<T>(state_); }
  [[nodiscard]] T& value() & { return std::get<T>(state_); }
  [[nodiscard]] T&& value() && { return std::get<T>(std::move(state_)); }
  // Only when !ok(); std::bad_variant_access otherwise.
  [[nodiscard]] const Error& error() const { return std::get<Error>(state_); }

 private:
  std::variant<T, Error> state_;
};

// A tempo that the document plays slower than the file asks: "t" takes whole
// beats per minute.
struct TempoRounding {
  std::uint32_t microsecondsPerQuarter = 0;  // as the file asks
  std::uint64_t bpmHundredths = 0;           // the speed asked for, in hundredths of a beat per minute
  std::uint32_t written = 0;                 // what "t" says
  std::uint64_t slowerTenths = 0;            // how much slower, in tenths of a per cent
};

// A file whose division counts SMPTE frames.
struct Smpte {
  std::uint32_t framesPerSecond = 0;  // 24, 25, 30, or 29 for drop-frame 29.97
  bool dropsFrames = false;           // drop-frame: 29.97 frames a second as played
  std::uint32_t ticksPerFrame = 0;
  std::uint32_t ticksPerSecond = 0;  // what the converter reads them at
};

// One channel with notes.
struct ChannelFigures {
  int channel = 0;  // 1 to 16, as the document's headers number it
  std::uint64_t notes = 0;
  std::uint64_t macros = 0;      // macros (A to Z) with a note
  std::uint64_t cutShort = 0;    // cut short by a later note taking their macro
  std::uint64_t shared = 0;      // sharing a macro with a sounding note past a lowered voice count
  std::uint64_t reStruck = 0;    // struck while a note of their number was held
  std::uint64_t lengthened = 0;  // lengthened by quantize from no length to one grid step
  // Heard back from the document (Figures::heard): the song's notes with a
  // length, and of them those played whole at their time, at another time,
  // shorter, or not at all.
  std::uint64_t heardNotes = 0;
  std::uint64_t kept = 0;
  std::uint64_t moved = 0;
  std::uint64_t heardCutShort = 0;
  std::uint64_t lost = 0;
};

// What the conversion did to the song: the figures of --report.
struct Figures {
  std::uint32_t bars = 0;  // 4/4 bars, a last partial bar counted whole
  std::uint64_t tempoEvents = 0;
  int tempoChannel = 0;                       // the channel whose block carries the tempo; 0 when none does
  std::vector<TempoRounding> tempoRoundings;  // each written tempo that "t" plays slower, once
  std::optional<Smpte> smpte;
  std::vector<ChannelFigures> channels;  // every channel with notes, in order
  bool heard = false;                    // the channels' heard figures are filled in
  std::string unheard;                   // why the document could not be heard back, when it could not
};

// Why a note of NoteSpans ended.
enum class NoteEnding : std::uint8_t {
  kNoteOff,      // its own note-off
  kPedal,        // the hold pedal came up
  kCutShort,     // a later note took its macro
  kRetriggered,  // the same note struck again, with Options::retrigger
  kLengthened,   // its own note-off, moved one grid step on by quantize so that the note is not lost
  kNextNote,     // a later note on the same macro (past a lowered voice count) began
  kSongEnd,      // the song ended while it sounded
};

// The notes as the document plays them, for a piano roll: one entry per note
// of some length, in columns of equal size, in order of start (then channel,
// then macro).
struct NoteSpans {
  std::vector<std::uint32_t> start;  // in ticks of 480 per quarter note
  std::vector<std::uint32_t> end;
  std::vector<std::uint8_t> pitch;
  std::vector<std::uint8_t> channel;  // 0 to 15
  std::vector<std::uint8_t> macro;    // 0 (A) to 25 (Z)
  std::vector<NoteEnding> ending;

  [[nodiscard]] std::size_t size() const noexcept { return start.size(); }
};

// What a caller wants of a conversion besides the document and its figures.
struct Wanted {
  // Only this many of the document's first bytes go to Conversion::text (or
  // the sink); the rest is only counted (Conversion::documentBytes).
  // Hearing and rendering take the whole document all the same.
  std::optional<std::uint64_t> documentCap;
  // The MIDI file that the document plays, as `midimacro --render` makes of it.
  bool render = false;
  // Every note as the document plays it, for a song of at most this many notes.
  std::optional<std::uint64_t> notesUpTo;
  // Conversion::reportJson carries, beside the figures, what a page shows of
  // the song: each channel's macro letters ("letters"), the song's end in
  // ticks ("end_time"), whether the notes were listed ("notes_listed") and,
  // when a render was asked for, why it failed ("unrendered", empty when it
  // did not).
  bool pageFields = false;
};

struct Conversion {
  std::string text;  // what the program writes: the document and one line end more
  Figures figures;
  std::string report;  // the lines that --report writes on standard error
  // The figures as one JSON object on one line, as --report=json writes
  // them, without the names of the files and the status.
  std::string reportJson;
  std::uint64_t documentBytes = 0;  // the whole document's size, kept or not
  // Wanted::render: the MIDI file, or why the document could not be rendered (kMml).
  std::optional<Result<std::vector<std::uint8_t>>> rendered;
  // Wanted::notesUpTo, when the song had no more notes than that.
  std::optional<NoteSpans> notes;
};

// Converts the bytes of a Standard MIDI File.  An option out of range gives
// an Error of kind kOption, a damaged file one of kind kMidi.
[[nodiscard]] MIDIMACRO_API Result<Conversion> convert(std::span<const std::uint8_t> midi, const Options& options = {});

// Where a conversion may send its document instead of keeping it: piece
// after piece, in order, as it is written (into a file, a socket, a
// compressor), so that a large document is never held whole.
class DocumentSink {
 public:
  virtual ~DocumentSink() = default;
  // Takes the next piece; false when it cannot, which ends the writing.
  // The sink knows why: the conversion still gives its figures, heard back
  // from what was written.
  virtual bool write(std::string_view piece) = 0;
};

// The same, the document given to the sink (Conversion::text stays empty).
// The whole song is read before the first piece: a refused file gives the
// sink nothing.
[[nodiscard]] MIDIMACRO_API Result<Conversion> convert(std::span<const std::uint8_t> midi, const Options& options,
                                                       DocumentSink& document);

// Either of the two, with more wanted of the conversion.
[[nodiscard]] MIDIMACRO_API Result<Conversion> convert(std::span<const std::uint8_t> midi, const Options& options,
                                                       const Wanted& wanted);
[[nodiscard]] MIDIMACRO_API Result<Conversion> convert(std::span<const std::uint8_t> midi, const Options& options,
                                                       DocumentSink& document, const Wanted& wanted);
// The same for bytes the caller gives up: they are let go of as soon as the
// song is read, before the conversion's own memory grows, so that the two
// never peak together.
[[nodiscard]] MIDIMACRO_API Result<Conversion> convert(std::vector<std::uint8_t>&& midi, const Options& options,
                                                       const Wanted& wanted);

// Renders an MML document (the converter's, or written by hand) into the
// bytes of the Standard MIDI File that plays it; a refused document gives an
// Error of kind kMml.
[[nodiscard]] MIDIMACRO_API Result<std::vector<std::uint8_t>> render(std::string_view document);

// ---------------------------------------------------------------------------
// Collections, as `midimacro --out-dir DIR` converts them, by the same file
// rules: beneath DIR nothing is followed (a symbolic link in the way is
// refused), only regular files and new names are outputs, each written under
// a temporary name and renamed into place once whole; folder walks take
// regular files only and never enter DIR; every read is bounded.

// One input of a collection.
struct FileInput {
  enum class Kind {
    kNamed,             // a file named: taken whatever it is (a pipe too)
    kFound,             // a regular file found in a folder
    kNotRegular,        // a FIFO, device or socket found in a folder: skipped, with a reason
    kUnreadableFolder,  // a folder that could not be read, which stands for its songs
  };
  std::string path;    // as it can be opened
  std::string output;  // relative to DIR, extension replaced; empty for a folder not read
  Kind kind = Kind::kNamed;
};

// The inputs of files and folders named, as --out-dir takes them: folders
// walked (songs, or with render documents, sorted byte by byte), files taken
// whatever their names.  Two inputs that would write the same output give an
// Error of kind kFile, with the program's line.
[[nodiscard]] MIDIMACRO_API Result<std::vector<FileInput>> collectInputs(const std::vector<std::string>& names,
                                                                         const std::string& outputFolder,
                                                                         bool render = false);

// How a collection is written.
struct CollectionOptions {
  bool render = false;  // the inputs are documents, rendered into the MIDI files they play
  // Skip an output whose record (a line of an earlier report.jsonl, in
  // previous) says it was made from the same input, unchanged, with the same
  // options, and that still exists.
  bool update = false;
  std::vector<std::string> previous;
};

// What became of one input.
struct FileOutcome {
  enum class Status { kConverted, kRefused, kSkipped };
  Status status = Status::kConverted;
  std::string reason;         // the program's line when refused, or skipped for a reason
  bool outputFailed = false;  // its output could not be written: the program's run ends in 255
  std::string said;           // the line the program prints for it on standard error, if any
  std::string record;         // its line of report.jsonl, without the line end
};

// Converts (or renders) the inputs into outputFolder, which must exist, one
// after the other on the calling thread, each output put in place by threads
// of the call's own while the next converts; the outcomes in input order.
// options.hear gives the records heard figures, as --report=json has them.
[[nodiscard]] MIDIMACRO_API Result<std::vector<FileOutcome>> convertFiles(const std::vector<FileInput>& inputs,
                                                                          const std::string& outputFolder,
                                                                          const Options& options,
                                                                          const CollectionOptions& collection);

// The outcome of an input refused for a reason outside the file rules (a
// batch that a cluster gave up on), as convertFiles would give it.
[[nodiscard]] MIDIMACRO_API FileOutcome refusal(const FileInput& input, const std::string& outputFolder,
                                                const std::string& reason);

// The lines of report.jsonl in outputFolder, with those of the report that a
// killed run left, each the record of one output that was written: what
// CollectionOptions::previous takes.  Keyed by the output's name as the
// lines give it; a folder without any gives none.
[[nodiscard]] MIDIMACRO_API std::vector<std::pair<std::string, std::string>> readRecords(
    const std::string& outputFolder);

// Removes the temporary files that a killed run left in outputFolder and in
// the folders beneath it where these outputs (relative to it) go: only this
// program's names, never through a link.  Run it before anything is written,
// and again once nothing is being written.
MIDIMACRO_API void removeLeftovers(const std::string& outputFolder, const std::vector<std::string>& outputs);

// outputFolder/report.jsonl, written under a temporary name and put in place
// by finish; removed unless finished.
class MIDIMACRO_API ReportFile {
 public:
  // Refused (kFile) when report.jsonl is a link, not a regular file, or a MIDI file.
  [[nodiscard]] static Result<ReportFile> open(const std::string& outputFolder);
  ReportFile(ReportFile&&) noexcept;
  ReportFile& operator=(ReportFile&&) noexcept;
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  ~ReportFile();

  // A line, without its line end; a failed write is kept for finish.
  void add(std::string_view line);
  // The line that says what failed, or nothing once it is in place.
  [[nodiscard]] std::optional<std::string> finish();

 private:
  struct Writer;
  explicit ReportFile(Writer* writer) : writer_(writer) {}
  Writer* writer_ = nullptr;
};

// The library's version, as `midimacro --version` shows it ("1.0.0").
[[nodiscard]] MIDIMACRO_API std::string_view version() noexcept;

}  // namespace midimacro::api
