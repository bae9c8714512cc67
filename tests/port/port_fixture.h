#pragma once
// What the serial port tests share: a device on the port that records what
// the UART sends and can answer, and the program state a run starts with.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "base/app_state.h"
#include "pc/machine.h"
#include "pc/serial_device.h"

namespace port_test {

class WireDevice : public pc::SerialDevice {
 public:
  struct Sent {
    std::uint8_t byte;
    std::uint32_t bits_per_second;
    pc::Nanos time;
  };
  explicit WireDevice(pc::Machine& machine) : machine_(machine) {}

  void transmitted(std::uint8_t byte, std::uint32_t bits_per_second) override {
    sent.push_back({byte, bits_per_second, machine_.clock.now()});
  }
  void modem_control(bool dtr, bool rts) override { lines.emplace_back(dtr, rts); }

  // Bytes reach the UART at its own speed, one per byte time, the first
  // complete at `when`.
  void receive_at(pc::Nanos when, const std::vector<std::uint8_t>& bytes) {
    const pc::Nanos step = 10LL * pc::kSecond / uart_->bits_per_second();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const std::uint8_t b = bytes[i];
      machine_.scheduler.at(when + static_cast<pc::Nanos>(i) * step,
                            [this, b] { uart_->deliver(b, uart_->bits_per_second()); });
    }
  }

  // The modem status inputs change (CTS, DSR, RI, DCD).
  void modem_lines(bool cts, bool dsr, bool ri, bool dcd) { uart_->modem_status(cts, dsr, ri, dcd); }

  std::vector<std::uint8_t> sent_bytes() const {
    std::vector<std::uint8_t> out;
    for (const auto& s : sent) out.push_back(s.byte);
    return out;
  }

  std::vector<Sent> sent;
  std::vector<std::pair<bool, bool>> lines;

 private:
  pc::Machine& machine_;
};

// The program state after start-up, on COM`com_index + 1`.
inline void start_state(int com_index) {
  reset_app_state();
  app.bios_port_table = 0x00400000;
  app.com_index = static_cast<std::uint16_t>(com_index);
  app.lead_bofs = 11;
}

}  // namespace port_test
