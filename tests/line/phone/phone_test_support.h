// Test support for the simulated phone: SIR coding written independently of
// the phone's, and a reference peer that plays the PC program's side of both
// exchanges from its frame templates and scripts, on the IR medium in
// virtual time.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "line/ir_medium.h"
#include "pc/machine.h"

namespace phone_test {

using Bytes = std::vector<std::uint8_t>;
using Rows = std::array<std::uint8_t, 126>;

// FCS-16 of IrLAP, computed bit by bit; the complemented value to send.
std::uint16_t fcs_to_send(const Bytes& body);
// BOFs, escaped body and FCS, EOF.
Bytes sir(const Bytes& body, int bofs);

// Runs the machine's timeline until `done` holds or `limit` of machine time
// has passed; returns whether `done` held.
bool run_until(pc::Machine& m, const std::function<bool()>& done, pc::Nanos limit = 20 * pc::kSecond);
void run_for(pc::Machine& m, pc::Nanos duration);

// A picture with something in every row and at both edges.
Rows test_rows();

// The 164-byte message the PC program packs into its three data frames.
enum class Kind { GroupGraphic, LogoA, LogoB };
Bytes pc_message(Kind kind, const Rows& rows, int mcc, int mnc);

// The program's link time-out: 5 s, checked on the tick, then a 500 ms pause.
inline constexpr pc::Nanos kLinkTimeout = 5 * pc::kSecond + 55 * pc::kMillisecond + 500 * pc::kMillisecond;

// A station that frames and de-frames like the PC program: BOF runs before
// a frame, a BOF inside a frame kept as data, an RR after a bad FCS (left to
// the scripts below). It hears while it sends, as a UART does.
class Station : public line::IrEndpoint {
 public:
  Station(pc::Machine& machine, line::IrMedium& medium);
  ~Station() override;
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  struct Frame {
    pc::Nanos time = 0;  // received: its EOF arrived; sent: its first byte began
    std::uint32_t bits_per_second = 0;
    Bytes body;         // address byte onward, FCS removed
  };
  std::vector<Frame> received;  // every frame with a good FCS
  std::vector<Frame> sent;      // every frame sent
  int bad_fcs = 0;
  int garbage = 0;              // bytes at another speed, or while switching
  std::uint32_t speed = 9600;

  // Queues a frame after whatever is being sent, back to back.
  void send(const Bytes& body, int bofs, std::function<void()> after = {});
  // Changes speed once everything queued has left; deaf for `switching`.
  void switch_speed(std::uint32_t bits_per_second, pc::Nanos switching);
  // Frames received from now until `until` are dispatched only then (the
  // program's pauses).
  void hold(pc::Nanos duration);
  bool sending() const { return transmitting_; }

  // Applied to every body before it is framed; a test's way to make the PC
  // misbehave.
  std::function<void(Bytes&)> tamper;
  // The frame numbers (1-based, counting every frame sent) to send with a
  // broken FCS.
  std::vector<int> corrupt;
  // Main-loop latency between a frame's EOF and its dispatch.
  pc::Nanos processing = 30 * pc::kMicrosecond;

  void ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) override;

 protected:
  virtual void dispatch(const Bytes& body) = 0;
  virtual void frame_failed() = 0;
  pc::Machine& machine_;

 private:
  struct Out {
    Bytes wire;
    std::function<void()> after;
    std::uint32_t speed_change = 0;
    pc::Nanos switching = 0;
    std::size_t record = 0;  // its entry in `sent`
  };
  void start_next();
  void transmit_byte();
  void pump();
  line::IrMedium& medium_;
  std::deque<Out> queue_;
  std::size_t next_byte_ = 0;
  pc::Nanos frame_start_ = 0;
  bool transmitting_ = false;
  pc::Nanos deaf_until_ = 0;
  pc::Nanos hold_until_ = 0;
  bool pump_scheduled_ = false;
  std::deque<Bytes> inbox_;
  // de-framer
  Bytes frame_;
  int bof_count_ = 0;
  bool escape_ = false;
};

// The PC program as responder: answers discovery slot 3, SNRM with its UA,
// and after that every frame by its control byte, storing the content.
class ResponderPc : public Station {
 public:
  using Station::Station;
  std::uint8_t connection = 0x1C;
  int step = 0;
  int vs = 0, vr = 0;
  bool connected = false;
  std::uint8_t peer_lsap = 0;
  Bytes peer;  // the phone's device address from its SNRM
  Bytes content;
  bool complete = false;
  bool ui_card = false;          // completed by UI frames
  std::vector<std::uint8_t> controls;  // control bytes of the phone's frames after the UA
  std::vector<int> slots_heard;
  int completions = 0;
  int timeouts = 0;  // connections ended by the link time-out

 protected:
  void dispatch(const Bytes& body) override;
  void frame_failed() override { send_rr(); }

 private:
  int generation_ = 0;
  void send_rr();
  void send_i(Bytes frame);
  void script(const Bytes& body);
  void data_frame(const Bytes& body, bool first);
};

// The PC program as initiator: six discovery slots and the final frame back
// to back, SNRM to whoever answers, and then every frame by its control byte
// until it disconnects.
class InitiatorPc : public Station {
 public:
  using Station::Station;
  void start(Kind kind, const Rows& rows, int mcc, int mnc);
  std::uint8_t connection = 0x5A;
  // -1: from the phone's nickname as the program does; else forced.
  int forced_class = -1;
  int phone_class = 0;
  int step = 0;
  int vs = 0, vr = 0;
  bool connected = false;
  bool done = false;  // the short UA came, or the link time-out ended the exchange
  bool timed_out = false;
  std::vector<std::uint8_t> controls;  // control bytes of the phone's frames after the UA
  Bytes xid_answer;   // the phone's discovery answer
  Bytes connect_ua;   // its UA to the SNRM
  // Slot frames wait their slot time like a real discoverer, instead of
  // going out back to back.
  pc::Nanos slot_wait = 0;

 protected:
  void dispatch(const Bytes& body) override;
  void frame_failed() override { send_rr(); }

 private:
  void send_rr();
  void send_i(Bytes frame);
  void script(const Bytes& body);
  void restart_timeout();
  int generation_ = 0;
  Bytes message_;
  Kind kind_ = Kind::GroupGraphic;
  Rows rows_{};
  int mcc_ = 0, mnc_ = 0;
};

// Joins two media and carries every byte from one to the other, flipping
// each bit with probability `bit_error_rate` (a fixed seed, so every run is
// the same).
class NoisyLink {
 public:
  NoisyLink(line::IrMedium& a, line::IrMedium& b, double bit_error_rate, unsigned seed);
  ~NoisyLink();
  NoisyLink(const NoisyLink&) = delete;
  NoisyLink& operator=(const NoisyLink&) = delete;
  int flipped = 0;

 private:
  class Side : public line::IrEndpoint {
   public:
    Side(NoisyLink& link, line::IrMedium& to) : link_(link), to_(to) {}
    void ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) override;
    NoisyLink& link_;
    line::IrMedium& to_;  // where the byte goes on, sent as `twin`, which listens there
    Side* twin = nullptr;
  };
  std::uint8_t noise(std::uint8_t byte);
  line::IrMedium& a_;
  line::IrMedium& b_;
  Side on_a_, on_b_;
  double rate_;
  std::uint64_t state_;
};

}  // namespace phone_test
