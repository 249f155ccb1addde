// Hostile files around a run, through the real program: links, devices,
// pipes and control characters planted in the output folder and the input
// tree, a full file system, a song where a render would go, the output
// folder inside the input folder.  Whatever is planted, the run says so in
// its lines and status and changes nothing but the outputs it was asked for:
// every other file stays byte for byte (a device a link leads to included),
// no output holds part of a document, and no temporary file is left.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/cli/program_output.h"
#include "tests/support/midi_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/sanitizer.h"
#include "tests/support/scratch_directory.h"

namespace midimacro::hostile {
namespace {

namespace fs = std::filesystem;
using test::ByteVector;
using test::TrackBuilder;

std::string textOf(const ByteVector& bytes) { return {bytes.begin(), bytes.end()}; }

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
}

std::string summary(int converted, int refused, int skipped) {
  return "converted " + std::to_string(converted) + ", refused " + std::to_string(refused) + ", skipped " +
         std::to_string(skipped) + " in T s\n";
}

// A short song of its own for each n, so that an output put under another
// input's name shows.
ByteVector songOf(int n) {
  TrackBuilder track;
  track.noteOn(0, n % 16, 48 + n, 100).noteOff(480 * (1 + n % 3), n % 16, 48 + n);
  track.noteOn(0, n % 16, 60 + n, 90).noteOff(240, n % 16, 60 + n);
  return test::smfFile({track.endOfTrack()});
}

// A document of about 280 KB: far more than a small file system holds.
ByteVector longSong() {
  TrackBuilder track;
  for (int i = 0; i < 20000; ++i) {
    const int note = 36 + (i * 7) % 48;
    track.noteOn(1, 0, note, 8 + i % 120).noteOff(7, 0, note);
  }
  return test::smfFile({track.endOfTrack()});
}

const char* firstExisting(std::initializer_list<const char*> paths) {
  for (const char* path : paths) {
    if (::access(path, X_OK) == 0) return path;
  }
  return nullptr;
}

// The program run in folder, in the C locale (the lines of getopt), under a
// guard that ends it should it hang on a pipe or device: a hang is then a
// wrong status instead of a test that never ends.
test::ProgramResult runIn(const fs::path& folder, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/env", "-C",   folder.string(), "LC_ALL=C", "/usr/bin/timeout",
                                   "-s",           "KILL", "600",           kBinary};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::runProgram(argv);
}

// Where a row's run happens: the songs, a file and a folder outside the
// output folder, and what the row plants among them.
struct Scene {
  fs::path root;     // the run's working folder
  std::string loop;  // the loop device, for the rows that need one
  fs::path image;    // the file behind it, outside the output folder

  [[nodiscard]] fs::path operator/(const std::string& name) const { return root / name; }
  void file(const std::string& name, const std::string& bytes) const {
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name, std::ios::binary) << bytes;
  }
  void link(const std::string& name, const std::string& target) const {
    fs::create_directories((root / name).parent_path());
    fs::create_symlink(target, root / name);
  }
  void fifo(const std::string& name) const {
    fs::create_directories((root / name).parent_path());
    ASSERT_EQ(::mkfifo((root / name).c_str(), 0644), 0) << std::strerror(errno);
  }
  void folder(const std::string& name) const { fs::create_directories(root / name); }
  void run(const std::vector<std::string>& args) const {
    const auto result = runIn(root, args);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
  }
};

// What stands at each name below a folder, links not followed: a folder, the
// bytes of a file, the target of a link, the number of a device.
struct Entry {
  std::string what;
  ino_t inode = 0;
};
using Tree = std::map<std::string, Entry>;

Tree treeOf(const fs::path& top) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    const std::string name = entry.path().lexically_relative(top).string();
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0) continue;
    std::string what;
    if (S_ISDIR(info.st_mode)) {
      what = "folder";
    } else if (S_ISREG(info.st_mode)) {
      what = "file " + contentOf(entry.path());
    } else if (S_ISLNK(info.st_mode)) {
      what = "link " + fs::read_symlink(entry.path()).string();
    } else if (S_ISFIFO(info.st_mode)) {
      what = "fifo";
    } else {
      what = std::string(S_ISBLK(info.st_mode) ? "block " : "other ") + std::to_string(major(info.st_rdev)) + ":" +
             std::to_string(minor(info.st_rdev));
    }
    tree[name] = Entry{what, info.st_ino};
  }
  return tree;
}

