/*
 * Runs the whole program inside the test process, on a simulated machine and in a temporary
 * directory that is the working directory for the object's lifetime. The constructor prepares
 * machine, directory and serial line; start() must come next, before run_until() or run_for()
 * drive the main loop. The program's state and the working directory belong to the process, so two
 * runs at once would disturb each other.
 */
#include "program_run.h"

#include <unistd.h>

#include <stdexcept>

#include "base/app_state.h"
#include "base/recorder.h"
#include "editor/editor_screen.h"
#include "editor/screen.h"
#include "irda/templates.h"
#include "port/uart_driver.h"
#include "shell/config.h"
#include "shell/main_loop.h"

namespace e2e {

namespace {

pc::MachineConfig quiet(pc::MachineConfig config) {
  config.echo_text_mode = false;
  return config;
}

}  // namespace

ProgramRun::ProgramRun(const std::string& line_spec, pc::MachineConfig config)
    : ProgramRun(
          [&line_spec](pc::Machine& machine) {
            std::string error;
            std::unique_ptr<line::Line> made = line::make_line(machine, line_spec, error);
            if (!made) throw std::runtime_error("--line " + line_spec + ": " + error);
            return made;
          },
          config) {}

ProgramRun::ProgramRun(const LineMaker& make, pc::MachineConfig config) : machine_(quiet(config)) {
  previous_dir_ = std::filesystem::current_path();
  char pattern[] = "/tmp/vek-e2e-XXXXXX";
  // mkdtemp writes the final name into its argument, hence the writable array.
  dir_ = mkdtemp(pattern);
  std::filesystem::copy_file(std::filesystem::path(VEK_SOURCE_DIR) / "data" / "VEK.14", dir_ / "VEK.14");
  std::filesystem::current_path(dir_);
  // A constructor that throws gets no destructor call, so the directory is left and removed here.
  try {
    line_ = make(machine_);
  } catch (...) {
    std::filesystem::current_path(previous_dir_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    throw;
  }
}

ProgramRun::~ProgramRun() {
  std::filesystem::current_path(previous_dir_);
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void ProgramRun::start() {
  pc::setvect(0x0B, pc::default_interrupt_handler);
  pc::setvect(0x0C, pc::default_interrupt_handler);
  // Globals outlive a ProgramRun, so values from an earlier one are cleared before the
  // configuration is loaded.
  reset_app_state();
  reset_data_frames();
  load_config();
  if (mouse_reset() == 0) throw std::runtime_error("no mouse driver");
  redraw_editor();
  recorder_clear_column();
  app.bios_port_table = 0x00400000;
  uart_open(DIVISOR_9600);
  main_loop_init();
}

// The time is checked between passes, so the last pass may overrun the limit. If the loop ends
// early, `done` gets one final look.
bool ProgramRun::run_until(const std::function<bool()>& done, pc::Nanos limit) {
  const pc::Nanos end = machine_.clock.now() + limit;
  while (!done()) {
    if (machine_.clock.now() > end) return false;
    if (!main_loop_pass()) return done();
  }
  return true;
}

void ProgramRun::run_for(pc::Nanos duration) {
  const pc::Nanos end = machine_.clock.now() + duration;
  while (machine_.clock.now() < end && main_loop_pass()) {
  }
}

}  // namespace e2e

namespace e2e {

std::string screen_text(int column, int row, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) {
    // text_char takes the row first and counts from 0: cell (12, 10) is text_char(9, 11).
    text += static_cast<char>(pc::Machine::current().vga.text_char(row - 1, column - 1 + i));
  }
  return text;
}

}  // namespace e2e
