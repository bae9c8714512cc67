#pragma once
// The simulated phone: a Nokia 6110, 6150, 8810, 8210 or 8850 on the IR
// medium, a real IrLAP/IrLMP/IAS peer for the frames these phones use.
//
// It is an IrLAP station with its own speed (9600 bit/s at rest, the
// negotiated speed while connected). As the discovered station (secondary)
// it answers discovery in its slot, accepts SNRM, answers polls, runs an IAS
// server and a data service that stores a group graphic or operator logo.
// As the discovering station (primary) it discovers, connects, asks the
// peer's IAS server, connects to the data service and sends its message in
// segments, polling until the peer asks it to disconnect; it can also send
// a name card as connectionless UI frames. Every frame it hears is checked;
// what is wrong goes into the log as a line that begins with "ERROR".
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "line/ir_medium.h"
#include "line/phone/phone_frames.h"
#include "line/phone/phone_lmp.h"
#include "line/phone/phone_message.h"
#include "line/phone/phone_options.h"
#include "line/phone_control.h"
#include "pc/machine.h"

namespace line {

struct PhoneModel {
  std::string name;              // "6110"
  std::string nickname;          // "Nokia 6110", sent in discovery
  phone::DeviceAddress address;  // 32-bit IrLAP device address
  std::uint8_t data_lsap;        // LSAP of the picture service (IAS class "IrLPT")
  phone::LogoLayout logo_layout; // how it reads operator logos
};

// The models: 6110 and 6150 serve LSAP 2 and read logos in layout A; 8810
// serves LSAP 6, layout A; 8210 and 8850 serve LSAP 6, layout B.
std::optional<PhoneModel> phone_model(const std::string& name);

struct PhoneTiming {
  // Shortest pause between the last byte heard and the phone's next frame.
  // While connected the phone waits at least the peer's negotiated minimum
  // turnaround time as well (5 ms for the PC program), which also covers the
  // PC's speed change after the UA.
  pc::Nanos turnaround = 1 * pc::kMillisecond;
  // A discovery slot, from the end of the phone's XID frame: room for a
  // 41-byte answer at 9600 bit/s (43 ms) that starts in the slot. An answer
  // still arriving when the slot ends is waited for.
  pc::Nanos slot_time = 50 * pc::kMillisecond;
  // IrLAP F-timer: how long the primary waits for the answer to a poll.
  pc::Nanos final_timeout = 500 * pc::kMillisecond;
  // Polls without an answer, or retransmissions of one frame, before the
  // link counts as lost: the 3-second link disconnect time the phone
  // offers, in F-timer periods.
  int retries = 6;
  // SNRMs without a UA before the phone gives up: 8 s, longer than a peer
  // that took one of them but whose UA was lost needs to notice, at its new
  // speed, that the connection never came, and listen at 9600 bit/s again
  // (the PC program's link time-out of 5 s and its 500 ms pause).
  int connect_retries = 16;
  // Discovery rounds before the phone reports that nobody answered, and
  // the pause between them.
  int discovery_attempts = 3;
  pc::Nanos discovery_pause = 200 * pc::kMillisecond;
  // After its message is delivered the phone keeps polling for the peer to
  // end the connection (RD); after this many polls it disconnects itself.
  int linger_polls = 32;
};

enum class PhoneState {
  Idle,        // at 9600 bit/s, reception on, nothing under way
  Discovering, // sending discovery slots (primary)
  Connecting,  // SNRM sent, waiting for the UA
  Primary,     // connected, the phone polls
  Closing,     // DISC sent, waiting for the UA
  SendingUi,   // sending a name card in UI frames
  Discovered,  // answered (or will answer) a discovery, waiting for SNRM
  Secondary,   // connected, the peer polls
};

enum class SendOutcome { None, InProgress, Delivered, NoPeer, Refused, LinkLost };

class SimPhone final : public PhoneControl, public IrEndpoint {
 public:
  SimPhone(pc::Machine& machine, IrMedium& medium, PhoneModel model, PhoneTiming timing = {});
  ~SimPhone() override;
  SimPhone(const SimPhone&) = delete;
  SimPhone& operator=(const SimPhone&) = delete;

