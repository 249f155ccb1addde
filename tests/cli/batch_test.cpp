// Whole collections with --out-dir: a folder tree of songs converted on one
// thread and on four, each output byte for byte what a single run writes,
// the refusals with their reasons in input order, the summary and the exit
// status, --update, the JSON Lines report against its schema and against
// the text report, and rendering a tree of documents back.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/cli/program_output.h"
#include "tests/support/damaged_files.h"
#include "tests/support/midi_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/sanitizer.h"
#include "tests/support/scratch_directory.h"

namespace midimacro {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::ByteVector;
using test::runProgram;
using test::TrackBuilder;

const fs::path kSource = MIDIMACRO_SOURCE_DIR;
const fs::path kMmaExamples = "/usr/share/doc/mma/examples";

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string text(const ByteVector& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every file below folder, as paths relative to it.
std::set<std::string> filesBelow(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).string());
  }
  return files;
}

ByteVector chords(int channel, int notes) {
  TrackBuilder track;
  track.tempo(0, 465200);  // 128.98 beats per minute, written t128
  for (int i = 0; i < notes; ++i) {
    track.noteOn(0, channel, 60 + i % 5, 100).noteOn(0, channel, 64 + i % 7, 90).noteOn(0, channel, 67, 80);
    track.noteOff(240, channel, 60 + i % 5).noteOff(0, channel, 64 + i % 7).noteOff(0, channel, 67);
  }
  return test::smfFile({track.endOfTrack()});
}

// What the tree holds and what each input must give.
struct TreeSong {
  std::string path;    // below the tree's top
  std::string output;  // below the output folder; empty when refused
  std::string reason;  // when refused
};

class Batch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new test::ScratchDirectory("midimacro-batch");
    top_ = scratch_->path() / "songs";
    songs_.clear();
    const auto add = [](const std::string& path, const std::string& bytes, const std::string& output,
                        const std::string& reason = {}) {
      writeFile(top_ / path, bytes);
      songs_.push_back({path, output, reason});
    };
    add("demo.mid", contentOf(kSource / "examples/demo.mid"), "demo.mml");
    for (const auto& entry : fs::directory_iterator(kSource / "fuzz/regressions")) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() == ".mid")
        add("fuzz/" + name, contentOf(entry.path()), "fuzz/" + entry.path().stem().string() + ".mml");
    }
    add("with space/a song.MID", text(chords(0, 40)), "with space/a song.mml");
    add("caf\xe9.kar", text(chords(3, 12)), "caf\xe9.mml");  // Latin-1: not UTF-8
    add("\xc3\x9c"
        "ber.midi",
        text(chords(9, 7)),
        "\xc3\x9c"
        "ber.mml");
    add("wrapped.rmi", text(test::riffForm("RMID", {test::riffChunk("data", chords(1, 5))})), "wrapped.mml");
    add("nested/deeper/deepest/song.mid", text(chords(2, 3)), "nested/deeper/deepest/song.mml");
    std::set<std::string_view> seen;
    int index = 0;
    for (const test::DamagedFile& file : test::damagedFiles()) {
      if (!seen.insert(file.message).second) continue;
      add("damaged/" + std::to_string(10 + index++) + ".mid", text(file.bytes), "", std::string(file.message));
    }
    // Left alone: other names, a symbolic link to a folder (not followed).
    writeFile(top_ / "notes.txt", "not a song\n");
    writeFile(top_ / "nested/song.mml", "#MACRO{dynamic};\n");
    fs::create_directory_symlink("..", top_ / "nested/up");
    mmaFound_ = fs::is_directory(kMmaExamples);
    if (mmaFound_) {
      for (const auto& entry : fs::recursive_directory_iterator(kMmaExamples)) {
        if (entry.path().extension() != ".mid") continue;
        const fs::path relative = fs::relative(entry.path(), kMmaExamples);
        fs::path output = "mma" / relative;
        add(("mma" / relative).string(), contentOf(entry.path()), output.replace_extension(".mml").string());
      }
    }
    std::sort(songs_.begin(), songs_.end(), [](const TreeSong& a, const TreeSong& b) { return a.path < b.path; });
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }

  void SetUp() override {
    if (!mmaFound_)
      std::cout << "[ NOTE     ] " << kMmaExamples << " is missing (Debian's mma): its songs are left out\n";
  }

  [[nodiscard]] static std::size_t refusedCount() {
    return static_cast<std::size_t>(
        std::count_if(songs_.begin(), songs_.end(), [](const TreeSong& s) { return !s.reason.empty(); }));
  }

  // What standard error shows for the tree, before the summary: each
  // refusal in input order.
  [[nodiscard]] static std::string refusalLines() {
    std::string lines;
    for (const TreeSong& song : songs_) {
      if (!song.reason.empty()) lines += (top_ / song.path).string() + ": " + song.reason + "\n";
    }
    return lines;
  }

  [[nodiscard]] static std::string summary(std::size_t converted, std::size_t refused, std::size_t skipped) {
    return "converted " + std::to_string(converted) + ", refused " + std::to_string(refused) + ", skipped " +
           std::to_string(skipped) + " in T s\n";
  }

  static inline test::ScratchDirectory* scratch_ = nullptr;
  static inline fs::path top_;
  static inline std::vector<TreeSong> songs_;
  static inline bool mmaFound_ = false;
};

