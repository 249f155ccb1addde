#include <csignal>

#include "app/driver.h"

int main(int argc, char** argv) {
  // A reader that goes away (a closed pipe) is a write error to report, not a
  // reason to die silently.
  std::signal(SIGPIPE, SIG_IGN);
  return midimacro::runDriver(argc, argv);
}
