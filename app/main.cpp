#include <csignal>

#include "app/driver.h"

int main(int argc, char** argv) {
  // Failed writes come back as errors, so that the driver decides: a closed
  // pipe on standard output ends the run quietly, any other failure is
  // reported.
  std::signal(SIGPIPE, SIG_IGN);
  return midimacro::runDriver(argc, argv);
}
