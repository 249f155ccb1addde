#pragma once

// What a batch run converts: the files named, and the songs (or, rendering,
// the documents) found in the folders named, each with the name its output
// takes under the output folder.

#include <string>
#include <vector>

#include "base/expected.h"

namespace midimacro {

struct BatchInput {
  std::string path;  // as it can be opened: the name given, or the folder given and the path inside it
  // Where the output goes, relative to the output folder, extension replaced;
  // empty for a folder that could not be read, which stands for its songs.
  std::string output;
};

// Whether a file found in a folder is taken: .mid, .midi, .kar and .rmi in
// any letter case (rendering, .mml).
[[nodiscard]] bool isBatchInputName(const std::string& fileName, bool render);

// A folder's files are walked recursively, without following symbolic links
// to folders, and sorted by path, byte by byte; a file named directly is
// taken whatever its name and goes under its base name.  The names come in
// the order given.  Two inputs that would write the same output (in outDir)
// are refused here, before anything is written.
[[nodiscard]] Expected<std::vector<BatchInput>> collectBatchInputs(const std::vector<std::string>& names, bool render,
                                                                   const std::string& outDir);

}  // namespace midimacro
