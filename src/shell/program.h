#pragma once
// Program entry, start-up and shut-down.

#include "base/program_info.h"

// The DOS-style entry: argv[1], when present, is the first argument.
// Returns the exit status.
int vek_main(int argc, char** argv);
