// How the link negotiates and recovers, in whole exchanges against the
// simulated phone at each minimum turnaround it may ask for: the link runs
// at the fastest speed both sides offer, a lost UA to the SNRM costs about a
// second instead of the picture (whichever side sent it, however long a link
// disconnect time the phone chose), and a frame with a bad check sequence is
// answered only while a connection is up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "base/app_state.h"
#include "line/phone/sim_phone.h"
#include "pc/uart.h"
#include "program_run.h"
#include "transfer_series.h"

namespace {

using e2e::Result;

const int kTurnarounds[] = {1, 5, 10};

line::SimPhone& sim_phone(e2e::ProgramRun& run) { return dynamic_cast<line::SimPhone&>(run.phone()); }

std::string directions(bool pc_to_phone) { return pc_to_phone ? "PC to phone" : "phone to PC"; }

// One transfer on a fresh program and phone; `speeds` collects the speeds
// the program's UART ran at on the way, `took` the machine time.
struct Transfer {
  Result result = Result::Hang;
  std::set<std::uint32_t> speeds;
  pc::Nanos took = 0;
  std::uint32_t phone_link_speed = 0;  // what the phone connected at (0: never)
  std::vector<std::string> errors;     // the phone's complaints
};

// Every millisecond of machine time: the program's UART speed and the
// speed the phone's link runs at.
void sample_every_ms(pc::Machine& machine, const line::SimPhone& phone, Transfer& t) {
  t.speeds.insert(machine.uart(app.com_index)->bits_per_second());
  if (phone.link()) t.phone_link_speed = phone.link()->bits_per_second;
  machine.scheduler.at(machine.clock.now() + pc::kMillisecond, [&machine, &phone, &t] { sample_every_ms(machine, phone, t); });
}

Transfer transfer(const std::string& options, bool pc_to_phone, std::uint64_t n = 1) {
  Transfer t;
  e2e::ProgramRun run("phone:6110," + options);
  run.start();
  line::SimPhone& phone = sim_phone(run);
  const pc::Nanos begin = run.machine().clock.now();
  sample_every_ms(run.machine(), phone, t);
  t.result = pc_to_phone ? e2e::pc_sends(run, phone, n) : e2e::phone_sends(run, phone, n);
  t.took = run.machine().clock.now() - begin;
  t.errors = phone.errors();
  return t;
}

// ---- the negotiated speed ------------------------------------------------------------

// The link runs at the fastest speed that the phone and the program both
// offer, in either direction: the program's UART and the phone meet there,
// and the picture goes through with nothing wrong in the phone's eyes.
TEST(NegotiatedSpeed, TheLinkRunsAtTheFastestSpeedBothOffer) {
  struct Case {
    const char* speeds;
    std::uint32_t expected;
  };
  const Case cases[] = {{"speeds=9600", 9600},
                        {"speeds=9600,19200", 19200},
                        {"speeds=9600,19200,38400", 38400},
                        {"speeds=9600,57600", 57600},
                        {"speeds=9600,19200,38400,57600,115200", 115200}};
  for (const Case& c : cases) {
    int runs = 0, delivered = 0, met = 0;
    for (const int turnaround : kTurnarounds) {
      for (const bool pc_to_phone : {true, false}) {
        const std::string options = std::string(c.speeds) + ",turnaround=" + std::to_string(turnaround);
        SCOPED_TRACE(options + ", " + directions(pc_to_phone));
        const Transfer t = transfer(options, pc_to_phone);
        EXPECT_STREQ(e2e::result_name(t.result), "delivered");
        EXPECT_EQ(t.phone_link_speed, c.expected);
        EXPECT_EQ(t.speeds, (std::set<std::uint32_t>{9600, c.expected})) << "the program's UART";
        EXPECT_TRUE(t.errors.empty()) << t.errors.front();
        delivered += t.result == Result::Delivered;
        met += t.speeds == std::set<std::uint32_t>{9600, c.expected} && t.phone_link_speed == c.expected;
        ++runs;
      }
    }
    std::printf("%s: %d of %d delivered; program and phone both at %u bit/s in %d\n", c.speeds, delivered, runs,
                static_cast<unsigned>(c.expected), met);
  }
}

// ---- a lost UA ------------------------------------------------------------------------

// The first UAs to an SNRM are damaged on their way. PC to phone: the phone
// is connected at the new speed while the program hears nothing; the
// program finds the connection by polling at the speeds it offered before
// it repeats its SNRM. Phone to PC: the program hears nothing at the new
// speed, goes back to 9600 bit/s and answers the phone's repeated SNRM
// again. Either way the picture goes through, and the lost UA costs no
// more than about a second and a half, whatever link disconnect time the
// phone chose.
TEST(LostUa, CostsASecondAndNotThePicture) {
  constexpr pc::Nanos kAllowance = 1500 * pc::kMillisecond;
  for (const bool pc_to_phone : {true, false}) {
    for (const int turnaround : kTurnarounds) {
      const std::string ways = "turnaround=" + std::to_string(turnaround);
      const Transfer clean = transfer(ways, pc_to_phone);
      ASSERT_STREQ(e2e::result_name(clean.result), "delivered") << ways;
      for (const char* disconnect : {"disconnect=3", "disconnect=12", "disconnect=40"}) {
        for (const int lost : {1, 2}) {
          const std::string options = ways + "," + disconnect + ",lose-ua=" + std::to_string(lost);
          SCOPED_TRACE(options + ", " + directions(pc_to_phone));
          const Transfer t = transfer(options, pc_to_phone);
          EXPECT_STREQ(e2e::result_name(t.result), "delivered");
          EXPECT_LE(t.took, clean.took + lost * kAllowance)
              << "clean " << clean.took / pc::kMillisecond << " ms, with lost UAs " << t.took / pc::kMillisecond << " ms";
          EXPECT_TRUE(t.errors.empty()) << t.errors.front();
          std::printf("%s, %s: %s in %lld ms (clean %lld ms)\n", directions(pc_to_phone).c_str(), options.c_str(),
                      e2e::result_name(t.result), static_cast<long long>(t.took / pc::kMillisecond),
                      static_cast<long long>(clean.took / pc::kMillisecond));
        }
      }
    }
  }
}

// The connection whose UA was lost runs at whichever speed the phone chose:
// the program's polls find it there, the fastest first, and the link goes
// on at that speed.
TEST(LostUa, IsFoundAtTheSpeedThePhoneChose) {
  struct Case {
    const char* speeds;
    std::uint32_t link;
  };
  for (const Case& c : {Case{"speeds=9600", 9600}, Case{"speeds=9600,19200,38400", 38400}}) {
    for (const int turnaround : kTurnarounds) {
      for (const bool pc_to_phone : {true, false}) {
        const std::string options =
            std::string(c.speeds) + ",turnaround=" + std::to_string(turnaround) + ",lose-ua=1,disconnect=12";
        SCOPED_TRACE(options + ", " + directions(pc_to_phone));
        const Transfer t = transfer(options, pc_to_phone);
        EXPECT_STREQ(e2e::result_name(t.result), "delivered");
        EXPECT_EQ(t.phone_link_speed, c.link);
        EXPECT_TRUE(t.errors.empty()) << t.errors.front();
      }
    }
  }
}

// ---- no answers without a connection -----------------------------------------------------

// RRs the phone heard from the PC while it had no connection (its log, from
// "connected at" to the end of the exchange, is the connection): answers,
// which came within 50 ms of the end of a frame of the phone, and polls
// (the program looking for a connection whose UA was lost), which did not.
struct UnconnectedRrs {
  int answers = 0, polls = 0;
};

UnconnectedRrs rrs_heard_unconnected(const line::SimPhone& phone) {
  std::vector<pc::Nanos> ends;
  for (const auto& f : phone.sent_frames()) ends.push_back(f.end);
  bool connected = false;
  UnconnectedRrs rrs;
  for (const std::string& line : phone.log()) {
    if (line.find(" connected at ") != std::string::npos) connected = true;
    if (line.rfind("event", 0) == 0 && line.find(" ended: ") != std::string::npos) connected = false;
    if (connected || line.rfind("rx @", 0) != 0 || line.find(" RR nr=") == std::string::npos) continue;
    const auto at = static_cast<pc::Nanos>(std::atof(line.c_str() + 4) * 1e6);
    bool answer = false;
    for (const pc::Nanos end : ends) answer = answer || (at > end && at - end < 50 * pc::kMillisecond);
    ++(answer ? rrs.answers : rrs.polls);
  }
  return rrs;
}

// Through a noisy medium, frames with a bad check sequence reach the program
// in both roles; it answers them with an RR while a connection is up, and
// is silent while none is (a discovery, its answer, an SNRM, a UA damaged
// on the way). Its only RRs outside a connection are its polls for one
// whose UA was lost. Eight transfers each way at each rate.
TEST(NoConnection, NoAnswerToADamagedFrame) {
  for (const char* rate : {"1e-3", "3e-3"}) {
    for (const bool pc_to_phone : {true, false}) {
      const std::string line = std::string("phone:6110,slot=random,ber=") + rate + ",seed=" + (pc_to_phone ? "31" : "32");
      SCOPED_TRACE(line + ", " + directions(pc_to_phone));
      e2e::ProgramRun run(line);
      run.start();
      line::SimPhone& phone = sim_phone(run);
      const e2e::Tally tally = e2e::transfers(run, phone, pc_to_phone, 8, 7000);
      const UnconnectedRrs rrs = rrs_heard_unconnected(phone);
      std::printf("%s at %s: %s; RRs heard with no connection: %d answers, %d polls\n",
                  directions(pc_to_phone).c_str(), rate, tally.text().c_str(), rrs.answers, rrs.polls);
      EXPECT_EQ(rrs.answers, 0);
      EXPECT_EQ(tally.wrong + tally.hang, 0) << tally.text();
    }
  }
}

}  // namespace
