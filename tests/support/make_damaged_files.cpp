// Writes the damaged-file table for tests outside C++ (the Python module's):
// one file per row, 001.mid on, and table.tsv with a line per file: its
// name, what is damaged, and the reader's line for it, separated by tabs.
//
//   make_damaged_files output-folder

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/damaged_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s output-folder\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  std::ofstream table(folder + "/table.tsv");
  int row = 0;
  for (const midimacro::test::DamagedFile& file : midimacro::test::damagedFiles()) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d.mid", ++row);
    std::ofstream(folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
    table << name << '\t' << file.name << '\t' << file.message << '\n';
  }
  table.close();
  if (!table) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], (folder + "/table.tsv").c_str());
    return 1;
  }
  return 0;
}
