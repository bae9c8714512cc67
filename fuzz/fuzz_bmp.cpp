// An arbitrary *.BMP: the information page, the import with its checks, and
// the region picker (picking where the input's last bytes say, or leaving
// with ESC) never read past the bytes read nor write past the screen, and
// give the import buffer back.
#include "files/bmp_import.h"
#include "files_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  files_fuzz::enter_work_directory("bmp");
  files_fuzz::write_input("FUZZ.BMP", data, size);
  const std::uint8_t blank_bank[2268] = {};
  files_fuzz::write_input("VEK.14", blank_bank, sizeof blank_bank);
  auto machine = files_fuzz::start_machine();

  // Where to pick: the last three bytes of the input.
  const std::uint8_t a = size >= 1 ? data[size - 1] : 0;
  const std::uint8_t b = size >= 2 ? data[size - 2] : 0;
  const std::uint8_t c = size >= 3 ? data[size - 3] : 0;
  const int x = (a | b << 8) % 640, y = c % 200;
  const bool escape = (a & 1) != 0;
  pc::Nanos when = machine->clock.now();
  auto at = [&](pc::Nanos step, auto fn) {
    when += step;
    machine->scheduler.at(when, fn);
  };
  at(10 * pc::kMillisecond, [&] { machine->mouse.set(x, y, 0); });
  if (escape) {
    at(10 * pc::kMillisecond, [&] { machine->keyboard.push(0x011B); });
  } else {
    at(10 * pc::kMillisecond, [&] { machine->mouse.set(x, y, 1); });
    at(10 * pc::kMillisecond, [&] { machine->mouse.set(x, y, 0); });
  }
  files_fuzz::run_or_abort([&] {
    preview_bmp_info("FUZZ.BMP");
    import_bmp("FUZZ.BMP");
    // The frame for any position stays on the screen.
    const auto fx = static_cast<std::int16_t>(a | b << 8), fy = static_cast<std::int16_t>(c | a << 8);
    toggle_pick_frame(fx, fy);
    toggle_pick_frame(fx, fy);
  });
  if (machine->heap.in_use != 0) std::abort();
  return 0;
}