  // ---- PhoneControl ----
  std::string model() const override { return model_.name; }
  void reception(bool on) override;
  void send_group_graphic(const std::array<std::uint8_t, 126>& rows) override;
  void send_name_card(const std::string& text) override;
  void send_name_card_ui(const std::string& text) override;
  void send_calendar(const std::string& text) override;
  void send_print(const std::string& text) override;
  std::optional<PhonePicture> last_picture() const override { return last_picture_; }
  // The log keeps the latest 20000 lines or so, sent_frames() as many frames.
  std::vector<std::string> log() const override { return log_; }
  std::vector<std::string> errors() const override;
  bool configure(const std::string& options, std::string& error) override;
  // The options replace those given before; the defaults are the phone's
  // usual ways. A given bit-error rate goes to the phone's medium.
  void configure(const PhoneOptions& options);
  const PhoneOptions& options() const { return options_; }

  // ---- IrEndpoint ----
  void ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) override;

  // ---- faults (kept until changed) ----
  // After sending `frames` frames in an exchange the phone transmits nothing
  // more in it (its timers still run, so it gives up like a phone whose
  // transmitter failed). Negative: never.
  void fall_silent_after(int frames) { silent_after_ = frames; }
  // Frame number `n` (1-based) of every exchange leaves with one bit of its
  // FCS flipped. May be called for several numbers.
  void corrupt_frame(int n) { corrupt_.push_back(n); }
  // The slot the phone answers a discovery in (default 2). A slot beyond
  // those the discoverer offers means the phone never answers.
  void set_answer_slot(int slot) { answer_slot_ = slot; }
  // Slots of the phone's own discovery: 1, 6 (default), 8 or 16.
  void set_discovery_slots(int count) { discovery_slots_ = count; }
  // The phone's own discovery leaves out this slot's frame (-1: none).
  void skip_discovery_slot(int slot) { skipped_slot_ = slot; }
  void clear_faults();

  // ---- choices ----
  // Name cards and calendar notes in the smart message envelope (default)
  // or as the bare user data header and text.
  void set_text_envelope(bool on) { text_envelope_ = on; }
  // Connection address of the phone's next SNRM (even, not 0x00 or 0xFE);
  // by default the phone draws one.
  void set_connection_address(std::uint8_t address) { fixed_connection_ = address; }
  PhoneTiming& timing() { return timing_; }
  // Every log line as it is written, besides the log kept (a station in a
  // process of its own shows them as they come).
  void set_log_sink(std::function<void(const std::string&)> sink) { log_sink_ = std::move(sink); }

  // ---- what the phone is doing and has done ----
  PhoneState state() const { return state_; }
  bool idle() const { return state_ == PhoneState::Idle && jobs_.empty() && !tx_active_ && !pending_; }
  std::uint32_t speed() const { return speed_; }
  bool reception_on() const { return reception_; }
  const PhoneModel& info() const { return model_; }
  int exchanges() const { return exchange_; }
  SendOutcome last_send() const { return last_send_; }
  std::uint8_t connection_address() const { return connection_; }
  std::optional<phone::LinkSettings> link() const { return link_; }
  std::string peer_nickname() const { return peer_nickname_; }

  struct SentFrame {
    pc::Nanos start = 0, end = 0;  // first byte begins, last byte ends
    std::uint32_t bits_per_second = 0;
    int exchange = 0;
    Bytes body;             // address byte onward, without FCS
    bool corrupted = false;
  };
  const std::vector<SentFrame>& sent_frames() const { return sent_; }
  // Whole messages the phone's data service received, in order.
  const std::vector<Bytes>& messages() const { return messages_; }