constexpr std::string_view kAnyFile = "file *";

// The names that differ, each on a line; an expected kAnyFile takes any file.
std::string differences(const Tree& expected, const Tree& found) {
  std::set<std::string> names;
  for (const auto& [name, entry] : expected) names.insert(name);
  for (const auto& [name, entry] : found) names.insert(name);
  std::string text;
  for (const std::string& name : names) {
    const auto want = expected.find(name);
    const auto got = found.find(name);
    if (want == expected.end()) {
      text += "unexpected: " + name + "\n";
    } else if (got == found.end()) {
      text += "missing: " + name + "\n";
    } else if (want->second.what == kAnyFile ? !got->second.what.starts_with("file ")
                                             : want->second.what != got->second.what) {
      text += "changed: " + name + ": " + got->second.what.substr(0, 40) + " instead of " +
              want->second.what.substr(0, 40) + "\n";
    }
  }
  return text;
}

enum class Needs { kNothing, kLoopDevice, kSmallFileSystem };

struct Row {
  const char* name;
  // After the program's name, relative to the scene; "{loop}" is the loop device.
  std::vector<std::string> args;
  // "{loop}" as above, "{program}" the program's path and "{usage}" the usage
  // it prints when run without a file.
  std::string err;
  int status;
  // The outputs the run writes (their paths in the scene, not through a
  // link), each with the input it is the document or render of; an empty
  // input for any file.
  std::vector<std::pair<std::string, std::string>> written;
  std::function<void(const Scene&)> plant = nullptr;
  Needs needs = Needs::kNothing;
  std::vector<std::string> removed = {};  // leftovers of a killed run that the run removes
  bool onShm = false;                     // the scene on /dev/shm instead of the disk
};

// Names the case in test listings instead of its bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// folder/X.mml from songs/X.mid, for each X.
std::vector<std::pair<std::string, std::string>> into(const std::string& folder,
                                                      std::initializer_list<const char*> songs) {
  std::vector<std::pair<std::string, std::string>> written;
  for (const char* song : songs) {
    written.emplace_back(folder + "/" + song + ".mml", std::string("songs/") + song + ".mid");
  }
  return written;
}

const auto kAll = into("out", {"a", "b", "sub/c"});
const std::string kLinkA = "songs/a.mid: File out/a.mml is a symbolic link, not followed.\n";

