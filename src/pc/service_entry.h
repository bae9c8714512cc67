#pragma once
// The way into the machine from a service call: the call's cost in machine
// time, then due events and pending interrupts. Private to the PC layer.
#include "pc/machine.h"

namespace pc {

// Each BIOS/DOS/mouse service and each port access costs about 1 us of
// machine time (an ISA bus cycle / a software interrupt of the period).
inline constexpr Nanos kServiceCost = kMicrosecond;

// A service that does something (output, a write, a change of state).
inline Machine& enter_active() {
  Machine& m = Machine::current();
  m.spend(kServiceCost);
  m.activity();
  m.service();
  return m;
}

// A service that only looks (the caller polls it in a loop); the caller calls
// m.idle_poll() when it found nothing.
inline Machine& enter_poll() {
  Machine& m = Machine::current();
  m.spend(kServiceCost);
  m.service();
  return m;
}

}  // namespace pc
