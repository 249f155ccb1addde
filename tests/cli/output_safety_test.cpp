// What the program may do to files and pipes: it replaces only an output the
// user could have written, keeping its owner, group and mode; it never writes
// over its own input; and it ends quietly when the reader of standard output
// goes away.

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/convert.h"
#include "tests/cli/program_output.h"
#include "tests/support/conversion.h"
#include "tests/support/midi_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"

namespace midimacro {
namespace {

namespace fs = std::filesystem;
using test::ByteVector;
using test::runProgram;
using test::ScratchDirectory;
using test::TrackBuilder;

ByteVector shortSong() {
  TrackBuilder track;
  track.noteOn(0, 0, 60, 100).noteOff(480, 0, 60).noteOn(0, 0, 64, 100).noteOff(960, 0, 64);
  return test::smfFile({track.endOfTrack()});
}

std::string contentOf(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& file, const ByteVector& bytes) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---------------------------------------------------------------------------
// Replacing an existing output file.

// Who runs the program, and who owns the file it is asked to replace.  The
// user is the test's own user, or nobody when the tests run as root (the
// program then runs through setpriv or runuser).
enum class Who { kUser, kRoot };

struct PermissionCase {
  const char* name;
  Who owner;         // of the existing file
  bool sharedGroup;  // the file's group is one the user belongs to, and not the user's own
  mode_t mode;       // of the existing file
  bool throughLink;  // the output names a symbolic link to the file
  Who runner;
  bool replaced;   // or refused
  Who ownerAfter;  // of the replacement
};

const PermissionCase kPermissionCases[] = {
    {"WritableFileOfTheUser", Who::kUser, false, 0640, false, Who::kUser, true, Who::kUser},
    {"ReadOnlyFileOfTheUser", Who::kUser, false, 0444, false, Who::kUser, false, Who::kUser},
    {"FileOfAnotherUser", Who::kRoot, false, 0644, false, Who::kUser, false, Who::kRoot},
    {"SymbolicLinkToAReadOnlyFile", Who::kUser, false, 0444, true, Who::kUser, false, Who::kUser},
    // Written through the group: the user cannot become the owner's, but the group stays.
    {"FileOfAnotherUserWritableByTheGroup", Who::kRoot, true, 0664, false, Who::kUser, true, Who::kUser},
    {"RootReplacingAFileOfTheUser", Who::kUser, false, 0640, false, Who::kRoot, true, Who::kUser},
    // A change of owner clears set-id bits: the mode must be set after it.
    {"RootReplacingASetIdFileOfTheUser", Who::kUser, false, 06755, false, Who::kRoot, true, Who::kUser},
};

// Names the case in test listings instead of its bytes.
void PrintTo(const PermissionCase& c, std::ostream* out) { *out << c.name; }

struct Identity {
  uid_t uid = 0;
  gid_t gid = 0;
};

const char* firstExisting(std::initializer_list<const char*> paths) {
  for (const char* path : paths) {
    if (::access(path, X_OK) == 0) return path;
  }
  return nullptr;
}

class OutputPermissions : public ::testing::TestWithParam<PermissionCase> {
 protected:
  static void SetUpTestSuite() {
    asRoot_ = ::geteuid() == 0;
    if (!asRoot_) {
      user_ = {::getuid(), ::getgid()};
      return;
    }
    const passwd* nobody = ::getpwnam("nobody");
    user_ = nobody != nullptr ? Identity{nobody->pw_uid, nobody->pw_gid} : Identity{65534, 65534};
    if (const group* primary = ::getgrgid(user_.gid); primary != nullptr) userGroupName_ = primary->gr_name;
    if (const group* users = ::getgrnam(kSharedGroupName); users != nullptr) sharedGroup_ = users->gr_gid;
    setpriv_ = firstExisting({"/usr/bin/setpriv", "/bin/setpriv"});
    runuser_ = firstExisting({"/usr/sbin/runuser", "/sbin/runuser", "/usr/bin/runuser"});
    if (setpriv_ == nullptr && runuser_ == nullptr) {
      userUnavailable_ = "neither setpriv nor runuser is installed to run the program as nobody";
      return;
    }
    // The build directory may be out of nobody's reach: the program runs from
    // a copy that everyone may read and run.
    std::string pattern = (fs::temp_directory_path() / "midimacro-safety-bin-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      userUnavailable_ = "no directory for a copy of the program";
      return;
    }
    binaryCopyDir_ = pattern;
    fs::permissions(binaryCopyDir_, fs::perms(0755));
    binary_ = (binaryCopyDir_ / "midimacro").string();
    fs::copy_file(kBinary, binary_);
    fs::permissions(binary_, fs::perms(0755));
    const auto probe = runProgram(asUser({binary_, "--version"}, false));
    if (probe.exitStatus != 0) {
      userUnavailable_ = "the program does not run as nobody from " + binary_ + ": " + probe.err;
    }
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    if (!binaryCopyDir_.empty()) fs::remove_all(binaryCopyDir_, ignored);
  }