const Row kRows[] = {
    // Beneath the output folder nothing is followed.
    {.name = "LinkInTheOutputFolderToAFileOutside",
     .args = {"--out-dir", "out", "songs"},
     .err = kLinkA + summary(2, 1, 0),
     .status = 255,
     .written = into("out", {"b", "sub/c"}),
     .plant = [](const Scene& s) { s.link("out/a.mml", "../outside/kept.mml"); }},
    {.name = "LinkInTheOutputFolderToAFolderOutside",
     .args = {"--out-dir", "out", "songs"},
     .err = "songs/sub/c.mid: File out/sub is a symbolic link, not followed.\n" + summary(2, 1, 0),
     .status = 255,
     .written = into("out", {"a", "b"}),
     .plant = [](const Scene& s) { s.link("out/sub", "../outside/folder"); }},
    {.name = "LinkInTheOutputFolderToABlockDevice",
     .args = {"--out-dir", "out", "songs"},
     .err = kLinkA + summary(2, 1, 0),
     .status = 255,
     .written = into("out", {"b", "sub/c"}),
     .plant = [](const Scene& s) { s.link("out/a.mml", s.loop); },
     .needs = Needs::kLoopDevice},
    {.name = "LinkInTheOutputFolderToDevZero",
     .args = {"--out-dir", "out", "songs"},
     .err = kLinkA + summary(2, 1, 0),
     .status = 255,
     .written = into("out", {"b", "sub/c"}),
     .plant = [](const Scene& s) { s.link("out/a.mml", "/dev/zero"); }},
    // A hard link is a name in the output folder like any other: replaced
    // there, the file outside kept.
    {.name = "HardLinkInTheOutputFolderToAFileOutside",
     .args = {"--out-dir", "out", "songs"},
     .err = summary(3, 0, 0),
     .status = 0,
     .written = kAll,
     .plant =
         [](const Scene& s) {
           s.folder("out");
           fs::create_hard_link(s / "outside/kept.mml", s / "out/a.mml");
         }},
    {.name = "ReportFileIsALinkToAFileOutside",
     .args = {"--report=json", "--out-dir", "out", "songs"},
     .err = "File out/report.jsonl is a symbolic link, not followed.\n",
     .status = 255,
     .written = {},
     .plant = [](const Scene& s) { s.link("out/report.jsonl", "../outside/kept.mml"); }},
    // --update skips only an output that is still a file.
    {.name = "LinkWhereAnUpdateWouldSkip",
     .args = {"--update", "--out-dir", "out", "songs"},
     .err = kLinkA + summary(0, 1, 2),
     .status = 255,
     .written = {{"out/report.jsonl", ""}},
     .plant =
         [](const Scene& s) {
           s.run({"--update", "--out-dir", "out", "songs"});
           fs::remove(s / "out/a.mml");
           s.link("out/a.mml", "../outside/kept.mml");
         }},
    // Only regular files and new names are outputs in the output folder.
    {.name = "BlockDeviceInTheOutputFolder",
     .args = {"--out-dir", "out", "songs"},
     .err = "songs/a.mid: File out/a.mml is a block device, not written.\n" + summary(2, 1, 0),
     .status = 255,
     .written = into("out", {"b", "sub/c"}),
     .plant =
         [](const Scene& s) {
           struct stat device {};
           ASSERT_EQ(::stat(s.loop.c_str(), &device), 0);
           s.folder("out");
           ASSERT_EQ(::mknod((s / "out/a.mml").c_str(), S_IFBLK | 0600, device.st_rdev), 0) << std::strerror(errno);
         },
     .needs = Needs::kLoopDevice},
    {.name = "FifoInTheOutputFolder",
     .args = {"--out-dir", "out", "songs"},
     .err = "songs/a.mid: File out/a.mml is not a regular file, not written.\n" + summary(2, 1, 0),
     .status = 255,
     .written = into("out", {"b", "sub/c"}),
     .plant = [](const Scene& s) { s.fifo("out/a.mml"); }},
    // What a killed run left: only this program's temporary names, only
    // files, only in folders reached without a link.
    {.name = "LeftoversOfAKilledRunAreRemoved",
     .args = {"--out-dir", "out", "songs"},
     .err = summary(3, 0, 0),
     .status = 0,
     .written = kAll,
     .plant =
         [](const Scene& s) {
           s.file("out/.a.mml.midimacro-Ab12Cd", "#MACRO{dynamic};#REV;\n//=== Chan");
           s.file("out/sub/.c.mml.midimacro-xyz789", "#MACRO{dyn");
           s.file("out/.report.jsonl.midimacro-QWE123", "{\"path\":");
           s.file("out/.x.mml.midimacro-ab", "too short a tail to be ours");
           s.file("out/x.mml.midimacro-abcdef", "no dot in front");
           s.file("out/.e.mml.midimacro-fold01/inside", "a folder of that name");
           s.link("out/.b.mml.midimacro-qwerty", "../outside/kept.mml");
         },
     .removed = {"out/.a.mml.midimacro-Ab12Cd", "out/sub/.c.mml.midimacro-xyz789",
                 "out/.report.jsonl.midimacro-QWE123"}},
    {.name = "LeftoversBeyondALinkAreKept",
     .args = {"--out-dir", "out", "songs"},
     .err = "songs/sub/c.mid: File out/sub is a symbolic link, not followed.\n" + summary(2, 1, 0),
     .status = 255,
     .written = into("out", {"a", "b"}),
     .plant =
         [](const Scene& s) {
           s.file("outside/folder/.c.mml.midimacro-abcdef", "someone else's");
           s.link("out/sub", "../outside/folder");
         }},
    // A walk takes regular files only.
    {.name = "FifoInTheInputTree",
     .args = {"--out-dir", "out", "songs"},
     .err = "songs/pipe.mid: not a regular file, skipped\n" + summary(3, 0, 1),
     .status = 0,
     .written = kAll,
     .plant = [](const Scene& s) { s.fifo("songs/pipe.mid"); }},
    {.name = "LinkInTheInputTreeToDevZero",
     .args = {"--out-dir", "out", "songs"},
     .err = "songs/zero.mid: not a regular file, skipped\n" + summary(3, 0, 1),
     .status = 0,
     .written = kAll,
     .plant = [](const Scene& s) { s.link("songs/zero.mid", "/dev/zero"); }},
    // A named input may be anything, but every read is bounded.
    {.name = "NamedLinkToDevZero",
     .args = {"--out-dir", "out", "zero.mid", "songs"},
     .err = "zero.mid: File larger than 1 GiB, abort...\n" + summary(3, 1, 0),
     .status = 1,
     .written = kAll,
     .plant = [](const Scene& s) { s.link("zero.mid", "/dev/zero"); }},
    {.name = "DevZeroAsTheInput",
     .args = {"/dev/zero"},
     .err = "File larger than 1 GiB, abort...\n",
     .status = 255,
     .written = {}},
    // A walk never enters the output folder, however it is named.
    {.name = "OutputFolderInsideTheInputFolder",
     .args = {"--out-dir", "songs/out", "songs"},
     .err = summary(3, 0, 0),
     .status = 0,
     .written = into("songs/out", {"a", "b", "sub/c"}),
     .plant = [](const Scene& s) { s.file("songs/out/old.mid", textOf(songOf(4))); }},
    {.name = "OutputFolderInsideTheInputFolderNamedThroughALink",
     .args = {"--out-dir", "alias", "songs"},
     .err = summary(3, 0, 0),
     .status = 0,
     .written = into("songs/out", {"a", "b", "sub/c"}),
     .plant =
         [](const Scene& s) {
           s.file("songs/out/old.mid", textOf(songOf(4)));
           s.link("alias", "songs/out");
         }},
    // The output folder itself is the user's to name, through a link too.
    {.name = "OutputFolderIsALink",
     .args = {"--out-dir", "out", "songs"},
     .err = summary(3, 0, 0),
     .status = 0,
     .written = into("real", {"a", "b", "sub/c"}),
     .plant =
         [](const Scene& s) {
           s.folder("real");
           s.link("out", "real");
         }},
    {.name = "NamesWithControlCharacters",
     .args = {"--out-dir", "out", "songs"},
     .err = "'songs/bad'$'\\n''name.mid': KORVA: HeaderChunk Illegal, abort...\n"
            "'songs/tab'$'\\t''name.mid': File 'out/tab'$'\\t''name.mml' is a symbolic link, not followed.\n" +
            summary(3, 2, 0),
     .status = 255,
     .written = kAll,
     .plant =
         [](const Scene& s) {
           s.file("songs/bad\nname.mid", "bad");
           s.file("songs/tab\tname.mid", textOf(songOf(5)));
           s.link("out/tab\tname.mml", "../outside/kept.mml");
         }},
    // A full disk: the old document stays whole under its name.  The long
    // song comes last and alone (one job), so that it alone meets the full
    // file system.
    {.name = "FullFileSystem",
     .args = {"--jobs", "1", "--out-dir", "out", "songs"},
     .err = "songs/zz.mid: File out/zz.mml write error.\n" + summary(3, 1, 0),
     .status = 255,
     .written = kAll,
     .plant =
         [](const Scene& s) {
           s.file("songs/zz.mid", textOf(longSong()));
           s.file("out/zz.mml", "#MACRO{dynamic};#REV;\n// the old document\n");
         },
     .needs = Needs::kSmallFileSystem},
    {.name = "FullFileSystemUnderANamedOutput",
     .args = {"songs/zz.mid", "out/zz.mml"},
     .err = "File out/zz.mml write error.\n",
     .status = 255,
     .written = {},
     .plant =
         [](const Scene& s) {
           s.file("songs/zz.mid", textOf(longSong()));
           s.file("out/zz.mml", "#MACRO{dynamic};#REV;\n// the old document\n");
         },
     .needs = Needs::kSmallFileSystem},
    // --render replaces only its own renders.
    {.name = "RenderOverASongAndOverItsOwnRender",
     .args = {"--render", "--out-dir", "out", "docs"},
     .err = "docs/a.mml: File out/a.mid is a MIDI file, not overwritten.\n" + summary(1, 1, 0),
     .status = 255,
     .written = {{"out/b.mid", "docs/b.mml"}},
     .plant =
         [](const Scene& s) {
           s.folder("docs");
           s.run({"songs/a.mid", "docs/a.mml"});
           s.run({"songs/b.mid", "docs/b.mml"});
           s.run({"songs/sub/c.mid", "c.mml"});
           s.folder("out");
           s.run({"--render", "c.mml", "out/b.mid"});  // another song's render, to be replaced
           s.file("out/a.mid", textOf(songOf(1)));
         }},
    // Devices: a block device is never written, a character device in place.
    {.name = "BlockDeviceNamedAsTheOutput",
     .args = {"songs/a.mid", "{loop}"},
     .err = "File {loop} is a block device, not written.\n",
     .status = 255,
     .written = {},
     .needs = Needs::kLoopDevice},
    {.name = "LinkToABlockDeviceNamedAsTheOutput",
     .args = {"songs/a.mid", "disk.mml"},
     .err = "File disk.mml is a block device, not written.\n",
     .status = 255,
     .written = {},
     .plant = [](const Scene& s) { s.link("disk.mml", s.loop); },
     .needs = Needs::kLoopDevice},
    {.name = "DevNullAsTheOutput", .args = {"songs/a.mid", "/dev/null"}, .err = "", .status = 0, .written = {}},
    // Whatever the path, a file is replaced by a rename (the check of every
    // row: a new inode), on a tmpfs too.
    {.name = "ExistingOutputOnDevShm",
     .args = {"songs/a.mid", "out.mml"},
     .err = "",
     .status = 0,
     .written = {{"out.mml", "songs/a.mid"}},
     .plant = [](const Scene& s) { s.file("out.mml", "#MACRO{dynamic};#REV;\n// the old document\n"); },
     .onShm = true},
    // An option the batch does not know: the usage, and nothing converted.
    {.name = "UnknownOptionInABatch",
     .args = {"--out-dir", "out", "-x.mid", "songs"},
     .err = "{program}: invalid option -- 'x'\n{program}: invalid option -- '.'\n"
            "{program}: invalid option -- 'i'\n{program}: invalid option -- 'd'\n{usage}",
     .status = 255,
     .written = {}},
};

