/*
 * Satisfies the linker for the entry point, configuration, status line, main loop and recorder
 * with weak definitions, each replaced by a strong one of the same name.
 */
#include "shell/config.h"
#include "shell/main_loop.h"
#include "shell/program.h"
#include "shell/recorder.h"
#include "shell/status.h"
extern __attribute__((weak)) const char COPYRIGHT_LINE[] = "";
extern __attribute__((weak)) const char CONTACT_LINE[] = "";
// Static storage starts zeroed, so the first character is not 'R' and recorder_switch returns at
// once until something fills it.
__attribute__((weak)) char command_argument[128];
__attribute__((weak)) int vek_main(int, char**) { return 0; }
__attribute__((weak)) void load_config() {}
__attribute__((weak)) void status_text(std::int16_t, std::int16_t, const char*) {}
__attribute__((weak)) void show_progress(std::int16_t, std::int16_t, std::int16_t) {}
__attribute__((weak)) void beep() {}
__attribute__((weak)) void report_missing_file(const char*) {}
__attribute__((weak)) LoopState loop;
__attribute__((weak)) void main_loop_init() {}
__attribute__((weak)) void main_loop() {}
// False means the loop is to end, so a caller that repeats passes until then stops after the
// first.
__attribute__((weak)) bool main_loop_pass() { return false; }
__attribute__((weak)) void poll_keyboard() {}
__attribute__((weak)) void pump_receive() {}
__attribute__((weak)) void watch_line_status() {}
__attribute__((weak)) void check_link_timeout() {}
__attribute__((weak)) void classify_content() {}
__attribute__((weak)) void route_mouse() {}
__attribute__((weak)) void run_pending_action() {}
// recorder_stubs.cpp defines these five weakly as well; several weak definitions of one symbol do
// not clash at link time.
__attribute__((weak)) RecorderState recorder;
__attribute__((weak)) void recorder_switch() {}
__attribute__((weak)) void log_received_byte(std::uint8_t) {}
__attribute__((weak)) void log_sent_frame(const std::uint8_t*, int) {}
__attribute__((weak)) void recorder_clear_column() {}
