#pragma once
// A run on a real line keeps the protocol's times toward a station that does
// not wait (a phone's 10 ms after the UA, its slot times): the process asks
// the system to run it before ordinary programs, as sound and infrared
// programs do, where the system lets it (root, or a user whose RLIMIT_NICE
// allows it). Where it may not, nothing changes: a late run still tells the
// user that the machine is too busy for infrared.

namespace host {

// The nice value a real-time run asks for.
inline constexpr int kRealTimeNice = -10;

// Lowers the calling thread's nice value to kRealTimeNice when it is higher
// and the system permits it (threads started afterwards inherit it); the nice
// value the thread has afterwards.
int ask_for_real_time_priority();

}  // namespace host