TEST_F(Batch, EveryOutputIsWhatASingleRunWritesWhateverTheJobs) {
  // One output folder for both, so that the names in the reports are the same.
  const fs::path out = scratch_->path() / "out";
  const fs::path out1 = scratch_->path() / "out-1";
  const fs::path out4 = scratch_->path() / "out-4";
  const auto one =
      runProgram({kBinary, "-v", "--report=json", "--out-dir", out.string(), "--jobs", "1", top_.string()});
  fs::rename(out, out1);
  const auto four =
      runProgram({kBinary, "--out-dir=" + out.string(), "-v", "--jobs=4", "--report=json", top_.string()});
  fs::rename(out, out4);
  const std::size_t refused = refusedCount();
  const std::string err = refusalLines() + summary(songs_.size() - refused, refused, 0);
  for (const auto* result : {&one, &four}) {
    EXPECT_EQ(result->exitStatus, 1);
    EXPECT_EQ(result->out, "");
    EXPECT_EQ(withoutSeconds(result->err), err);
  }
  std::set<std::string> expected = {"report.jsonl"};
  for (const TreeSong& song : songs_) {
    if (!song.output.empty()) expected.insert(song.output);
  }
  EXPECT_EQ(filesBelow(out1), expected);
  EXPECT_EQ(filesBelow(out4), expected);
  EXPECT_EQ(contentOf(out1 / "report.jsonl"), contentOf(out4 / "report.jsonl"));

  const fs::path single = scratch_->path() / "single.mml";
  for (const TreeSong& song : songs_) {
    if (song.output.empty()) continue;
    SCOPED_TRACE(song.path);
    const auto result = runProgram({kBinary, "-v", (top_ / song.path).string(), single.string()});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::string document = contentOf(single);
    EXPECT_EQ(contentOf(out1 / song.output), document);
    EXPECT_EQ(contentOf(out4 / song.output), document);
  }
}

