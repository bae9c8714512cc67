// The program against a simulated phone that does what a standard IrDA
// station may: answer discovery in any slot, lose what arrives while it
// sends, demand a minimum turnaround, serve its data on a LSAP only its IAS
// names, use its own IAS client LSAP and close the IAS connection before the
// data connect. Every model, both directions, each of those on its own and
// all together: a hundred transfers each, one after the other in one run
// (from the PC group graphics and operator logos in turn), every one
// delivering exactly its picture with nothing wrong in the phone's eyes.
// Then the same through a noisy medium.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <tuple>

#include "base/app_state.h"
#include "editor/picture.h"
#include "line/phone/sim_phone.h"
#include "program_run.h"
#include "transfer_series.h"

namespace {

using e2e::Tally;

// What shows that the phone's ways were in force: the slots its discovery
// answers named, the LSAPs its data service and its IAS client used, and
// whether it closed an IAS connection.
struct Evidence {
  std::set<int> answer_slots;
  std::uint8_t data_lsap = 0;
  std::set<int> ias_client_lsaps;
  bool ias_closed = false;
};

Evidence what_the_phone_did(const line::SimPhone& phone) {
  Evidence e;
  e.data_lsap = phone.info().data_lsap;
  for (const auto& f : phone.sent_frames()) {
    const auto& b = f.body;
    if (b.size() >= 13 && b[0] == 0xFE && (b[1] & 0xEF) == 0xAF) e.answer_slots.insert(b[12]);
    // I-frames with an IrLMP connect request to the IAS server, or a disconnect.
    if (b.size() >= 5 && (b[1] & 1) == 0 && b[2] == 0x80 && b[4] == 0x01) e.ias_client_lsaps.insert(b[3]);
    if (b.size() >= 5 && (b[1] & 1) == 0 && b[2] == 0x80 && b[4] == 0x02) e.ias_closed = true;
  }
  return e;
}

// `count` transfers one after the other on one program and one phone.
Tally transfers(const std::string& line, bool pc_to_phone, int count, std::string& errors, Evidence& evidence) {
  e2e::ProgramRun run(line);
  run.start();
  auto& phone = dynamic_cast<line::SimPhone&>(run.phone());
  const Tally tally = e2e::transfers(run, phone, pc_to_phone, count, pc_to_phone ? 1000u : 5000u);
  // The first few of the phone's complaints, and how many there were.
  const auto complaints = phone.errors();
  for (std::size_t i = 0; i < complaints.size() && i < 3; ++i) errors += complaints[i] + "\n";
  if (complaints.size() > 3) errors += "... " + std::to_string(complaints.size()) + " in all\n";
  evidence = what_the_phone_did(phone);
  return tally;
}

// ---- a clean medium: every transfer gets through ---------------------------------

// A hundred transfers for each case; a fifth of that in the sanitizer build,
// which looks for memory and undefined-behaviour faults, not for rare
// outcomes, and runs the exchange ten times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kTransfers = 20;
#else
constexpr int kTransfers = 100;
#endif

using Case = std::tuple<const char*, bool, const char*>;  // model, PC to phone, options

class StandardStation : public ::testing::TestWithParam<Case> {};

TEST_P(StandardStation, EveryTransferDeliversExactlyThePicture) {
  const auto [model, pc_to_phone, options] = GetParam();
  // Each case draws its own slots.
  std::uint32_t seed = 2166136261u;
  for (const char c : std::string(model) + options + (pc_to_phone ? "<" : ">")) seed = (seed ^ static_cast<std::uint8_t>(c)) * 16777619u;
  const std::string line = std::string("phone:") + model + "," + options + ",seed=" + std::to_string(seed);
  std::string errors;
  Evidence e;
  const Tally t = transfers(line, pc_to_phone, kTransfers, errors, e);
  EXPECT_EQ(t.delivered, kTransfers) << line << ": " << t.failed << " failed, " << t.wrong << " wrong, " << t.hang
                              << " hung";
  EXPECT_EQ(errors, "") << line;
  const std::string o = options;
  const bool strict = o == "strict";
  if (pc_to_phone) {
    // The discovery answers came in many slots, the last ones among them.
    EXPECT_GE(e.answer_slots.size(), kTransfers >= 100 ? 5u : 3u) << line;
    if (kTransfers >= 100) {
      EXPECT_TRUE(e.answer_slots.count(5)) << line;
    }
  }
  if (strict || o.find("lsap") != std::string::npos) {
    EXPECT_GE(e.data_lsap, 0x10) << line;
  }
  if (!pc_to_phone && (strict || o.find("client") != std::string::npos)) {
    ASSERT_EQ(e.ias_client_lsaps.size(), 1u) << line;
    EXPECT_GE(*e.ias_client_lsaps.begin(), 0x10) << line;
    EXPECT_TRUE(e.ias_closed) << line;
  }
}

const char* const kModels[] = {"6110", "6150", "8810", "8210", "8850"};
// Random slots throughout; each of the other ways alone, then all of them.
const char* const kOptions[] = {"slot=random",      "slot=random,busy", "slot=random,turnaround=5",
                                "slot=random,lsap", "slot=random,client", "strict"};

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name = std::string(std::get<1>(info.param) ? "PcToPhone_" : "PhoneToPc_") + std::get<0>(info.param) +
                     "_" + std::get<2>(info.param);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(AllWays, StandardStation,
                         ::testing::Combine(::testing::ValuesIn(kModels), ::testing::Bool(),
                                            ::testing::ValuesIn(kOptions)),
                         case_name);

// A station discovering with 1, 6, 8 or 16 slots finds the PC in its first
// discovery: the PC answers in slot 3, or in the one slot of a 1-slot
// discovery (a phone that does not try again shows any miss).
TEST(StandardStationSlots, ThePcAnswersADiscoveryOfAnySlotCount) {
  for (const char* slots : {"1", "6", "8", "16"}) {
    const std::string line = std::string("phone:6110,strict,noretry,slots=") + slots;
    std::string errors;
    Evidence e;
    const Tally t = transfers(line, false, 5, errors, e);
    EXPECT_EQ(t.delivered, 5) << line << ": " << t.failed << " failed, " << t.wrong << " wrong, " << t.hang << " hung";
    EXPECT_EQ(errors, "") << line;
  }
}

// ---- a noisy medium ---------------------------------------------------------------

// At a bit-error rate of 1e-4 at most one transfer in a hundred may fail in
// either direction, at 1e-3 at most one in five (a frame of 64 data bytes
// then arrives whole about every other time, and the phone gives the link
// up after 3 s of such losses); at 3e-3 the figure is printed. A failure
// must be told as one, and a picture is never wrong. The full series, with
// the shares delivered, is a benchmark (bench/bench_noise.cpp).
class NoisyStation : public ::testing::TestWithParam<std::tuple<bool, const char*>> {};

TEST_P(NoisyStation, TransfersGetThroughAndNoneIsWrong) {
  const auto [pc_to_phone, rate] = GetParam();
  const std::string line = std::string("phone:6110,slot=random,ber=") + rate + ",seed=" + (pc_to_phone ? "11" : "12");
  std::string errors;
  Evidence e;
  const Tally t = transfers(line, pc_to_phone, 100, errors, e);
  std::printf("%s %s: %d delivered, %d failed, %d wrong, %d hung\n", pc_to_phone ? "PC to phone" : "phone to PC",
              rate, t.delivered, t.failed, t.wrong, t.hang);
  EXPECT_EQ(t.wrong, 0) << line;
  EXPECT_EQ(t.hang, 0) << line;
  if (std::string(rate) == "1e-4") {
    EXPECT_GE(t.delivered, 99) << line;
  } else if (std::string(rate) == "1e-3") {
    EXPECT_GE(t.delivered, 80) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(BitErrors, NoisyStation,
                         ::testing::Combine(::testing::Bool(), ::testing::Values("1e-4", "1e-3", "3e-3")),
                         [](const auto& p) {
                           std::string rate = std::get<1>(p.param);
                           for (char& c : rate)
                             if (c == '-') c = '_';
                           return std::string(std::get<0>(p.param) ? "PcToPhone_" : "PhoneToPc_") + rate;
                         });

}  // namespace
