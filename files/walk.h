#pragma once

// What a batch run converts: the files named, and the songs (or, rendering,
// the documents) found in the folders named, each with the name its output
// takes under the output folder.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "files/identity.h"

namespace midimacro {

struct BatchInput {
  enum class Kind : std::uint8_t {
    kNamed,             // a file named: taken whatever it is (a pipe too)
    kFound,             // a regular file found in a folder (or a link to one)
    kNotRegular,        // a FIFO, device or socket found in a folder: skipped, with a line
    kUnreadableFolder,  // a folder that could not be read, which stands for its songs
  };
  std::string path;  // as it can be opened: the name given, or the folder given and the path inside it
  // Where the output goes, relative to the output folder, extension
  // replaced; empty for a folder that could not be read.
  std::string output;
  Kind kind = Kind::kNamed;
};

// Whether a file found in a folder is taken: .mid, .midi, .kar and .rmi in
// any letter case (rendering, .mml).
[[nodiscard]] bool isBatchInputName(const std::string& fileName, bool render);

// A folder's files are walked recursively, without following symbolic links
// to folders and without entering the output folder (outDir, when it
// exists, by device and inode, however it is named), and sorted by path,
// byte by byte; a file named directly is taken whatever its name and goes
// under its base name.  The names come in the order given.  Two inputs that
// would write the same output (in outDir) are refused here, before anything
// is written.
[[nodiscard]] Expected<std::vector<BatchInput>> collectBatchInputs(const std::vector<std::string>& names, bool render,
                                                                   const std::string& outDir);

}  // namespace midimacro
