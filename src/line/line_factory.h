#pragma once
// Builds what hangs on the PC's serial port from a --line description.
#include <memory>
#include <string>

#include "line/line.h"
#include "pc/machine.h"

namespace line {

// `desc` is one of:
//   "none"            nothing on the port
//   "phone[:MODEL][,OPTIONS]"  a SIR transceiver and a simulated phone (6110,
//                     6150, 8810, 8210 or 8850; default 6110) on one IR
//                     medium; OPTIONS as in line/phone_options.h
//   "tty:PATH[,dongle=KIND]"  a real serial port with a SIR dongle of a
//                     kind in dongle_kinds.h (default tekram)
//   "peer[:PATH]"     an IR medium shared with another copy of the program
//                     through a socket at PATH (default: in the user's
//                     runtime directory, PeerLink::default_path)
//   "usb[:VID:PID[:SERIAL]]"  a USB infrared adapter (the first supported
//                     one found without an id); see usb_line.h
// The devices follow whichever COM port the program opens. Returns nullptr
// with a message in `error` for an unknown or unusable description.
std::unique_ptr<Line> make_line(pc::Machine& machine, const std::string& desc, std::string& error);

// True for the descriptions that talk to real hardware or another process
// ("tty:", "peer:"), so a host can start the machine on real time at once.
bool line_needs_real_time(const std::string& desc);

}  // namespace line
