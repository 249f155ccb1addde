#pragma once

namespace midimacro {

// The command-line program: parses the arguments, converts the named file and
// delivers the document.  Returns the exit status; every diagnostic has gone
// to standard error by then.
[[nodiscard]] int runDriver(int argc, char** argv);

}  // namespace midimacro