  // The command that runs args as the user, a member of the shared group
  // when asked.
  static std::vector<std::string> asUser(const std::vector<std::string>& args, bool inSharedGroup) {
    if (!asRoot_) return args;
    std::vector<std::string> command;
    if (setpriv_ != nullptr) {
      command = {setpriv_, "--reuid=" + std::to_string(user_.uid), "--regid=" + std::to_string(user_.gid),
                 inSharedGroup ? "--groups=" + std::to_string(sharedGroup_.value_or(0)) : "--clear-groups", "--"};
    } else {
      command = {runuser_, "-u", "nobody", "-g", userGroupName_};
      if (inSharedGroup) command.insert(command.end(), {"-G", kSharedGroupName});
      command.emplace_back("--");
    }
    command.insert(command.end(), args.begin(), args.end());
    return command;
  }

  // Why the case cannot run here, or nothing.
  static std::string unavailable(const PermissionCase& c) {
    const bool needsRoot = c.owner == Who::kRoot || c.runner == Who::kRoot || c.sharedGroup;
    if (needsRoot && !asRoot_) return "needs root, to give files to another user";
    if (c.sharedGroup && !sharedGroup_) return std::string("no group ") + kSharedGroupName + " to share";
    if (c.runner == Who::kUser) return userUnavailable_;
    return "";
  }

  [[nodiscard]] static Identity identityOf(Who who) { return who == Who::kRoot ? Identity{0, 0} : user_; }