// The names of the JSON Lines, their order and status, and a name that is
// not UTF-8.
TEST_F(Batch, TheJsonLinesFollowTheInputs) {
  const fs::path out = scratch_->path() / "out-json";
  const auto result = runProgram({kBinary, "--report=json", "--out-dir", out.string(), top_.string()});
  ASSERT_EQ(result.exitStatus, 1);
  const std::vector<std::string> lines = linesOf(contentOf(out / "report.jsonl"));
  ASSERT_EQ(lines.size(), songs_.size());
  for (std::size_t i = 0; i < songs_.size(); ++i) {
    const TreeSong& song = songs_[i];
    SCOPED_TRACE(song.path);
    const Json record = Json::parse(lines[i]);
    // Bytes that are no UTF-8 character are written as U+FFFD.
    std::string path = (top_ / song.path).string();
    std::string output =
        (out / (song.output.empty() ? fs::path(song.path).replace_extension(".mml") : fs::path(song.output))).string();
    for (std::string* name : {&path, &output}) {
      for (std::size_t at; (at = name->find('\xe9')) != std::string::npos;) name->replace(at, 1, "\xef\xbf\xbd");
    }
    EXPECT_EQ(record["path"], path);
    EXPECT_EQ(record["output"], output);
    EXPECT_EQ(record["status"], song.reason.empty() ? "converted" : "refused");
    if (song.reason.empty()) {
      EXPECT_FALSE(record.contains("reason"));
      EXPECT_TRUE(record.contains("channels"));
    } else {
      EXPECT_EQ(record["reason"], song.reason);
      EXPECT_FALSE(record.contains("bars"));
    }
  }
}

// The figures of a JSON record, written as the text report writes them.
std::string textOf(const Json& record) {
  const auto n = [](const Json& value) { return value.dump(); };
  const auto decimals = [](const Json& value, int places) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(places);
    out << value.get<double>();
    return out.str();
  };
  std::string text = "report: " + n(record["bars"]) + " bars; tempo: " + n(record["tempo"]["events"]) + " events";
  if (record["tempo"].contains("channel")) {
    text += ", written in channel " + n(record["tempo"]["channel"]);
  } else if (record["tempo"]["events"] != 0) {
    text += ", not written (no channel has notes)";
  }
  text += "\n";
  // The coarsest grid that fits and, of the coarser ones, the one that moves
  // fewest; or what -q 192 and -q 16 move.  Shares rounded up.
  const Json& grid = record["grid"];
  const std::uint64_t notes = grid["notes"];
  const auto share = [&](std::size_t g, std::uint64_t scale) {
    return (grid["grids"][g]["moved"].get<std::uint64_t>() * scale + notes - 1) / notes;
  };
  const auto q = [&](std::size_t g) { return n(grid["grids"][g]["q"]); };
  if (notes != 0 && grid["fits"].is_null()) {
    text += "report: no grid fits (-q 192 still moves " + std::to_string(share(9, 100)) +
            " % of notes): the song was played, not drawn; -q 16 moves " + std::to_string(share(3, 100)) + " %\n";
  } else if (notes != 0) {
    std::size_t fit = 0;
    while (grid["grids"][fit]["q"] != grid["fits"]) ++fit;
    const std::uint64_t tenths = share(fit, 1000);
    text += "report: grid -q " + q(fit) + " fits (" + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
            " % of notes moved";
    std::size_t coarser = 0;
    for (std::size_t g = 1; g < fit; ++g) {
      if (grid["grids"][g]["moved"] < grid["grids"][coarser]["moved"]) coarser = g;
    }
    if (fit != 0) text += "; -q " + q(coarser) + " would move " + std::to_string(share(coarser, 100)) + " %";
    text += ")\n";
  }
  for (const Json& rounding : record["tempo_roundings"]) {
    text += "report: tempo " + decimals(rounding["bpm"], 2) + " written as t" + n(rounding["written"]) + " (" +
            decimals(rounding["slower_per_cent"], 1) + " % slower)\n";
  }
  if (record.contains("smpte")) {
    const Json& smpte = record["smpte"];
    const std::string frames = smpte["frames_per_second"].is_number_integer() ? n(smpte["frames_per_second"])
                                                                              : decimals(smpte["frames_per_second"], 2);
    text += "report: SMPTE time: " + frames + " frames per second, " + n(smpte["ticks_per_frame"]) +
            " ticks per frame, read at " + n(smpte["ticks_per_second"]) + " ticks per second\n";
  }
  for (const Json& c : record["channels"]) {
    const std::string channel = "report: channel " + n(c["channel"]) + ": ";
    text += channel + n(c["notes"]) + " notes, " + n(c["macros"]) + " macros; cut short " + n(c["cut_short"]) +
            ", shared " + n(c["shared"]) + ", re-struck " + n(c["re_struck"]) + ", lengthened " + n(c["lengthened"]) +
            "\n";
    text += channel + "kept " + n(c["kept"]) + " of " + n(c["heard_notes"]) + " note starts (" +
            decimals(c["kept_per_cent"], 1) + " %), moved " + n(c["moved"]) + ", cut short " + n(c["heard_cut_short"]) +
            ", lost " + n(c["lost"]) + "\n";
  }
  return text;
}

