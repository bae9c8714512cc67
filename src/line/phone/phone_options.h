#pragma once
// What the simulated phone can be told to do the way a standard IrDA station
// may, as the text after the model in `phone:MODEL,OPTIONS` and in the
// scenario command `phone options OPTIONS`: a comma-separated list of
//
//   slot=N        answer a discovery in slot N (0..5); slot=random: a slot
//                 drawn anew for every discovery
//   busy          half-duplex without carrier sense: the phone sends when
//                 its turn comes, and a frame that arrives while it is still
//                 sending is lost; after its discovery answer it takes no
//                 SNRM before it has heard the final discovery frame
//   turnaround=MS asks for a minimum turnaround of MS ms (1, 5 or 10) in its
//                 SNRM and UA; a frame that begins sooner after the end of
//                 the phone's own frame is lost
//   lsap          serves its data on a free LSAP of 0x10 and up, which its
//                 IAS server names
//   client        as sender, its IAS client uses a free LSAP, and it closes
//                 the IAS connection before it opens the data connection
//   strict        all five of slot=random, busy, turnaround=5, lsap, client
//   speeds=9600[,19200,...]
//                 the speeds it offers in its SNRM and UA (9600 among them;
//                 19200, 38400, 57600, 115200); the numbers after speeds=
//                 are items of their own in the list
//   lose-ua=N     the first N UAs that answer an SNRM are damaged on their
//                 way: those the phone sends (the PC's SNRM is taken, the
//                 phone is connected, but the PC never hears the UA) and
//                 those it hears (its own SNRM goes unanswered as far as it
//                 knows)
//   disconnect=S  the link disconnect time it offers: 3, 8, 12, 16, 20, 25,
//                 30 or 40 s (with the shorter times, as stations send it)
//   noretry       an IrLAP station that gives up where it would try again:
//                 no second discovery, no SNRM, poll or frame sent again, so
//                 any frame of the peer that is lost or late ends the exchange
//   slots=N       its own discovery offers N slots (1, 6, 8 or 16; 6 by default)
//   ber=RATE      bit-error rate of the infrared medium (0 to 1)
//   seed=N        seed of the phone's draws (slots, LSAPs) and of the noise
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace line {

struct PhoneOptions {
  std::optional<int> slot;     // fixed answer slot
  bool random_slot = false;
  bool busy = false;
  int turnaround_ms = 0;       // 0: the phone's usual 0.1 ms
  bool free_lsap = false;
  bool free_client = false;
  bool noretry = false;
  std::optional<int> discovery_slots;
  std::optional<double> ber;
  std::optional<std::uint32_t> seed;
  std::uint16_t speeds = 0;    // baud-rate bits offered; 0: 9600 to 115200
  int lose_ua = 0;
  int disconnect_s = 0;        // 0: the phone's usual 3 s
};

// The IrLAP baud-rate bit of a speed the phone may offer (0 for none), and
// the link disconnect times with their bits.
std::uint16_t phone_speed_bit(long long bits_per_second);
std::uint8_t phone_disconnect_bits(int seconds);

// Parses OPTIONS; on failure returns nothing and says why in `error`.
std::optional<PhoneOptions> parse_phone_options(std::string_view text, std::string& error);

}  // namespace line
