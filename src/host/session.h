#pragma once
// One run of the program: the PC, the devices on its serial port, the front
// end (headless or the window), an optional scenario, and the program's entry
// called with a DOS-style command line.
#include <functional>
#include <memory>
#include <string>

#include "host/options.h"
#include "line/line_factory.h"
#include "pc/machine.h"

namespace host {

// The program's entry: argv[0] "VEKPAINT.EXE", then its arguments.
using EntryFunction = int (*)(int, char**);

// Builds the devices for a --line description (line::make_line in vekpaint).
// nullptr with a message in `error` when the description cannot be used.
using LineFactory = std::function<std::unique_ptr<line::Line>(
    pc::Machine& machine, const std::string& desc, std::string& error)>;

// Exit statuses of a run besides the program's own.
inline constexpr int EXIT_USAGE = 2;   // bad command line, scenario, data directory or line
inline constexpr int EXIT_HALTED = 3;  // the program had to be stopped

// Runs `entry` as the options say: in the window, or headless (--headless).
// With no `make_line`, only --line none is possible. Returns the exit status:
// the program's, EXIT_USAGE when the run could not start or a scenario
// command could not be carried out, EXIT_HALTED when the program had to be
// stopped (pc::MachineHalt; the reason goes to stderr).
// The working directory is the data directory during the run and is restored
// afterwards.
int run(const Options& options, EntryFunction entry, const LineFactory& make_line = {});

// The same, always without a window.
int run_headless(const Options& options, EntryFunction entry, const LineFactory& make_line = {});

// Called once the machine and the line stand, before the program starts.
using RunObserver = std::function<void(pc::Machine& machine, line::Line* line)>;
// Headless with an observer that drives and ends the run itself: no
// scenario player unless --script asks for one.
int run_observed(const Options& options, EntryFunction entry, const LineFactory& make_line,
                 const RunObserver& observe);

}  // namespace host