 private:
  enum class Client { IasConnect, IasQuery, DataConnect, Data, Done };
  struct Job {
    bool ui = false;
    Bytes content;
    std::string what;
  };
  struct Pending {
    Bytes body;
    int bofs = 1;
    std::function<void()> after;
    bool damaged = false;  // leaves with a broken FCS
  };
  struct LmpLink {
    bool open = false;
    std::uint8_t peer_lsap = 0;
  };

  // sim_phone.cpp: radio, timers, log, jobs
  pc::Nanos now() const { return machine_.clock.now(); }
  void add_line(std::string line);
  void note(const std::string& text);
  void error(const std::string& text);
  void event(const std::string& text);
  void schedule(pc::Nanos when, std::function<void()> fn);
  void set_timer(pc::Nanos delay, std::function<void()> fn);
  void cancel_timer() { ++timer_generation_; }
  pc::Nanos quiet_gap() const;
  pc::Nanos turnaround() const;
  // Sends a frame as soon as the medium is quiet and the turnaround has
  // passed; `after` runs when its last byte has left (or would have).
  void send(Bytes body, int bofs, std::function<void()> after = {}, bool damaged = false);
  void try_transmit();
  void transmit_next_byte();
  void on_frame(const Bytes& body);
  void begin_exchange(const std::string& what);
  void end_exchange(const std::string& how);
  void start_next_job();
  void queue_job(Job job);
  int unconnected_bofs() const { return 11; }
  int connected_bofs() const { return link_ ? 1 + link_->extra_bofs : 1; }
  phone::LinkParams own_params() const;
  // Polls without an answer (or sendings of one frame) before the link
  // counts as lost: the link disconnect time in F-timer periods.
  int link_retries() const;
  // lose-ua: true (and one fewer left) when this UA to an SNRM is damaged.
  bool take_ua_loss();
  std::uint32_t next_draw();
  // A byte heard at the phone's own speed: the frame it begins may be lost
  // (media busy, too short a turnaround). True when the byte is to be heard.
  bool frame_heard(std::uint8_t byte, std::uint32_t bits_per_second);
  std::uint8_t draw_connection_address();
  void check_connection_address(std::uint8_t address);
  bool check_params(std::span<const std::uint8_t> params, phone::LinkParams& parsed);

  // shared connected-mode pieces (sim_phone.cpp)
  void reset_link_state();
  void go_unconnected();
  // N(r) of a received frame: true when our outstanding frame is now acked.
  void take_nr(int nr, bool& must_retransmit);
  // An I-frame's N(s) against V(r): true (and V(r) advanced) for the next one;
  // a repeat of the last one is noted, anything else is an error.
  bool in_sequence(int ns);
  Bytes next_link_frame(bool command);  // outstanding, queued, or RR
  std::uint8_t command_address() const { return static_cast<std::uint8_t>(connection_ | phone::kCommandBit); }
  std::uint8_t response_address() const { return static_cast<std::uint8_t>(connection_ & 0xFE); }

  // sim_phone_primary.cpp
  void start_discovery();
  void send_discovery_slot(int slot);
  void end_slot(int slot);
  void discovery_done();
  void primary_on_frame(const Bytes& body);
  void on_discovery_answer(const Bytes& body);
  void on_connect_answer(const Bytes& body);
  void on_primary_response(const Bytes& body);
  void on_close_answer(const Bytes& body);
  void primary_next();
  void primary_send(Bytes body);
  void on_final_timeout();
  void send_disc();
  void client_receive(std::span<const std::uint8_t> info);
  void send_ui_segment();
  void on_ui_answer(const Bytes& body);

  // sim_phone_secondary.cpp
  void secondary_on_frame(const Bytes& body);
  void on_discovery(const Bytes& body);
  void on_snrm(const Bytes& body);
  void on_secondary_command(const Bytes& body);
  void secondary_answer();
  void arm_watchdog();
  void server_receive(std::span<const std::uint8_t> info);
  void ias_server(const phone::LmpPdu& pdu);
  void data_server(const phone::LmpPdu& pdu);

