#pragma once
// Opening a serial port of the host as the tty bridge and the phone station
// both do: read/write, no controlling terminal, non-blocking, with its
// settings kept for putting back, and received bytes handed on at once where
// the driver can (low latency).
#include <string>
#include <termios.h>

namespace line {

// The open descriptor, its settings in `original`; -1 with a message in
// `error` for a path that cannot be opened or is no serial port.
int open_tty(const std::string& path, termios& original, std::string& error);

}  // namespace line