// The loop device attached to an image for the rows that need one, detached
// at the end; or why there is none.
class LoopDevice {
 public:
  explicit LoopDevice(const fs::path& image) {
    if (::geteuid() != 0) {
      unavailable_ = "needs root to attach a loop device";
      return;
    }
    losetup_ = firstExisting({"/usr/sbin/losetup", "/sbin/losetup", "/usr/bin/losetup"});
    if (losetup_ == nullptr) {
      unavailable_ = "no losetup to attach a loop device";
      return;
    }
    const auto attached = test::runProgram({losetup_, "-f", "--show", image.string()});
    if (attached.exitStatus != 0 || attached.out.empty()) {
      unavailable_ = "losetup -f --show could not attach a loop device: " + attached.err;
      return;
    }
    device_ = attached.out.substr(0, attached.out.find('\n'));
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  ~LoopDevice() {
    if (!device_.empty()) (void)test::runProgram({losetup_, "-d", device_});
  }
  [[nodiscard]] const std::string& device() const { return device_; }
  [[nodiscard]] const std::string& unavailable() const { return unavailable_; }

 private:
  const char* losetup_ = nullptr;
  std::string device_;
  std::string unavailable_;
};

// A tmpfs of 64 KiB mounted on a folder, unmounted at the end; or why there
// is none.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
      unavailable_ = std::string("a tmpfs could not be mounted (needs root): ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  ~SmallFileSystem() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  [[nodiscard]] const std::string& unavailable() const { return unavailable_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
  std::string unavailable_;
};

// What a device (or anything outside the scene) named on the command line is.
std::optional<std::string> deviceOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return std::to_string(info.st_mode) + " " + std::to_string(info.st_rdev) + " " + std::to_string(info.st_ino);
}