TEST_F(Batch, TheJsonLinesMatchTheSchemaAndTheTextReport) {
  const fs::path out = scratch_->path() / "out-figures";
  const auto json = runProgram({kBinary, "-q", "16", "--report=json", "--out-dir", out.string(), top_.string()});
  const auto plain = runProgram({kBinary, "-q", "16", "--report", "--out-dir", (out / "text").string(), top_.string()});
  ASSERT_EQ(json.exitStatus, 1);
  ASSERT_EQ(plain.exitStatus, 1);

  // Each text line starts with its input's path: the lines of one input, in order.
  // The one name that is no UTF-8, caf\xe9.kar, reads back with U+FFFD in the
  // JSON; on standard error its byte is quoted as ls quotes it.
  const auto shown = [](std::string path) {
    const std::size_t at = path.find("\xef\xbf\xbd");
    if (at == std::string::npos) return path;
    return "'" + path.replace(at, 3, "'$'\\351''") + "'";
  };
  std::string fromJson;
  for (const std::string& line : linesOf(contentOf(out / "report.jsonl"))) {
    const Json record = Json::parse(line);
    const std::string path = shown(record["path"]);
    if (record["status"] == "refused") {
      fromJson += path + ": " + record["reason"].get<std::string>() + "\n";
      continue;
    }
    for (const std::string& figures : linesOf(textOf(record))) fromJson += path + ": " + figures + "\n";
  }
  const std::string plainErr = withoutSeconds(plain.err);
  const std::size_t refused = refusedCount();
  EXPECT_EQ(plainErr, fromJson + summary(songs_.size() - refused, refused, 0));

  if (::system("/usr/bin/python3 -c 'import jsonschema' 2>/dev/null") != 0) {
    GTEST_SKIP() << "python3-jsonschema is missing: the JSON Lines are not checked against doc/report-schema.json";
  }
  const std::string check =
      "import json, sys, jsonschema\n"
      "schema = json.load(open(sys.argv[1]))\n"
      "jsonschema.Draft7Validator.check_schema(schema)\n"
      "validator = jsonschema.Draft7Validator(schema)\n"
      "count = 0\n"
      "for line in open(sys.argv[2], encoding='utf-8'):\n"
      "    validator.validate(json.loads(line))\n"
      "    count += 1\n"
      "print(count)\n";
  const auto validated = runProgram({"/usr/bin/python3", "-c", check, (kSource / "doc/report-schema.json").string(),
                                     (out / "report.jsonl").string()});
  EXPECT_EQ(validated.exitStatus, 0) << validated.err;
  EXPECT_EQ(validated.out, std::to_string(songs_.size()) + "\n");
  // The schema itself catches a record that breaks it.
  writeFile(out / "broken.jsonl", "{\"path\":\"a.mid\",\"output\":\"a.mml\",\"status\":\"refused\"}\n");
  const auto broken = runProgram({"/usr/bin/python3", "-c", check, (kSource / "doc/report-schema.json").string(),
                                  (out / "broken.jsonl").string()});
  EXPECT_NE(broken.exitStatus, 0);
}

