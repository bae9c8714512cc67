// End-to-end support: the whole program on a fresh machine in virtual time,
// with what hangs on its serial port, in a temporary data directory. Free of
// the test framework (the benchmarks run it too): what cannot be set up is
// thrown as std::runtime_error.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "line/line_factory.h"
#include "pc/machine.h"

namespace e2e {

class ProgramRun {
 public:
  // `line_spec` as for --line ("phone:8210", "none", ...).
  explicit ProgramRun(const std::string& line_spec = "phone:6110", pc::MachineConfig config = {});
  // With devices of the test's own making on the serial port.
  using LineMaker = std::function<std::unique_ptr<line::Line>(pc::Machine&)>;
  explicit ProgramRun(const LineMaker& make_line, pc::MachineConfig config = {});
  ~ProgramRun();

  // The program's start-up as far as the main loop: configuration, editor
  // screen, serial port open at 9600 bit/s.
  void start();
  // Runs main-loop passes until `done` holds or `limit` of machine time has
  // passed; returns whether `done` held.
  bool run_until(const std::function<bool()>& done, pc::Nanos limit = 20 * pc::kSecond);
  // Runs main-loop passes for `duration` of machine time.
  void run_for(pc::Nanos duration);

  line::PhoneControl& phone() { return *line_->phone(); }
  line::Line& line() { return *line_; }
  pc::Machine& machine() { return machine_; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  pc::Machine machine_;
  std::unique_ptr<line::Line> line_;
  std::filesystem::path dir_;
  std::filesystem::path previous_dir_;
};

}  // namespace e2e

namespace e2e {
// The text shown in mode 0x13 at 1-based cell (column, row), `length`
// characters, read back from the screen through the BIOS 8x8 font ('?' for a
// cell that is no character).
std::string screen_text(int column, int row, int length);
}  // namespace e2e