class HostileFiles : public ::testing::TestWithParam<Row> {};

TEST_P(HostileFiles, OnlyTheOutputsAskedForChange) {
  const Row& row = GetParam();
  if (row.onShm && !fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  const test::ScratchDirectory scratch("midimacro-hostile",
                                       row.onShm ? fs::path("/dev/shm") : fs::temp_directory_path());
  ASSERT_FALSE(scratch.path().empty());
  Scene scene{.root = scratch.path(), .loop = {}, .image = scratch.path() / "outside/disk.img"};
  scene.file("songs/a.mid", textOf(songOf(1)));
  scene.file("songs/b.mid", textOf(songOf(2)));
  scene.file("songs/sub/c.mid", textOf(songOf(3)));
  scene.file("outside/kept.mml", "#MACRO{dynamic};#REV;\n// a document outside the output folder\n");
  scene.folder("outside/folder");
  // The image behind the loop device, which a write through it would change.
  scene.file("outside/disk.img", std::string(64 * 1024, 'd'));

  std::optional<LoopDevice> loop;
  if (row.needs == Needs::kLoopDevice) {
    loop.emplace(scene.image);
    if (!loop->unavailable().empty()) GTEST_SKIP() << loop->unavailable();
    scene.loop = loop->device();
  }
  std::optional<SmallFileSystem> small;
  if (row.needs == Needs::kSmallFileSystem) {
    small.emplace(scene / "out");
    if (!small->unavailable().empty()) GTEST_SKIP() << small->unavailable();
  }
  if (row.plant) row.plant(scene);
  ASSERT_FALSE(HasFatalFailure());

  std::vector<std::string> args = row.args;
  for (std::string& arg : args) replaceAll(arg, "{loop}", scene.loop);
  std::string err = row.err;
  replaceAll(err, "{loop}", scene.loop);
  replaceAll(err, "{program}", kBinary);
  if (err.find("{usage}") != std::string::npos) {
    const auto usage = test::runProgram({kBinary});
    ASSERT_EQ(usage.exitStatus, 0);
    replaceAll(err, "{usage}", usage.err);
  }

  // What the scene must hold after the run: what it held, less the
  // leftovers removed, and each output the whole document of its input
  // (from a single run to standard output), in every folder on its way.
  const Tree before = treeOf(scene.root);
  Tree expected = before;
  for (const std::string& name : row.removed) {
    ASSERT_EQ(expected.erase(name), 1U) << name;
  }
  for (const auto& [output, input] : row.written) {
    std::string what(kAnyFile);
    if (!input.empty()) {
      const auto single = input.ends_with(".mml") ? test::runProgram({kBinary, "--render", scene / input, "-"})
                                                  : test::runProgram({kBinary, scene / input});
      ASSERT_EQ(single.exitStatus, 0) << single.err;
      what = "file " + single.out;
    }
    expected[output].what = what;
    for (fs::path folder = fs::path(output).parent_path(); !folder.empty(); folder = folder.parent_path()) {
      expected[folder.string()].what = "folder";
    }
  }
  std::map<std::string, std::optional<std::string>> named;  // outside the scene
  for (const std::string& arg : args) {
    if (arg.starts_with("/")) named[arg] = deviceOf(arg);
  }

  const auto result = runIn(scene.root, args);
  EXPECT_EQ(result.exitStatus, row.status);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(withoutSeconds(result.err), err);

  const Tree after = treeOf(scene.root);
  EXPECT_EQ(differences(expected, after), "");
  for (const auto& [name, entry] : after) {
    EXPECT_TRUE(before.contains(name) || name.find(".midimacro-") == std::string::npos)
        << "a temporary file left: " << name;
  }
  // An output that was a file is replaced by a rename, never rewritten in place.
  for (const auto& [output, input] : row.written) {
    const auto old = before.find(output);
    const auto now = after.find(output);
    if (old != before.end() && old->second.what.starts_with("file ") && now != after.end()) {
      EXPECT_NE(now->second.inode, old->second.inode) << output << " was written in place";
    }
  }
  for (const auto& [path, device] : named) {
    EXPECT_EQ(deviceOf(path), device) << path << " changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileFiles, ::testing::ValuesIn(kRows),
                         [](const auto& param) { return std::string(param.param.name); });

// Songs of these names, each with a control character, refused in a batch:
// each shown on standard error as ls quotes it, and kept as its bytes in the
// JSON lines.
void expectShownAsLsQuotesThem(const std::vector<std::string>& names) {
  const test::ScratchDirectory scratch("midimacro-hostile");
  ASSERT_FALSE(scratch.path().empty());
  const Scene scene{.root = scratch.path(), .loop = {}, .image = {}};
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    scene.file("songs/" + name + ".mid", "bad");
    paths.push_back("songs/" + name + ".mid");
  }
  std::sort(paths.begin(), paths.end());  // the walk's order: byte by byte

  // ls in the C locale quotes each on a line of its own.
  std::vector<std::string> ls = {"/usr/bin/env", "-C", scene.root.string(),           "LC_ALL=C",
                                 "/bin/ls",      "-d", "--quoting-style=shell-escape"};
  ls.insert(ls.end(), paths.begin(), paths.end());
  const auto listed = test::runProgram(ls);
  if (listed.exitStatus != 0) GTEST_SKIP() << "no ls that knows --quoting-style=shell-escape: " << listed.err;
  std::istringstream shown(listed.out);
  std::string expected;
  for (std::string line; std::getline(shown, line);) {
    expected += line + ": KORVA: HeaderChunk Illegal, abort...\n";
  }

  const auto result = runIn(scene.root, {"--report=json", "--out-dir", "out", "songs"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(withoutSeconds(result.err), expected + summary(0, static_cast<int>(names.size()), 0));
  std::istringstream lines(contentOf(scene / "out/report.jsonl"));
  std::vector<std::string> reported;
  for (std::string line; std::getline(lines, line);) reported.push_back(nlohmann::json::parse(line)["path"]);
  EXPECT_EQ(reported, paths);
}

TEST(HostileNames, ShownAsLsQuotesThemAndKeptInTheReport) {
  expectShownAsLsQuotesThem({"new\nline", "tab\tx", "esc\x1b[31m", "it's\nx", "del\x7f", "\x01lead", "trail\r",
                             "sp ace\nx", "dq\"\nx", "bs\\\nx"});
}

// Binary MIDI is never written to a terminal; a document is.
TEST(HostileTerminal, MidiIsNotWrittenToATerminal) {
  const char* script = firstExisting({"/usr/bin/script"});  // util-linux
  if (script == nullptr) GTEST_SKIP() << "no /usr/bin/script to give the program a terminal";
  const test::ScratchDirectory scratch("midimacro-hostile");
  ASSERT_FALSE(scratch.path().empty());
  const Scene scene{.root = scratch.path(), .loop = {}, .image = {}};
  scene.file("a.mid", textOf(songOf(1)));
  scene.run({"a.mid", "a.mml"});
  struct Case {
    const char* what;
    std::string command;
    int status;
    std::string shown;  // how the terminal ends
  };
  const std::string program = "'" + kBinary + "' ";
  const Case cases[] = {
      {"a render to standard output", program + "--render a.mml", 255, "MIDI data not written to a terminal.\r\n"},
      {"a render to -", program + "--render a.mml -", 255, "MIDI data not written to a terminal.\r\n"},
      {"a document", program + "a.mid", 0, ";\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result =
        test::runProgram({script, "-qec", "cd '" + scene.root.string() + "' && exec " + c.command, "/dev/null"});
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_TRUE(result.out.ends_with(c.shown)) << result.out;
    EXPECT_EQ(result.out.find("MThd"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(scene / "-"));
}

// ls quotes a run of control characters in one $'...'.
TEST(HostileNames, ARunOfControlCharactersInOneQuote) { expectShownAsLsQuotesThem({"bell\a\b\f\v", "two\n\nlines"}); }

// The C1 controls, U+0080 to U+009F (as UTF-8), are control characters too:
// U+009B is a terminal's CSI, as ESC [ is.  ls, in a UTF-8 locale, quotes them.
TEST(HostileNames, C1ControlsAreQuoted) {
  const test::ScratchDirectory scratch("midimacro-hostile");
  ASSERT_FALSE(scratch.path().empty());
  const Scene scene{.root = scratch.path(), .loop = {}, .image = {}};
  scene.file(
      "songs/csi\xc2\x9b"
      "2J.mid",
      "bad");
  scene.file("songs/nel\xc2\x85x.mid", "bad");
  const auto result = runIn(scene.root, {"--out-dir", "out", "songs"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(withoutSeconds(result.err),
            "'songs/csi'$'\\302\\233''2J.mid': KORVA: HeaderChunk Illegal, abort...\n"
            "'songs/nel'$'\\302\\205''x.mid': KORVA: HeaderChunk Illegal, abort...\n" +
                summary(0, 2, 0));
}

// A song whose path is longer than the system takes cannot be looked at or
// opened by its path, yet the walk lists it: it is refused with a line, not
// dropped from a run that then says all went well.
TEST(HostileNames, ASongPastTheLongestPathIsRefusedNotDropped) {
  const test::ScratchDirectory scratch("midimacro-hostile");
  ASSERT_FALSE(scratch.path().empty());
  fs::create_directory(scratch.path() / "songs");
  // Made through descriptors, a folder at a time: no path names the song.
  int folder = ::open((scratch.path() / "songs").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0) << std::strerror(errno);
  const std::string name(250, 'd');
  std::string relative = "songs";
  // The run names the tree from its own folder: the deepest folder's path
  // still fits, the song's does not.
  while (relative.size() + 1 + name.size() < PATH_MAX - 1) {
    ASSERT_EQ(::mkdirat(folder, name.c_str(), 0755), 0) << std::strerror(errno);
    const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(folder);
    folder = inner;
    ASSERT_GE(folder, 0) << std::strerror(errno);
    relative += "/" + name;
  }
  const std::string song = std::string(PATH_MAX - relative.size() - 4, 's') + ".mid";
  const int fd = ::openat(folder, song.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ::close(folder);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const ByteVector bytes = songOf(1);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);

  const auto result = runIn(scratch.path(), {"--out-dir", "out", "songs"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(withoutSeconds(result.err), relative + "/" + song + ": File open error, abort...\n" + summary(0, 1, 0));
}

// A report.jsonl too large for the memory the run may have (anyone who may
// write into DIR may leave one) is as good as no report: --update converts
// every song again instead of ending on an exception.
TEST(HostileReport, OneTooLargeForMemoryIsPassedOver) {
  if (test::kSanitized) GTEST_SKIP() << "a sanitizer's reserved memory does not fit a small address space";
  const test::ScratchDirectory scratch("midimacro-hostile");
  ASSERT_FALSE(scratch.path().empty());
  const Scene scene{.root = scratch.path(), .loop = {}, .image = {}};
  for (int i = 0; i < 3; ++i) scene.file("songs/s" + std::to_string(i) + ".mid", textOf(songOf(i)));
  // Sparse: 900 MiB that take no room on the disk.
  scene.file("out/report.jsonl", "");
  fs::resize_file(scene.root / "out" / "report.jsonl", std::uintmax_t{900} << 20);
  const auto result = test::runProgram(
      {"/bin/sh", "-c", "cd \"$1\" && ulimit -v 524288 && exec \"$0\" --update --jobs 2 --out-dir out songs", kBinary,
       scene.root.string()});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(withoutSeconds(result.err), summary(3, 0, 0));
}

}  // namespace
}  // namespace midimacro::hostile