// --update skips an output only when the run that wrote it read the same
// song (size and time) with the same options, as its line in report.jsonl
// says; a skipped file's line keeps the figures of the run that wrote it.
TEST_F(Batch, UpdateSkipsWhatTheSameSongAndOptionsMade) {
  const fs::path folder = scratch_->path() / "update-songs";
  const fs::path out = scratch_->path() / "out-update";
  writeFile(folder / "changed.mid", text(chords(0, 3)));
  writeFile(folder / "gone.mid", text(chords(1, 3)));
  writeFile(folder / "same.mid", text(chords(2, 3)));
  const auto update = [&](std::vector<std::string> options) {
    std::vector<std::string> args = {kBinary, "--update", "--out-dir", out.string(), "--jobs", "2"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(folder.string());
    return runProgram(args);
  };
  // The first run has nothing to compare with: --update keeps the record all the same.
  const auto first = update({"--report=json"});
  EXPECT_EQ(withoutSeconds(first.err), summary(3, 0, 0));
  const std::vector<std::string> firstRecords = linesOf(contentOf(out / "report.jsonl"));
  ASSERT_EQ(firstRecords.size(), 3U);

  writeFile(folder / "changed.mid", text(chords(3, 3)));
  fs::remove(out / "gone.mml");
  const auto second = update({"--report=json"});
  EXPECT_EQ(second.exitStatus, 0);
  EXPECT_EQ(withoutSeconds(second.err), summary(2, 0, 1));
  EXPECT_EQ(contentOf(out / "changed.mml"), runProgram({kBinary, (folder / "changed.mid").string()}).out);
  EXPECT_TRUE(fs::exists(out / "gone.mml"));
  const std::vector<std::string> records = linesOf(contentOf(out / "report.jsonl"));
  ASSERT_EQ(records.size(), 3U);  // changed, gone, same
  Json skipped = Json::parse(records[2]);
  EXPECT_EQ(skipped["status"], "skipped");
  skipped["status"] = "converted";
  EXPECT_EQ(skipped, Json::parse(firstRecords[2]));  // its figures as the first run found them

  // Other options: every output made again; the same options again: none.
  EXPECT_EQ(withoutSeconds(update({"--report=json", "-v"}).err), summary(3, 0, 0));
  EXPECT_EQ(contentOf(out / "same.mml"), runProgram({kBinary, "-v", (folder / "same.mid").string()}).out);
  EXPECT_EQ(withoutSeconds(update({"-v"}).err), summary(0, 0, 3));
  EXPECT_EQ(withoutSeconds(update({"-v", "-q", "16"}).err), summary(3, 0, 0));
  // Figures heard back are wanted, but the last run did not hear: made again.
  EXPECT_EQ(withoutSeconds(update({"-v", "-q", "16", "--report=json"}).err), summary(3, 0, 0));
  EXPECT_EQ(withoutSeconds(update({"-v", "-q", "16"}).err), summary(0, 0, 3));
}

// An output that cannot be written, or that holds a song, is refused with
// its line and exit status 255; the other inputs are converted all the same.
TEST_F(Batch, AnOutputThatCannotBeWrittenEndsInStatus255) {
  const fs::path folder = scratch_->path() / "blocked-songs";
  const fs::path out = scratch_->path() / "out-blocked";
  writeFile(folder / "a.mid", text(chords(0, 3)));
  writeFile(folder / "b.mid", text(chords(1, 3)));
  writeFile(folder / "c.mid", text(chords(2, 3)));
  writeFile(folder / "d.mid", "damaged");
  fs::create_directories(out / "a.mml");         // a folder where the file goes
  writeFile(out / "b.mml", text(chords(5, 1)));  // a song
  const auto result = runProgram({kBinary, "--out-dir", out.string(), folder.string()});
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(withoutSeconds(result.err), (folder / "a.mid").string() + ": File " + (out / "a.mml").string() +
                                            " is not a regular file, not written.\n" + (folder / "b.mid").string() +
                                            ": File " + (out / "b.mml").string() +
                                            " is a MIDI file, not overwritten.\n" + (folder / "d.mid").string() +
                                            ": KORVA: HeaderChunk Illegal, abort...\n" + summary(1, 3, 0));
  EXPECT_EQ(contentOf(out / "b.mml"), text(chords(5, 1)));
  EXPECT_TRUE(fs::exists(out / "c.mml"));
  EXPECT_FALSE(fs::exists(out / "d.mml"));
}

// New outputs and folders take the umask, on every thread at once: the
// folders made beneath DIR 0750 and the files 0640 under umask 027.
TEST_F(Batch, NewFilesAndFoldersTakeTheUmask) {
  const fs::path out = scratch_->path() / "out-umask";
  const auto result = runProgram({"/bin/sh", "-c", "umask 027 && exec \"$0\" \"$@\"", kBinary, "--jobs", "4",
                                  "--report=json", "--out-dir", out.string(), top_.string()});
  ASSERT_EQ(result.exitStatus, 1) << result.err;  // the tree holds damaged songs
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    SCOPED_TRACE(entry.path().string());
    const fs::perms wanted = entry.is_directory() ? fs::perms(0750) : fs::perms(0640);
    EXPECT_EQ(entry.status().permissions(), wanted);
    files += entry.is_regular_file() ? 1 : 0;
  }
  EXPECT_GT(files, 2U);
}

