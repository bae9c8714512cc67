// Telling the user when the host made the program too late for the phone:
// the clock's steps while an exchange is under way, at most every ten seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "line/busy_watch.h"

namespace {

// The program was late by `late`: the host ran it that much after its time.
void run_late(pc::Clock& clock, std::chrono::microseconds late) {
  std::this_thread::sleep_for(late);
  clock.host_now();
  clock.keep_up(0);
}

TEST(BusyWatch, ALateProgramDuringAnExchangeIsToldOnceInTenSeconds) {
  pc::Clock clock(pc::TimeMode::Real);
  clock.keep_host_time();
  line::BusyWatch watch;

  run_late(clock, std::chrono::milliseconds(6));
  EXPECT_EQ(watch.look(clock), "") << "no exchange under way: nobody to miss anything";

  watch.moved(clock.now());
  run_late(clock, std::chrono::microseconds(500));
  EXPECT_EQ(watch.look(clock), "") << "within the 2 ms the protocol allows";

  watch.moved(clock.now());
  run_late(clock, std::chrono::milliseconds(6));
  const std::string told = watch.look(clock);
  EXPECT_NE(told.find("too busy for infrared"), std::string::npos) << told;
  EXPECT_NE(told.find(" ms late"), std::string::npos) << told;

  watch.moved(clock.now());
  run_late(clock, std::chrono::milliseconds(6));
  EXPECT_EQ(watch.look(clock), "") << "said once; the next time in ten seconds";
}

// A clock that keeps no host time (virtual, or real with the usual lag)
// takes no steps, so nothing is ever told.
TEST(BusyWatch, AClockThatTakesNoStepsTellsNothing) {
  for (const auto mode : {pc::TimeMode::Virtual, pc::TimeMode::Real}) {
    pc::Clock clock(mode);
    line::BusyWatch watch;
    watch.moved(clock.now());
    run_late(clock, std::chrono::milliseconds(6));
    EXPECT_EQ(watch.look(clock), "");
  }
}

}  // namespace
