// The real-time program against the simulated phone in a process of its own,
// on its own clock, at the far end of a pseudo terminal: `vekpaint send` and
// `vekpaint receive` with `--line tty:PTY` against `vekpaint phone --pty`,
// with threads spinning on every core. The phone is as strict as a standard
// station may be and does not try again (strict,slot=random,noretry), so a
// frame of the program's that is late, early, at the wrong speed or lost
// fails the exchange: every picture must arrive exactly, both ways, for every
// model at each of the phone's turnarounds, and through every dongle kind the
// phone can stand behind. (A sanitizer or unoptimised build, too slow for the
// deadlines on a loaded machine, runs them against a phone that tries again:
// phone_process::deadlines_kept.)
//
// The series are bounded here (three each way for a model, one each way for
// a dongle kind); VEKPAINT_PHONE_PROCESS_ROUNDS=N runs N each way instead
// (the full series: 100). The cases run alone (their ctest label is
// phone-process), since they load every core.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/phone_process.h"
#include "line/serial/dongle_kinds.h"

namespace {

using namespace phone_process;

int rounds(int bounded) {
  const char* text = std::getenv("VEKPAINT_PHONE_PROCESS_ROUNDS");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : bounded;
}

constexpr int kTurnarounds[] = {1, 5, 10};

struct Tally {
  int sent = 0, received = 0, sends = 0, receives = 0;
  std::string failures;
};

// `count` sends and `count` receives in turn through `line`, the phone taking
// each turnaround in turn.
Tally series(Station& station, const std::string& line, const std::string& ways, int count, const fs::path& dir) {
  Tally t;
  host_test::BusyThreads load(std::thread::hardware_concurrency());
  for (int i = 0; i < count; ++i) {
    const int turnaround = kTurnarounds[i % 3];
    if (!station.options(ways + ",turnaround=" + std::to_string(turnaround) + ",seed=" + std::to_string(i + 1))) {
      t.failures += "the phone did not take its options\n";
      break;
    }
    const std::string when = "turnaround " + std::to_string(turnaround) + " ms, round " + std::to_string(i) + ": ";
    ++t.sends;
    const Outcome s = send_slot(station, line, i, dir);
    if (s.delivered) ++t.sent; else t.failures += when + "send: " + s.why + "\n";
    ++t.receives;
    const Outcome r = receive_slot(station, line, i + 7, dir);
    if (r.delivered) ++t.received; else t.failures += when + "receive: " + r.why + "\n";
  }
  return t;
}

void expect_all(const Tally& t, const Station& station, const std::string& what) {
  std::printf("%s: %d of %d sends, %d of %d receives delivered\n", what.c_str(), t.sent, t.sends, t.received,
              t.receives);
  EXPECT_EQ(t.sent, t.sends) << what << "\n" << t.failures;
  EXPECT_EQ(t.received, t.receives) << what << "\n" << t.failures;
  EXPECT_EQ(complaints(station), "") << what;
}

class PhoneProcessModels : public ::testing::TestWithParam<const char*> {};

TEST_P(PhoneProcessModels, EveryPictureArrivesWithNoRetryNeeded) {
  host_test::ScratchDir dir;
  Station station(std::string(GetParam()) + "," + strict_phone(), dir.path());
  ASSERT_TRUE(station.started()) << host_test::read_text(dir.file("station.err"));
  const Tally t = series(station, "tty:" + station.path(), strict_phone(), rounds(3), dir.path());
  expect_all(t, station, std::string("Nokia ") + GetParam());
}

INSTANTIATE_TEST_SUITE_P(Models, PhoneProcessModels, ::testing::Values("6110", "6150", "8810", "8210", "8850"));

// Every kind the phone can stand behind: those that reach the 115200 bit/s
// the phone connects at. A pseudo terminal refuses the modem lines, so the
// driven kinds only set its speed; the Tekram's control byte after each UA
// crosses it between frames, where the phone's side skips it.
std::vector<std::string> fast_kinds() {
  std::vector<std::string> kinds;
  for (const line::DongleKind* kind : line::dongle_kinds())
    if (kind->supports(115200)) kinds.emplace_back(kind->name);
  return kinds;
}

class PhoneProcessDongles : public ::testing::TestWithParam<std::string> {};

TEST_P(PhoneProcessDongles, EveryPictureArrivesThroughTheKind) {
  host_test::ScratchDir dir;
  Station station("6110," + strict_phone(), dir.path());
  ASSERT_TRUE(station.started()) << host_test::read_text(dir.file("station.err"));
  const std::string line = "tty:" + station.path() + ",dongle=" + GetParam();
  const Tally t = series(station, line, strict_phone(), rounds(1), dir.path());
  expect_all(t, station, "dongle " + GetParam());
  if (GetParam() == "tekram") {
    EXPECT_NE(station.log().find("skipped between frames (a dongle's control bytes): 00"), std::string::npos)
        << "the Tekram's speed byte crossed the line and was skipped";
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PhoneProcessDongles, ::testing::ValuesIn(fast_kinds()), [](const auto& test) {
  std::string name = test.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

// The station ends by itself after `--count` exchanges, and cleanly on
// SIGTERM; a command it cannot carry out is told in its log.
TEST(PhoneProcessCommand, TheStationEndsAfterItsCountOrWhenAsked) {
  host_test::ScratchDir dir;
  {
    Station station("8810", dir.path() / "counted", {"--count", "1"});
    ASSERT_TRUE(station.started());
    station.command("options loud");
    EXPECT_TRUE(station.wait_for("command: unknown phone option \"loud\"", 1, 5000ms)) << station.log();
    const Outcome sent = send_slot(station, "tty:" + station.path(), 3, dir.path());
    EXPECT_TRUE(sent.delivered) << sent.why;
    EXPECT_EQ(station.end(5000ms), 0) << "ends after its one exchange";
  }
  Station station("6150", dir.path() / "signalled");
  ASSERT_TRUE(station.started());
  EXPECT_EQ(station.end(300ms), -1) << "runs until it is ended";
  EXPECT_EQ(station.end(5000ms, SIGTERM), 0);
}

}  // namespace
