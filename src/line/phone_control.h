#pragma once
// What the host (scenario runner, window) can tell the simulated phone.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace line {

// A picture the phone has received: the 126 bytes in row form (index y * 9 +
// c, bit 7 the leftmost pixel), and for an operator logo its network code.
struct PhonePicture {
  std::array<std::uint8_t, 126> rows{};
  bool operator_logo = false;
  int mcc = 0, mnc = 0;
};

class PhoneControl {
 public:
  virtual ~PhoneControl() = default;
  virtual std::string model() const = 0;
  // Infrared reception on (the phone waits to be sent to) or off.
  virtual void reception(bool on) = 0;
  // The phone beams something to the PC now.
  virtual void send_group_graphic(const std::array<std::uint8_t, 126>& rows) = 0;
  virtual void send_name_card(const std::string& text) = 0;
  virtual void send_name_card_ui(const std::string& text) = 0;  // by UI frames
  virtual void send_calendar(const std::string& text) = 0;
  virtual void send_print(const std::string& text) = 0;
  // The last picture the phone received, if any.
  virtual std::optional<PhonePicture> last_picture() const = 0;
  // What the phone saw, one line each; protocol errors begin with "ERROR".
  virtual std::vector<std::string> log() const = 0;
  virtual std::vector<std::string> errors() const = 0;
  // The ways of a standard station the phone is to follow from now on, as
  // in `phone:MODEL,OPTIONS` (line/phone_options.h). False, with the reason,
  // for options it does not know.
  virtual bool configure(const std::string& options, std::string& error) {
    error = "this phone takes no options (\"" + options + "\")";
    return false;
  }
};

}  // namespace line
