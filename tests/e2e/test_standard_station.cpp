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
#include "shell/main_loop.h"

namespace {

using Rows = std::array<std::uint8_t, 126>;

constexpr std::uint16_t KEY_G = 0x2247, KEY_O = 0x184F;
const std::string kFailText = " Fail, Please try again later.        ";

// A picture of its own for every transfer.
Rows rows_for(std::uint64_t seed) {
  Rows rows{};
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 7;
  for (auto& b : rows) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return rows;
}

Rows current_rows() {
  PictureRows rows{};
  picture_to_rows(rows);
  return rows;
}

bool at_rest(line::SimPhone& phone) {
  return phone.idle() && app.timer_armed == 0 && app.initiator_active == 0 && app.content_complete == 0;
}

enum class Result { Delivered, Failed, Wrong, Hang };

// The PC sends picture `n`, as a group graphic when n is even, as an
// operator logo with a network code of its own when odd. Delivered: the
// phone's data service took exactly that picture, once, and the program did
// not say it failed. Failed: the phone took nothing and the program says so.
Result pc_sends(e2e::ProgramRun& run, line::SimPhone& phone, std::uint64_t n) {
  const Rows sent = rows_for(n);
  const bool logo = n % 2 == 1;
  picture_from_rows(sent);
  app.mcc = static_cast<std::int16_t>(200 + n % 700);
  app.mnc = static_cast<std::int16_t>(n % 100);
  const std::size_t messages = phone.messages().size();
  run.machine().keyboard.push(logo ? KEY_O : KEY_G);
  if (!run.run_until([] { return app.initiator_active == 1; }, pc::kSecond)) return Result::Hang;
  if (!run.run_until([&] { return at_rest(phone); }, 60 * pc::kSecond)) return Result::Hang;
  run.run_for(50 * pc::kMillisecond);
  const bool fail_shown = e2e::screen_text(1, 24, 38) == kFailText;
  const auto& got = phone.messages();
  for (std::size_t i = messages; i < got.size(); ++i) {
    if (got[i] != got[messages]) return Result::Wrong;
  }
  if (got.size() == messages) return fail_shown ? Result::Failed : Result::Wrong;
  const auto picture = phone.last_picture();
  if (!picture || picture->rows != sent || picture->operator_logo != logo) return Result::Wrong;
  if (logo && (picture->mcc != app.mcc || picture->mnc != app.mnc)) return Result::Wrong;
  return fail_shown ? Result::Failed : Result::Delivered;
}

// The phone beams picture `n`. Delivered: the program shows exactly that
// picture. Failed: the picture on screen is the one before.
Result phone_sends(e2e::ProgramRun& run, line::SimPhone& phone, std::uint64_t n) {
  const Rows before = rows_for(~n), sent = rows_for(n);
  picture_from_rows(before);
  app.content_kind = CONTENT_NONE;
  phone.send_group_graphic(sent);
  if (!run.run_until([&] { return at_rest(phone); }, 60 * pc::kSecond)) return Result::Hang;
  run.run_for(50 * pc::kMillisecond);
  if (app.content_kind == CONTENT_GROUP_GRAPHIC && current_rows() == sent) return Result::Delivered;
  if (app.content_kind == CONTENT_NONE && current_rows() == before) return Result::Failed;
  return Result::Wrong;
}

struct Tally {
  int delivered = 0, failed = 0, wrong = 0, hang = 0;
  void add(Result r) {
    switch (r) {
      case Result::Delivered: ++delivered; break;
      case Result::Failed: ++failed; break;
      case Result::Wrong: ++wrong; break;
      case Result::Hang: ++hang; break;
    }
  }
};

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
  Tally tally;
  for (int i = 0; i < count; ++i) {
    const std::uint64_t n = static_cast<std::uint64_t>(i) + (pc_to_phone ? 1000u : 5000u);
    const Result r = pc_to_phone ? pc_sends(run, phone, n) : phone_sends(run, phone, n);
    tally.add(r);
    if (r == Result::Hang) break;
  }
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
// either direction; at 1e-3 the figure is printed. A failure must be told
// as one, and a picture is never wrong.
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
  }
}

INSTANTIATE_TEST_SUITE_P(BitErrors, NoisyStation,
                         ::testing::Combine(::testing::Bool(), ::testing::Values("1e-4", "1e-3")),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param) ? "PcToPhone_" : "PhoneToPc_") +
                                  (std::string(std::get<1>(p.param)) == "1e-4" ? "1e_4" : "1e_3");
                         });

}  // namespace
