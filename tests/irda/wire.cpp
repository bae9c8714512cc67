/*
 * Converts between frames and the bytes that carry them on the line, and prepares the port for a
 * test. take_frames splits what the Recorder logged into frames and undoes the escaping that
 * encode applies; both use the same FCS routine. open_port resets the program state, attaches the
 * recorder, then opens the port, and empties the log last.
 */
#include "wire.h"

#include "base/app_state.h"
#include "irda/fcs.h"
#include "port/uart_driver.h"

namespace wire {

std::vector<Frame> Recorder::take_frames() {
  std::vector<Frame> frames;
  Frame current;
  bool inside = false, escape = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    if (!inside) {
      if (b == 0xC0) {
        // The start is the first BOF's time, while the speed is taken anew from each BOF, so the
        // last one decides it.
        if (current.bofs == 0 && i < times.size()) current.start = times[i];
        ++current.bofs;
        current.bits_per_second = byte_speeds[i];
      } else if (current.bofs > 0) {
        // The first byte after the BOFs already belongs to the body and falls through to the
        // checks below.
        inside = true;
      }
      if (!inside) continue;
    }
    if (b == 0xC1) {
      const auto& body = current.bytes;
      // Running the FCS over the body and its own two FCS bytes leaves a fixed value when nothing
      // was damaged.
      current.fcs_good = body.size() >= 2 &&
                         fcs16(FCS_INIT, body.data(), static_cast<std::uint16_t>(body.size())) == FCS_GOOD;
      if (body.size() >= 2) current.bytes.resize(body.size() - 2);
      frames.push_back(current);
      current = Frame{};
      inside = false;
    } else if (b == 0x7D) {
      escape = true;
    } else {
      current.bytes.push_back(escape ? static_cast<std::uint8_t>(b ^ 0x20) : b);
      escape = false;
    }
  }
  // A frame still without its EOF goes with the record, so take frames between complete
  // transmissions.
  bytes.clear();
  byte_speeds.clear();
  times.clear();
  return frames;
}

std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& body, int bofs) {
  std::vector<std::uint8_t> frame = body;
  const std::uint16_t fcs =
      static_cast<std::uint16_t>(~fcs16(FCS_INIT, frame.data(), static_cast<std::uint16_t>(frame.size())));
  frame.push_back(static_cast<std::uint8_t>(fcs & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(fcs >> 8));
  std::vector<std::uint8_t> out(static_cast<std::size_t>(bofs), 0xC0);
  for (std::uint8_t b : frame) {
    if (b == 0xC0 || b == 0xC1 || b == 0x7D) {
      out.push_back(0x7D);
      out.push_back(static_cast<std::uint8_t>(b ^ 0x20));
    } else {
      out.push_back(b);
    }
  }
  out.push_back(0xC1);
  return out;
}

void open_port(pc::Machine& machine, Recorder& recorder) {
  // A fresh start: the serial vector back to the BIOS's handler.
  pc::setvect(0x0B, pc::default_interrupt_handler);
  reset_app_state();
  app.lead_bofs = 11;
  app.connection_address = 0x1C;
  app.send_as = SEND_AS_GROUP_GRAPHIC;
  app.mcc = 466;
  app.mnc = 99;
  app.com_index = 1;
  app.color_off = 10;
  app.bios_port_table = 0x00400000;
  pc::bios_set_mode(0x13);
  machine.attach_serial(1, &recorder);
  uart_open(DIVISOR_9600);
  recorder.bytes.clear();
  recorder.byte_speeds.clear();
  recorder.line_speeds = pc::kAllSpeeds;
  recorder.times.clear();
}

}  // namespace wire
