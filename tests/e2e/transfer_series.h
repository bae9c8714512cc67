// End-to-end support: transfers one after the other between the program and
// the simulated phone on one ProgramRun, each with a picture of its own, and
// what became of each: exactly the picture, the failure text, anything else
// (a wrong picture, a failure told as a success), or no end at all. Free of
// the test framework, so the benchmarks run the same series.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "line/phone/sim_phone.h"
#include "program_run.h"

namespace e2e {

using Rows = std::array<std::uint8_t, 126>;

// A picture of its own for every number.
Rows rows_for(std::uint64_t seed);
// The program's picture in row form.
Rows current_rows();

enum class Result { Delivered, Failed, Wrong, Hang };
// "delivered", "failed", "wrong", "hung".
const char* result_name(Result r);

struct Tally {
  int delivered = 0, failed = 0, wrong = 0, hang = 0;
  void add(Result r);
  int total() const { return delivered + failed + wrong + hang; }
  std::string text() const;  // "97 delivered, 3 failed, 0 wrong, 0 hung"
};

// The PC sends picture `n`, as a group graphic when n is even, as an
// operator logo with a network code of its own when odd. Delivered: the
// phone's data service took exactly that picture, once, and the program did
// not say it failed. Failed: the phone took nothing and the program says so.
// Anything else is Wrong.
Result pc_sends(ProgramRun& run, line::SimPhone& phone, std::uint64_t n);
// The phone beams picture `n`. Delivered: the program shows exactly that
// picture. Failed: the picture on screen is the one before.
Result phone_sends(ProgramRun& run, line::SimPhone& phone, std::uint64_t n);

// `count` transfers one way on a started run, pictures `first` onward; stops
// at a hang.
Tally transfers(ProgramRun& run, line::SimPhone& phone, bool pc_to_phone, int count, std::uint64_t first);

}  // namespace e2e