// A limit on processes that leaves fewer threads than --jobs asks for, or
// none at all, slows the run down but converts every song (it used to end
// the program on an uncaught exception).  The limit binds only a user other
// than root, so the program runs as nobody.
TEST(BatchThreads, FewerThreadsThanAskedForStillConvertEverySong) {
  if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv") || !fs::exists("/usr/bin/prlimit")) {
    GTEST_SKIP() << "needs root, setpriv and prlimit to run the program as nobody under a process limit";
  }
  if (test::kSanitized) GTEST_SKIP() << "a sanitizer's own threads (the leak checker's) do not fit the limit";
  const test::ScratchDirectory scratch("midimacro-threads");
  ASSERT_TRUE(scratch.made());
  fs::permissions(scratch.path(), fs::perms::all);
  for (int i = 0; i < 6; ++i)
    writeFile(scratch.path() / "songs" / ("s" + std::to_string(i) + ".mid"), text(chords(i, 4)));
  fs::permissions(scratch.path() / "songs", fs::perms::all);
  // The build folder may be out of nobody's reach: a copy runs.
  const fs::path binary = scratch.path() / "midimacro";
  fs::copy_file(kBinary, binary);
  fs::permissions(binary, fs::perms(0755));
  for (const char* processes : {"1", "4"}) {
    SCOPED_TRACE(std::string("at most ") + processes + " processes");
    const fs::path out = scratch.path() / (std::string("out-") + processes);
    const auto result = runProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                    "/usr/bin/prlimit", std::string("--nproc=") + processes, binary.string(), "--jobs",
                                    "64", "--out-dir", out.string(), (scratch.path() / "songs").string()});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(withoutSeconds(result.err), "converted 6, refused 0, skipped 0 in T s\n");
    EXPECT_EQ(filesBelow(out).size(), 6U);
  }
}

// One file named: the output is the one a single run writes into the folder,
// whatever the file's extension; the folders are made as needed.
TEST_F(Batch, OneFileGoesUnderItsBaseName) {
  const fs::path out = scratch_->path() / "one" / "made" / "here";
  writeFile(scratch_->path() / "plain.song", text(chords(0, 4)));
  const auto result =
      runProgram({kBinary, "-b", "--out-dir", out.string(), (scratch_->path() / "plain.song").string()});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(withoutSeconds(result.err), summary(1, 0, 0));
  const auto single = runProgram({kBinary, "-b", (scratch_->path() / "plain.song").string()});
  EXPECT_EQ(contentOf(out / "plain.mml"), single.out);
  EXPECT_EQ(filesBelow(out), std::set<std::string>{"plain.mml"});
}

