// Parsing of the simulated phone's options (see phone_options.h).
#include "line/phone/phone_options.h"

#include <charconv>
#include <cstdlib>
#include <string>

namespace line {

namespace {

// Reads the option text item by item from left to right into a PhoneOptions, where a later item
// overrides an earlier one that sets the same field. The number helpers take a value only if the
// whole text was used up and it lies in range, so 5x is turned down. The two bit functions also
// serve as checks, since they give 0 for a speed or time that can't be offered. The first bad item
// ends the parsing with an error and no options at all.
bool parse_int(std::string_view text, long long lo, long long hi, long long& out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && out >= lo && out <= hi;
}

bool parse_rate(std::string_view text, double& out) {
  if (text.empty() || text.size() > 32) return false;
  // strtod needs a terminating null, which a string_view into a longer list doesn't have.
  const std::string copy(text);
  char* end = nullptr;
  out = std::strtod(copy.c_str(), &end);
  // A NaN fails both comparisons and is refused too.
  return end == copy.c_str() + copy.size() && out >= 0.0 && out <= 1.0;
}

}  // namespace

std::uint16_t phone_speed_bit(long long bits_per_second) {
  switch (bits_per_second) {
    case 9600: return 0x02;
    case 19200: return 0x04;
    case 38400: return 0x08;
    case 57600: return 0x10;
    case 115200: return 0x20;
    default: return 0;
  }
}

std::uint8_t phone_disconnect_bits(int seconds) {
  static constexpr int kSeconds[] = {3, 8, 12, 16, 20, 25, 30, 40};
  std::uint8_t bits = 0;
  bool listed = false;
  for (int i = 0; i < 8; ++i) {
    // The bits add up over all shorter times: 12 gives those of 3, 8 and 12, which is 0x07.
    if (kSeconds[i] <= seconds) bits = static_cast<std::uint8_t>(bits | (1u << i));
    listed = listed || kSeconds[i] == seconds;
  }
  // 10 would have gathered the bits of 3 and 8, but it isn't in the table and gives 0.
  return listed ? bits : 0;
}

std::optional<PhoneOptions> parse_phone_options(std::string_view text, std::string& error) {
  PhoneOptions o;
  bool in_speeds = false;  // the bare numbers after speeds= are more speeds
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // A comma at the very end leaves nothing to read and is accepted; an empty item before another
    // comma is an unknown option.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    const std::size_t eq = item.find('=');
    const std::string_view key = item.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
    // Tells `busy` from `busy=`, which both have an empty value; the second is refused.
    const bool has_value = eq != std::string_view::npos;
    long long n = 0;
    // Must be worked out before in_speeds is cleared. Only numbers directly after a speed continue
    // the list, so in speeds=9600,busy,19200 the last item is an error.
    const bool more_speeds = in_speeds && !has_value && !key.empty() && key[0] >= '0' && key[0] <= '9';
    in_speeds = false;
    if (key == "speeds" || more_speeds) {
      const std::string_view speed = more_speeds ? key : value;
      const std::uint16_t bit = parse_int(speed, 0, 115200, n) ? phone_speed_bit(n) : 0;
      if (bit == 0) {
        error = "speeds= lists 9600, 19200, 38400, 57600 or 115200, e.g. speeds=9600,19200 (not \"" +
                std::string(speed) + "\")";
        return std::nullopt;
      }
      // A new speeds= starts the list afresh, while bare numbers add to it: speeds=9600,19200
      // gives 0x02 | 0x04 = 0x06.
      if (!more_speeds) o.speeds = 0;
      o.speeds = static_cast<std::uint16_t>(o.speeds | bit);
      in_speeds = true;
    } else if (key == "lose-ua" && parse_int(value, 0, 1000, n)) {
      o.lose_ua = static_cast<int>(n);
    } else if (key == "disconnect" && parse_int(value, 3, 40, n) && phone_disconnect_bits(static_cast<int>(n)) != 0) {
      o.disconnect_s = static_cast<int>(n);
    } else if (key == "slot" && value == "random") {
      o.random_slot = true;
      // A fixed and a random slot exclude each other, so whichever comes last clears the other.
      o.slot.reset();
    } else if (key == "slot" && parse_int(value, 0, 5, n)) {
      o.slot = static_cast<int>(n);
      o.random_slot = false;
    } else if (key == "busy" && !has_value) {
      o.busy = true;
    } else if (key == "turnaround" && parse_int(value, 1, 10, n) && (n == 1 || n == 5 || n == 10)) {
      o.turnaround_ms = static_cast<int>(n);
    } else if (key == "lsap" && !has_value) {
      o.free_lsap = true;
    } else if (key == "client" && !has_value) {
      o.free_client = true;
    } else if (key == "strict" && !has_value) {
      // Later items can still change single parts: strict,slot=2 keeps the rest but answers in
      // slot 2.
      o.random_slot = true;
      o.slot.reset();
      o.busy = true;
      o.turnaround_ms = 5;
      o.free_lsap = true;
      o.free_client = true;
    } else if (key == "noretry" && !has_value) {
      o.noretry = true;
    } else if (key == "slots" && parse_int(value, 1, 16, n) && (n == 1 || n == 6 || n == 8 || n == 16)) {
      o.discovery_slots = static_cast<int>(n);
    } else if (key == "ber") {
      double rate = 0;
      if (!parse_rate(value, rate)) {
        error = "ber= needs a rate from 0 to 1, e.g. ber=1e-4";
        return std::nullopt;
      }
      o.ber = rate;
    } else if (key == "seed" && parse_int(value, 0, 0xFFFFFFFFLL, n)) {
      o.seed = static_cast<std::uint32_t>(n);
    } else {
      // Known keys with a bad value also end up here, such as slot=6 or turnaround=2, because the
      // range test is part of their conditions.
      error = "unknown phone option \"" + std::string(item) +
              "\" (slot=0..5, slot=random, busy, turnaround=1|5|10, lsap, client, strict, noretry, slots=1|6|8|16, "
              "ber=RATE, seed=N, speeds=9600[,19200,...], lose-ua=N, disconnect=3|8|12|16|20|25|30|40)";
      return std::nullopt;
    }
  }
  // Checked after the loop because 9600 may stand anywhere in the list. 0 means that no speeds
  // were given and passes.
  if (o.speeds != 0 && (o.speeds & phone_speed_bit(9600)) == 0) {
    error = "speeds= must list 9600, which every IrDA station has";
    return std::nullopt;
  }
  return o;
}

}  // namespace line
