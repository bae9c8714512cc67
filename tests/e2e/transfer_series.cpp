/*
 * Runs numbered picture transfers between the program and a simulated phone and sorts each
 * outcome. The transfer number seeds the picture, so what was sent is known exactly when the
 * result is checked. Each transfer puts a known picture into the shared `app` record, starts the
 * exchange, waits until phone and program are both at rest, and compares what arrived. The
 * transfers share one run, so a hang ends the series: the next one would start on an unfinished
 * exchange.
 */
#include "transfer_series.h"

#include "base/app_state.h"
#include "editor/picture.h"

namespace e2e {

namespace {

constexpr std::uint16_t KEY_G = 0x2247, KEY_O = 0x184F;
const std::string kFailText = " Fail, Please try again later.        ";

bool at_rest(line::SimPhone& phone) {
  return phone.idle() && app.timer_armed == 0 && app.initiator_active == 0 && app.content_complete == 0;
}

}  // namespace

Rows rows_for(std::uint64_t seed) {
  Rows rows{};
  // The + 7 starts seed 0 at 7: from a zero state the shifts and xors below would yield nothing
  // but zeros.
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

const char* result_name(Result r) {
  switch (r) {
    case Result::Delivered: return "delivered";
    case Result::Failed: return "failed";
    case Result::Wrong: return "wrong";
    case Result::Hang: return "hung";
  }
  return "?";
}

void Tally::add(Result r) {
  switch (r) {
    case Result::Delivered: ++delivered; break;
    case Result::Failed: ++failed; break;
    case Result::Wrong: ++wrong; break;
    case Result::Hang: ++hang; break;
  }
}

std::string Tally::text() const {
  return std::to_string(delivered) + " " + result_name(Result::Delivered) + ", " + std::to_string(failed) + " " +
         result_name(Result::Failed) + ", " + std::to_string(wrong) + " " + result_name(Result::Wrong) + ", " +
         std::to_string(hang) + " " + result_name(Result::Hang);
}

Result pc_sends(ProgramRun& run, line::SimPhone& phone, std::uint64_t n) {
  const Rows sent = rows_for(n);
  const bool logo = n % 2 == 1;
  picture_from_rows(sent);
  app.mcc = static_cast<std::int16_t>(200 + n % 700);
  app.mnc = static_cast<std::int16_t>(n % 100);
  const std::size_t messages = phone.messages().size();
  run.machine().keyboard.push(logo ? KEY_O : KEY_G);
  // The start has to be seen first: before the key is handled at_rest() can already hold, and the
  // next wait would end at once.
  if (!run.run_until([] { return app.initiator_active == 1; }, pc::kSecond)) return Result::Hang;
  if (!run.run_until([&] { return at_rest(phone); }, 60 * pc::kSecond)) return Result::Hang;
  run.run_for(50 * pc::kMillisecond);
  const bool fail_shown = screen_text(1, 24, 38) == kFailText;
  const auto& got = phone.messages();
  // Repeats of one message are accepted, but each new message must equal the first new one.
  for (std::size_t i = messages; i < got.size(); ++i) {
    if (got[i] != got[messages]) return Result::Wrong;
  }
  if (got.size() == messages) return fail_shown ? Result::Failed : Result::Wrong;
  const auto picture = phone.last_picture();
  if (!picture || picture->rows != sent || picture->operator_logo != logo) return Result::Wrong;
  if (logo && (picture->mcc != app.mcc || picture->mnc != app.mnc)) return Result::Wrong;
  return fail_shown ? Result::Failed : Result::Delivered;
}

Result phone_sends(ProgramRun& run, line::SimPhone& phone, std::uint64_t n) {
  const Rows before = rows_for(~n), sent = rows_for(n);
  picture_from_rows(before);
  // With the kind cleared and the picture of ~n on screen, an arrival changes both, and a
  // half-finished one matches neither outcome below.
  app.content_kind = CONTENT_NONE;
  phone.send_group_graphic(sent);
  if (!run.run_until([&] { return at_rest(phone); }, 60 * pc::kSecond)) return Result::Hang;
  run.run_for(50 * pc::kMillisecond);
  if (app.content_kind == CONTENT_GROUP_GRAPHIC && current_rows() == sent) return Result::Delivered;
  if (app.content_kind == CONTENT_NONE && current_rows() == before) return Result::Failed;
  return Result::Wrong;
}

Tally transfers(ProgramRun& run, line::SimPhone& phone, bool pc_to_phone, int count, std::uint64_t first) {
  Tally tally;
  for (int i = 0; i < count; ++i) {
    const std::uint64_t n = first + static_cast<std::uint64_t>(i);
    const Result r = pc_to_phone ? pc_sends(run, phone, n) : phone_sends(run, phone, n);
    tally.add(r);
    // The hang is already in the tally, so total() can be smaller than `count`.
    if (r == Result::Hang) break;
  }
  return tally;
}

}  // namespace e2e
