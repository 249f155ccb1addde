#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/file_identity.h"
#include "mml/text_out.h"

namespace midimacro {

// Where the document goes: standard output, or a named file.  A regular file
// (or one that does not exist yet) is written under a temporary name in the
// same directory and renamed over the target only once everything is written,
// so a failure never leaves it truncated or half-written.  Anything else (a
// FIFO, a terminal, /dev/...) is written directly.  Nothing is opened before
// the first bytes arrive.
//
// An existing file is replaced only if it could have been opened for writing,
// and the replacement keeps its owner and group (as far as the process may
// set them) and its mode.
class OutputTarget final : public TextSink {
 public:
  // What an existing file holds, as far as its first bytes tell.
  enum class Contents { kOther, kMidiFile, kMmlDocument };

  static OutputTarget standardOutput();
  static OutputTarget file(std::string path);

  OutputTarget(OutputTarget&& other) noexcept;
  OutputTarget& operator=(OutputTarget&&) = delete;
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;
  ~OutputTarget() override;  // removes a temporary file that was never put in place

  // Whether the output is a named file that is this one.
  [[nodiscard]] bool isFile(const FileIdentity& file) const;
  // What the regular file the output names holds now (through a symbolic
  // link, the file it leads to, which is what would be replaced); kOther for
  // standard output, a name that is no file yet, a FIFO or a device, and a
  // file that cannot be read.
  [[nodiscard]] Contents existingContents() const;
  // Refused before anything is written: a MIDI file replaced by a document,
  // or a document replaced by a MIDI file, is never what the user meant, and
  // the file would be lost.  What the output would receive: a document, or
  // (writingMidi) a MIDI file.
  [[nodiscard]] Status refuseReplacingSource(bool writingMidi) const;

  [[nodiscard]] Status write(std::string_view bytes) override;

  // Closes the output and puts a file in place; the failure to report when
  // anything on the way failed.
  [[nodiscard]] Status finish();
  // Whether what finish reported is the reader of standard output having
  // gone away (a closed pipe), which a filter does not report.
  [[nodiscard]] bool readerWentAway() const { return problem_ == Problem::kReaderGone; }

 private:
  enum class Problem { kNone, kOpen, kWrite, kReaderGone };

  OutputTarget(std::string path, bool isStandardOutput);
  bool open();
  [[nodiscard]] Failure failure() const;

  std::string path_;  // as the user named it
  bool isStandardOutput_ = false;
  int fd_ = -1;
  bool opened_ = false;
  std::string tempPath_;   // set while a temporary file exists
  std::string finalPath_;  // what the temporary file is renamed to
  Problem problem_ = Problem::kNone;
};

}  // namespace midimacro