// --render takes the documents of a tree and writes what each plays, as a
// single run does.
TEST_F(Batch, RenderingATreeOfDocuments) {
  const fs::path documents = scratch_->path() / "documents";
  const fs::path out = scratch_->path() / "rendered";
  ASSERT_EQ(runProgram({kBinary, "-v", "-b", "--out-dir", documents.string(), top_.string()}).exitStatus, 1);
  writeFile(documents / "bad" / "broken.MML",
            "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n#A= o5c0;\nA;\n");
  const auto result = runProgram({kBinary, "--render", "--out-dir", out.string(), "--jobs", "3", documents.string()});

  // What single runs make of each document: the file, or the line that refuses it.
  std::map<std::string, std::string> refusals = {
      {(documents / "bad" / "broken.MML").string(),
       "MML line 3, column 8: expected a note length that divides 1920 (1, 2, 3, 4, 6, 8, 12, 16, ...), found 0\n"}};
  const fs::path single = scratch_->path() / "single-render.mid";
  for (const TreeSong& song : songs_) {
    if (song.output.empty()) continue;
    SCOPED_TRACE(song.output);
    fs::path rendered = out / song.output;
    rendered.replace_extension(".mid");
    fs::remove(single);
    const auto one = runProgram({kBinary, "--render", (documents / song.output).string(), single.string()});
    if (one.exitStatus == 0) {
      EXPECT_EQ(contentOf(rendered), contentOf(single));
    } else {
      refusals[(documents / song.output).string()] = one.err;
      EXPECT_FALSE(fs::exists(rendered));
    }
  }
  std::string err;
  for (const auto& [path, line] : refusals) err += path + ": " + line;
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(withoutSeconds(result.err),
            err + summary(songs_.size() - refusedCount() + 1 - refusals.size(), refusals.size(), 0));
}

// Two inputs that would write one output, and inputs named twice, stop the
// run before anything is written.
TEST_F(Batch, OneOutputForTwoInputsIsRefusedFirst) {
  const fs::path out = scratch_->path() / "out-clash";
  const fs::path a = scratch_->path() / "clash" / "song.mid";
  const fs::path b = scratch_->path() / "clash" / "more" / "song.MIDI";
  writeFile(a, text(chords(0, 2)));
  writeFile(b, text(chords(1, 2)));
  for (const auto& names : std::vector<std::vector<std::string>>{{a.string(), b.string()}, {a.string(), a.string()}}) {
    std::vector<std::string> args = {kBinary, "--out-dir", out.string()};
    args.insert(args.end(), names.begin(), names.end());
    const auto result = runProgram(args);
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.err, "error: " + names[0] + " and " + names[1] + " would both be written to " +
                              (out / "song.mml").string() + ", nothing converted\n");
    EXPECT_FALSE(fs::exists(out));
  }
}

// On a terminal a progress line is redrawn in place and cleared before the
// summary; nothing of it reaches a file or a pipe (the tests above).
TEST_F(Batch, ProgressOnATerminal) {
  const std::string script = "/usr/bin/script";  // util-linux
  if (!fs::exists(script)) GTEST_SKIP() << "no " << script << " to give the program a terminal";
  const fs::path out = scratch_->path() / "out-terminal";
  const fs::path log = scratch_->path() / "terminal.log";
  // Enough work that a redraw comes due: the tree heard back, on one thread.
  const std::string command = "'" + kBinary + "' --report=json --jobs 1 --out-dir '" + out.string() + "' '" +
                              top_.string() + "' 2>&1 >/dev/null";
  const auto result = runProgram({script, "-qefc", command, log.string()});
  const std::string shown = result.out;
  ASSERT_EQ(result.exitStatus, 1) << result.err;
  const std::size_t refused = refusedCount();
  EXPECT_NE(shown.find("\r\x1b[K"), std::string::npos) << shown;
  EXPECT_TRUE(std::regex_search(
      shown, std::regex("\r\x1b\\[K[0-9]+ of " + std::to_string(songs_.size()) +
                        " files, [0-9]+\\.[0-9] files/s, ([0-9]+\\.[0-9]|\\?) s left, [0-9]+ refused")))
      << shown;
  EXPECT_TRUE(
      std::regex_search(shown, std::regex("\r\x1b\\[Kconverted " + std::to_string(songs_.size() - refused) +
                                          ", refused " + std::to_string(refused) + ", skipped 0 in [0-9.]+ s\r?\n$")))
      << shown;
}

}  // namespace
}  // namespace midimacro