  pc::Machine& machine_;
  IrMedium& medium_;
  PhoneModel model_;
  PhoneTiming timing_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  // faults and choices
  int silent_after_ = -1;
  std::vector<int> corrupt_;
  int answer_slot_ = 2;
  int discovery_slots_ = 6;
  int skipped_slot_ = -1;
  bool text_envelope_ = true;
  std::optional<std::uint8_t> fixed_connection_;
  std::uint32_t draw_state_ = 0;
  PhoneOptions options_;
  PhoneTiming retry_timing_;  // the retries noretry took away
  std::uint8_t ias_client_lsap_ = 0x03;
  int ua_losses_left_ = 0;

  // radio
  bool reception_ = true;
  std::uint32_t speed_ = 9600;
  // A station offering 64-byte data fields never needs more than a few
  // dozen bytes, so a frame past 512 bytes and its FCS is noise.
  sir::Deframer deframer_{512 + 2};
  pc::Nanos last_heard_ = -pc::kSecond;
  std::uint32_t last_heard_bps_ = 9600;
  bool garbage_run_ = false;
  std::optional<Pending> pending_;
  std::uint64_t pending_generation_ = 0;
  bool tx_active_ = false;
  Bytes tx_wire_;
  std::size_t tx_next_ = 0;
  std::uint32_t tx_bps_ = 9600;
  pc::Nanos tx_start_ = 0;
  std::function<void()> tx_after_;
  pc::Nanos tx_end_ = -pc::kSecond;          // the phone's last frame ended
  pc::Nanos frame_end_heard_ = -pc::kSecond;  // the last frame heard ended
  bool rx_in_frame_ = false;    // a frame is coming in (its BOF was heard)
  bool lose_frame_ = false;     // ... and is lost
  bool demand_active_ = false;  // the peer has the phone's turnaround demand
  bool heard_final_ = false;    // the final frame of the discovery answered
  pc::Nanos answered_at_ = 0;
  std::uint64_t timer_generation_ = 0;

  // the exchange
  PhoneState state_ = PhoneState::Idle;
  int exchange_ = 0;
  int frames_in_exchange_ = 0;
  std::deque<Job> jobs_;
  std::optional<Job> job_;
  SendOutcome last_send_ = SendOutcome::None;
  std::vector<std::string> log_;
  std::function<void(const std::string&)> log_sink_;
  std::vector<SentFrame> sent_;

  // the link
  std::uint8_t connection_ = 0;
  phone::DeviceAddress peer_{};
  std::string peer_nickname_;
  std::optional<phone::LinkSettings> link_;
  int vs_ = 0, vr_ = 0;
  std::optional<Bytes> outstanding_;  // information field of the unacknowledged I-frame
  int outstanding_ns_ = 0;
  std::deque<Bytes> queue_;
  int retries_ = 0;

  // the phone's own discovery
  int discovery_attempt_ = 0;
  int slot_ = 0;
  std::optional<phone::DeviceAddress> found_;

  // being discovered
  phone::DeviceAddress discoverer_{};
  int discovery_seen_slots_ = 0;
  bool answer_queued_ = false;
  int last_slot_heard_ = -1;

  // IrLMP client (primary)
  Client client_ = Client::IasConnect;
  std::uint8_t peer_data_lsap_ = 0;
  std::deque<Bytes> segments_;
  int linger_ = 0;
  bool rd_received_ = false;
  int ui_segment_ = 0;
  int ui_answers_ = 0;
  std::vector<Bytes> ui_frames_;

  // IrLMP server (secondary)
  LmpLink ias_link_, data_link_;
  Bytes incoming_;
  std::vector<Bytes> messages_;
  std::optional<PhonePicture> last_picture_;
};

// A phone of `model` ("6110", "6150", "8810", "8210" or "8850") that joins
// `medium` and runs on `machine`'s timeline. nullptr for an unknown model.
std::unique_ptr<PhoneControl> make_sim_phone(pc::Machine& machine, IrMedium& medium,
                                             const std::string& model);

}  // namespace line