  static inline bool asRoot_ = false;
  static inline Identity user_;
  static constexpr const char* kSharedGroupName = "users";
  static inline std::optional<gid_t> sharedGroup_;
  static inline std::string userGroupName_ = "nogroup";
  static inline const char* setpriv_ = nullptr;
  static inline const char* runuser_ = nullptr;
  static inline std::string userUnavailable_;
  static inline fs::path binaryCopyDir_;
  static inline std::string binary_ = kBinary;
};

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_uid == b.st_uid && a.st_gid == b.st_gid &&
         a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

TEST_P(OutputPermissions, ReplacesOnlyWhatTheRunnerMayWrite) {
  const PermissionCase& c = GetParam();
  if (const std::string reason = unavailable(c); !reason.empty()) GTEST_SKIP() << reason;

  const ScratchDirectory dir("midimacro-safety");
  ASSERT_TRUE(dir.made());
  const Identity user = identityOf(Who::kUser);
  // The user may write the directory, so only the file's own rights stand in the way.
  ASSERT_EQ(::chown(dir.path().c_str(), user.uid, user.gid), 0);
  fs::permissions(dir.path(), fs::perms(0755));
  const std::string input = dir / "in.mid";
  writeFile(input, shortSong());
  fs::permissions(input, fs::perms(0644));

  const std::string file = dir / "keep.mml";
  writeFile(file, ByteVector{'o', 'l', 'd', '\n'});
  const Identity owner = identityOf(c.owner);
  const gid_t group = c.sharedGroup ? sharedGroup_.value_or(0) : owner.gid;
  if (asRoot_) {
    ASSERT_EQ(::chown(file.c_str(), owner.uid, group), 0);
  }
  ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
  const std::string output = c.throughLink ? dir / "link.mml" : file;
  if (c.throughLink) fs::create_symlink("keep.mml", output);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  const std::set<std::string> entriesBefore = dir.entries();

  const std::vector<std::string> args{binary_, input, output};
  const auto result = runProgram(c.runner == Who::kUser ? asUser(args, c.sharedGroup) : args);

  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(dir.entries(), entriesBefore);
  EXPECT_EQ(fs::is_symlink(output), c.throughLink);
  if (c.replaced) {
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(contentOf(file), documentOf(shortSong()));
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_uid, identityOf(c.ownerAfter).uid);
    EXPECT_EQ(after.st_gid, group);
  } else {
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.err, "File " + output + " open error.\n");
    EXPECT_EQ(contentOf(file), "old\n");
    EXPECT_TRUE(sameFile(before, after)) << "the file was touched";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputPermissions, ::testing::ValuesIn(kPermissionCases),
                         [](const auto& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------
// The output naming the input.

TEST(OutputIsInput, IsRefusedBeforeConverting) {
  const ScratchDirectory dir("midimacro-safety");
  ASSERT_TRUE(dir.made());
  const std::string input = dir / "song.mid";
  const ByteVector song = shortSong();
  writeFile(input, song);
  fs::create_hard_link(input, dir / "hard.mid");
  fs::create_symlink("song.mid", dir / "link.mid");
  const std::string notMidi = dir / "notes.txt";
  writeFile(notMidi, ByteVector{'n', 'o', '\n'});

  // In a shell, so that standard input can be the file itself.
  const auto run = [](const std::string& in, const std::string& out, const std::string& stdinFile = "/dev/null") {
    return runProgram({"/bin/sh", "-c", "exec \"$0\" \"$1\" \"$2\" < \"$3\"", kBinary, in, out, stdinFile});
  };
  struct Case {
    const char* what;
    std::string input;
    std::string output;
    std::string stdinFile = "/dev/null";
  };
  const Case cases[] = {
      {"the same name", input, input},
      {"a ./ spelling", input, (dir.path() / "." / "song.mid").string()},
      {"a hard link", input, dir / "hard.mid"},
      {"a symbolic link", input, dir / "link.mid"},
      {"read through the link", dir / "link.mid", input},
      {"standard input is the file", "-", input, input},
      // Refused whatever the file holds: the check comes before the reader.
      {"a file that is no song", notMidi, notMidi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytesBefore = contentOf(c.input == "-" ? c.stdinFile : c.input);
    const auto entriesBefore = dir.entries();
    const auto result = run(c.input, c.output, c.stdinFile);
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "File " + c.output + " is the input file, not overwritten.\n");
    EXPECT_EQ(contentOf(c.input == "-" ? c.stdinFile : c.input), bytesBefore);
    EXPECT_EQ(dir.entries(), entriesBefore);
  }
  EXPECT_TRUE(fs::is_symlink(dir / "link.mid"));
  EXPECT_EQ(fs::hard_link_count(input), 2U);

  // Other names that only look alike are written as usual.
  const auto toStdout = run(input, "-");
  EXPECT_EQ(toStdout.exitStatus, 0);
  EXPECT_EQ(toStdout.out, documentOf(song));
  const auto copyThenConvert = run("-", dir / "other.mml", input);
  EXPECT_EQ(copyThenConvert.exitStatus, 0);
  EXPECT_EQ(contentOf(dir / "other.mml"), documentOf(song));
}

// ---------------------------------------------------------------------------
// The output naming a file that holds what the run reads: a MIDI file (or,
// rendering, a document) is never replaced, whatever its name.

TEST(OutputIsASource, MidiFilesAndDocumentsAreKept) {
  const ScratchDirectory dir("midimacro-safety");
  ASSERT_TRUE(dir.made());
  const ByteVector song = shortSong();
  const std::string input = dir / "in.mid";
  writeFile(input, song);
  const std::string document = documentOf(song);
  const std::string mmlInput = dir / "in.mml";
  writeFile(mmlInput, ByteVector(document.begin(), document.end()));
  const ByteVector rmid = test::riffForm("RMID", {test::riffChunk("data", song)});
  const ByteVector text{'n', 'o', 't', 'e', 's', '\n'};
  const ByteVector mml{'#', 'M', 'A', 'C', 'R', 'O', '{', 'd', 'y', 'n', 'a', 'm', 'i', 'c', '}', ';', '\n'};
  // What an earlier render wrote: the one MIDI file a render may replace.
  ASSERT_EQ(runProgram({kBinary, "--render", mmlInput, dir / "first-render.mid"}).exitStatus, 0);
  const std::string renderedText = contentOf(dir / "first-render.mid");
  const ByteVector rendered(renderedText.begin(), renderedText.end());
  struct Case {
    const char* what;
    std::string name;  // the output, in the folder
    ByteVector before;
    bool render;
    std::string refusal;  // empty: replaced as always
    bool throughLink = false;
  };
  const Case cases[] = {
      {"a MIDI file", "song.mid", song, false, " is a MIDI file, not overwritten."},
      {"a MIDI file named as a document", "song.mml", song, false, " is a MIDI file, not overwritten."},
      {"a RIFF MIDI file", "song.rmi", rmid, false, " is a MIDI file, not overwritten."},
      {"a MIDI file through a symbolic link", "link.mml", song, false, " is a MIDI file, not overwritten.", true},
      {"a document, rendering", "song.mml", mml, true, " is an MML document, not overwritten."},
      {"a document named as a MIDI file, rendering", "song.mid", mml, true, " is an MML document, not overwritten."},
      {"a .mid name that is no MIDI file", "notes.mid", text, false, ""},
      {"a header id alone", "short.mid", ByteVector{'M', 'T', 'h'}, false, ""},
      {"a RIFF file of another type", "sound.mid", test::riffForm("WAVE", {}), false, ""},
      {"an empty file", "empty.mid", {}, false, ""},
      {"a document, converting", "song.mml", mml, false, ""},
      {"a MIDI file, rendering", "song.mid", song, true, " is a MIDI file, not overwritten."},
      {"a RIFF MIDI file, rendering", "song.rmi", rmid, true, " is a MIDI file, not overwritten."},
      {"a file this program rendered, rendering", "heard.mid", rendered, true, ""},
      {"a file this program rendered, converting", "heard.mid", rendered, false, " is a MIDI file, not overwritten."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir / ("kept-" + c.name);
    writeFile(file, c.before);
    const std::string output = c.throughLink ? dir / c.name : file;
    if (c.throughLink) fs::create_symlink(file, output);
    const auto result =
        c.render ? runProgram({kBinary, "--render", mmlInput, output}) : runProgram({kBinary, input, output});
    EXPECT_EQ(result.out, "");
    if (!c.refusal.empty()) {
      EXPECT_EQ(result.exitStatus, 255);
      EXPECT_EQ(result.err, "File " + output + c.refusal + "\n");
      EXPECT_EQ(contentOf(file), std::string(c.before.begin(), c.before.end()));
    } else {
      EXPECT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_EQ(result.err, "");
      if (c.render) {
        EXPECT_TRUE(contentOf(file).starts_with("MThd"));
      } else {
        EXPECT_EQ(contentOf(file), document);
      }
    }
    EXPECT_EQ(fs::is_symlink(output), c.throughLink);
    fs::remove(output);
    if (c.throughLink) fs::remove(file);
  }
  // The input itself keeps its own line.
  const auto overInput = runProgram({kBinary, input, input});
  EXPECT_EQ(overInput.err, "File " + input + " is the input file, not overwritten.\n");
}

// ---------------------------------------------------------------------------
// The reader of standard output going away.

// Several megabytes of document: far more than a pipe holds.
ByteVector severalMegabytesSong() {
  TrackBuilder track;
  for (int i = 0; i < 250000; ++i) {
    const int note = 36 + (i * 7) % 48;
    track.noteOn(1, 0, note, 8 + i % 120).noteOff(7, 0, note);
  }
  return test::smfFile({track.endOfTrack()});
}

TEST(ClosedPipe, EndsTheRunQuietlyBySigpipe) {
  const ScratchDirectory dir("midimacro-safety");
  ASSERT_TRUE(dir.made());
  const std::string song = dir / "long.mid";
  const ByteVector midi = severalMegabytesSong();
  writeFile(song, midi);
  ASSERT_GT(documentOf(midi, RunOptions{.enableVelocity = true}).size(), 4'000'000U);

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::size_t keptBytes;
    bool sigpipeBlocked = false;
  };
  const Case cases[] = {
      {"a reader that takes one line's worth", {kBinary, "-v", song}, 100},
      {"no reader at all", {kBinary, "-v", song}, 0},
      {"a parent that left SIGPIPE blocked", {kBinary, "-v", song}, 100, true},
      {"output named -", {kBinary, "-v", song, "-"}, 100},
      {"--help", {kBinary, "--help"}, 0},
      {"--version", {kBinary, "--version"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = test::runProgramIntoClosingPipe(c.args, c.keptBytes, c.sigpipeBlocked);
    EXPECT_EQ(result.signal, SIGPIPE);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.size(), c.keptBytes);
  }
}

// A named output is a file the user chose: its failures are still reported.
TEST(ClosedPipe, ANamedFifoIsStillAWriteError) {
  const ScratchDirectory dir("midimacro-safety");
  ASSERT_TRUE(dir.made());
  const std::string song = dir / "long.mid";
  writeFile(song, severalMegabytesSong());
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto result = runProgram(
      {"/bin/sh", "-c", "head -c 100 \"$2\" > /dev/null & exec \"$0\" -v \"$1\" \"$2\"", kBinary, song, fifo});
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(result.err, "File " + fifo + " write error.\n");
}

}  // namespace
}  // namespace midimacro
