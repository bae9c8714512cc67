#pragma once
// What hangs on the PC's serial port, as a front end sees it: every family of
// line (the simulated phone, a tty, a USB adapter, a peer, a trace around any
// of them) is one of these.
#include <string>

#include "line/phone_control.h"

namespace line {

// The devices on the serial port, owned for the run.
class Line {
 public:
  virtual ~Line() = default;
  // The simulated phone, when there is one.
  virtual PhoneControl* phone() { return nullptr; }
  // True when the devices talk to real hardware and the machine must run on
  // real time.
  virtual bool needs_real_time() const { return false; }
  // What is on the port, short, for the window title: "simulated Nokia
  // 6110", "/dev/ttyUSB0 (tekram)". Empty when nothing is.
  virtual std::string describe() const { return {}; }
  // The line's latest notice for the user ("dongle lost: PATH, waiting for
  // it", "dongle back: PATH"); `serial` grows by one with every new notice,
  // so a front end shows each notice once. Empty text while there is none.
  struct Notice {
    unsigned serial = 0;
    std::string text;
  };
  virtual Notice notice() const { return {}; }
};

}  // namespace line
