// vekpaint: starts the PC, attaches what hangs on its serial port, and runs
// the program in the window or headless.
#include <cstdio>
#include <exception>
#include <string>

#include "host/options.h"
#include "host/session.h"
#include "line/line_factory.h"
#include "shell/program.h"

int main(int argc, char** argv) {
  host::Options options;
  std::string error;
  if (!host::parse_options(argc, argv, options, error)) {
    std::fprintf(stderr, "vekpaint: %s\n", error.c_str());
    return host::EXIT_USAGE;
  }
  if (options.help) {
    std::fputs(host::usage_text().c_str(), stdout);
    return 0;
  }
  try {
    return host::run(options, vek_main, line::make_line);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vekpaint: stopped: %s\n", failure.what());
    return host::EXIT_HALTED;
  }
}
