// The program's entry: the banner, the configuration, the mouse test, the
// editor screen and the serial port, the main loop, and the way back to DOS.
#include "shell/program.h"

#include <cstring>

#include "base/app_state.h"
#include "base/program_info.h"
#include "base/recorder.h"
#include "base/status.h"
#include "editor/editor_screen.h"
#include "editor/screen.h"
#include "pc/services.h"
#include "port/uart_driver.h"
#include "shell/config.h"
#include "shell/main_loop.h"

namespace {

// On the status line when VEK.DAT holds a code out of range: the start
// value stays in effect.
constexpr char REFUSED_NETWORK_CODE[] = " Bad network code in VEK.DAT, not used";
static_assert(sizeof REFUSED_NETWORK_CODE - 1 == 38);
constexpr std::uint32_t BIOS_PORT_TABLE = 0x0040u << 16 | 0x0000u;  // 0040:0000
constexpr std::uint8_t VIDEO_MODE_TEXT = 0x03;
constexpr int EXIT_NO_MOUSE = 1;
constexpr int EXIT_NORMAL = 0;

void take_command_argument(int argc, char** argv) {
  std::memset(command_argument, 0, sizeof command_argument);
  if (argc > 1 && argv[1] != nullptr) std::strncpy(command_argument, argv[1], sizeof command_argument - 1);
}

void show_banner() {
  pc::console_printf("\nVekpaint for Nokia 6110/6150/8810(S)/8210(s)  Version %s\n", VERSION_TEXT);
  pc::console_printf("%s\n", COPYRIGHT_LINE);
  pc::console_printf("%s\n", CONTACT_LINE);
}

void shut_down() {
  if (app.recording == 1) {
    if (app.recorder_file != nullptr) pc::text_close(app.recorder_file);
    app.recorder_file = nullptr;
    app.recording = 0;
  }
  uart_close();
  mouse_reset();
  set_video_mode(VIDEO_MODE_TEXT);
}

}  // namespace

int vek_main(int argc, char** argv) {
  reset_app_state();
  take_command_argument(argc, argv);

  show_banner();
  load_config();
  if (mouse_reset() == 0) {
    pc::console_write("\nMouse driver not found!\n");
    return EXIT_NO_MOUSE;
  }
  redraw_editor();
  if (app.network_code_refused) status_text(1, 24, REFUSED_NETWORK_CODE);
  recorder_clear_column();
  app.bios_port_table = BIOS_PORT_TABLE;
  uart_open(DIVISOR_9600);

  main_loop_init();
  app.recording = 0;
  main_loop();

  shut_down();
  return EXIT_NORMAL;
}
