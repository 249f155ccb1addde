#pragma once

#include <sys/stat.h>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "files/identity.h"
#include "files/output_folder.h"
#include "mml/text_out.h"

namespace midimacro {

// Where a document (or a rendered file) goes: standard output, a file the
// user named, or a file beneath an output folder.  What the existing file
// is, never its name, decides how it is written: a character device, FIFO
// or socket (/dev/null, a pipe) is written in place; a block device is never
// written; anything else is written under a temporary name beside it and
// renamed over it only once everything is written and flushed, so that a
// full disk or a kill never leaves part of a document under the final name
// and the old one stays until then.  Beneath an output folder nothing is
// followed (a link in the way is refused) and only regular files and new
// names are outputs.  Nothing is opened before the first bytes arrive.
//
// An existing file is replaced only if it could have been opened for writing,
// and the replacement keeps its owner and group (as far as the process may
// set them) and its mode.
class OutputTarget final : public TextSink {
 public:
  static OutputTarget standardOutput();
  // A name the user gave: a symbolic link is followed, and the file it leads
  // to replaced.
  static OutputTarget file(std::string path);
  // relative (names joined by "/") beneath folder, which must outlive it;
  // folders on the way are made when the first bytes arrive.
  static OutputTarget beneath(OutputFolder& folder, std::string relative);

  OutputTarget(OutputTarget&& other) noexcept;
  OutputTarget& operator=(OutputTarget&&) = delete;
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;
  ~OutputTarget() override;  // removes a temporary file that was never put in place

  // The output's name as lines show it.
  [[nodiscard]] const std::string& path() const { return path_; }
  // Whether the output is a named file that is this one.
  [[nodiscard]] bool isFile(const FileIdentity& file) const;
  // Refused before anything is written: a link beneath the output folder, a
  // block device, anything but a regular file beneath the output folder, a
  // MIDI file replaced by a document or by a rendered file (unless it is one
  // this program rendered), a document replaced by a MIDI file, and MIDI
  // data for a terminal.  What the output would receive: a document, or
  // (writingMidi) a MIDI file.
  [[nodiscard]] Status refuse(bool writingMidi) const;

  [[nodiscard]] Status write(std::string_view bytes) override;

  // Closes the output and puts a file in place; the failure to report when
  // anything on the way failed.
  [[nodiscard]] Status finish();
  // Whether what finish reported is the reader of standard output having
  // gone away (a closed pipe), which a filter does not report.
  [[nodiscard]] bool readerWentAway() const { return problem_ == Problem::kReaderGone; }

 private:
  enum class Kind { kStandardOutput, kNamed, kBeneath };
  enum class Problem { kNone, kOpen, kWrite, kReaderGone, kRefused };
  // What stands at the output's name now.
  struct Existing {
    std::optional<Failure> refused;  // a link on the way beneath the output folder
    bool exists = false;
    struct stat info {};
  };

  OutputTarget(Kind kind, std::string path, OutputFolder* folder, std::string relative);
  [[nodiscard]] Existing existing() const;
  [[nodiscard]] Status refuseKind(const Existing& now) const;
  // The folder the output goes in (made, beneath an output folder), and the
  // output's name in it; false when it cannot be had.
  bool openFolder();
  bool openTemporary(const Existing& now);
  bool open();
  [[nodiscard]] Failure failure() const;

  Kind kind_;
  std::string path_;                // as the user named it, or the output folder's path and relative
  OutputFolder* folder_ = nullptr;  // beneath it
  std::string relative_;
  int fd_ = -1;
  bool opened_ = false;
  FolderFd folderFd_;      // the folder the temporary file is renamed in
  std::string finalName_;  // in that folder
  std::string tempName_;   // set while a temporary file exists there
  Problem problem_ = Problem::kNone;
  std::optional<Failure> refusal_;
};

}  // namespace midimacro
