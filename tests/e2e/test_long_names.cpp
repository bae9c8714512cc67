// A picture made elsewhere, under a long name, goes from the data directory
// through the file browser to the phone.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <string>

#include "base/app_state.h"
#include "editor/picture.h"
#include "program_run.h"

namespace {

using Rows = std::array<std::uint8_t, 126>;

Rows test_rows() {
  Rows rows{};
  for (int k = 0; k < 126; ++k) rows[k] = static_cast<std::uint8_t>((k * 53 + 7) & 0xFF);
  rows[0] |= 0x80;
  rows[125] |= 0x01;
  return rows;
}

// The text bitmap of `rows` as other tools write it: a header, then the
// pixels as '0' and '1', row after row.
std::string ngg_of(const Rows& rows) {
  std::string file = std::string("NGG\0\1\0\x48\0\x0e\0\1\0\1\0\0\0", 16);
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 72; ++x) file += (rows[static_cast<std::size_t>(y * 9 + x / 8)] & (0x80 >> (x % 8))) ? '1' : '0';
  return file;
}

TEST(LongNames, ALongNamedPictureIsListedUnderItsAliasImportedAndSent) {
  e2e::ProgramRun run("phone:6110");
  run.start();
  pc::Machine& m = run.machine();
  std::ofstream(run.dir() / "my long picture name.ngg", std::ios::binary) << ngg_of(test_rows());
  std::ofstream(run.dir() / "Logo Cat.NGG", std::ios::binary) << ngg_of(Rows{});

  // FILE, then *.NGG in the import dialog; in the browser the first entry is
  // LOGOCA~1.NGG, Down goes to MYLONG~1.NGG, Enter takes it; then G sends.
  std::string first, chosen;
  pc::Nanos t = m.clock.now();
  const auto at = [&](pc::Nanos step, std::function<void()> fn) {
    t += step;
    m.scheduler.at(t, std::move(fn));
  };
  const auto click = [&](int x, int y) {
    at(100 * pc::kMillisecond, [&m, x, y] { m.mouse.set(x, y, 1); });
    at(50 * pc::kMillisecond, [&m, x, y] { m.mouse.set(x, y, 0); });
  };
  click(560, 160);  // FILE
  click(326, 90);   // *.NGG
  at(300 * pc::kMillisecond, [&] { first = e2e::screen_text(2, 2, 12); });
  at(10 * pc::kMillisecond, [&m] { m.keyboard.push(0x5000); });  // Down
  at(300 * pc::kMillisecond, [&] { chosen = e2e::screen_text(2, 2, 12); });
  at(10 * pc::kMillisecond, [&m] { m.keyboard.push(0x1C0D); });  // Enter
  at(500 * pc::kMillisecond, [&m] { m.keyboard.push(0x2247); });  // G

  ASSERT_TRUE(run.run_until([&] { return run.phone().last_picture().has_value() && app.initiator_active == 0; }));
  EXPECT_EQ(first, "LOGOCA~1.NGG");
  EXPECT_EQ(chosen, "MYLONG~1.NGG");
  const line::PhonePicture got = *run.phone().last_picture();
  EXPECT_EQ(got.rows, test_rows());
  EXPECT_FALSE(got.operator_logo);
  EXPECT_TRUE(run.phone().errors().empty()) << run.phone().errors().front();
}

}  // namespace
