// The simulated phone's radio, timers, log and jobs, and the link state both
// of its roles share.
#include "line/phone/sim_phone.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace line {

namespace {

// The canonical parameter set of the PC program's SNRM and UA (its baud rate
// cut to the speeds of the PC's line).
constexpr std::array<std::uint8_t, 21> kExpectedParams{0x01, 0x01, 0x3E, 0x82, 0x01, 0x07, 0x83,
                                                       0x01, 0x01, 0x84, 0x01, 0x01, 0x85, 0x01,
                                                       0xFC, 0x86, 0x01, 0x03, 0x08, 0x01, 0xFF};

const std::array<PhoneModel, 5>& models() {
  static const std::array<PhoneModel, 5> table{{
      {"6110", "Nokia 6110", {0x2B, 0x61, 0x10, 0x1A}, 0x02, phone::LogoLayout::A},
      {"6150", "Nokia 6150", {0x2B, 0x61, 0x50, 0x2B}, 0x02, phone::LogoLayout::A},
      {"8810", "Nokia 8810", {0x2B, 0x88, 0x10, 0x3C}, 0x06, phone::LogoLayout::A},
      {"8210", "Nokia 8210", {0x2B, 0x82, 0x10, 0x4D}, 0x06, phone::LogoLayout::B},
      {"8850", "Nokia 8850", {0x2B, 0x88, 0x50, 0x5E}, 0x06, phone::LogoLayout::B},
  }};
  return table;
}

std::string time_text(pc::Nanos t) {
  char text[32];
  std::snprintf(text, sizeof text, "@%.3f ms", static_cast<double>(t) / 1e6);
  return text;
}

}  // namespace

std::optional<PhoneModel> phone_model(const std::string& name) {
  for (const PhoneModel& m : models()) {
    if (m.name == name) return m;
  }
  return std::nullopt;
}

std::unique_ptr<PhoneControl> make_sim_phone(pc::Machine& machine, IrMedium& medium, const std::string& model) {
  const auto m = phone_model(model);
  if (!m) return nullptr;
  return std::make_unique<SimPhone>(machine, medium, *m);
}

SimPhone::SimPhone(pc::Machine& machine, IrMedium& medium, PhoneModel model, PhoneTiming timing)
    : machine_(machine), medium_(medium), model_(std::move(model)), timing_(timing) {
  for (std::uint8_t b : model_.address) draw_state_ = draw_state_ * 31 + b;
  medium_.join(this);
  event(model_.nickname + " ready at 9600 bit/s, reception on");
}

SimPhone::~SimPhone() {
  *alive_ = false;
  medium_.leave(this);
}

// ---- log ------------------------------------------------------------------------

namespace {

// A phone left on for a long session keeps the most recent lines and frames.
template <class T>
void keep_recent(std::vector<T>& list, T item) {
  constexpr std::size_t kLimit = 20000, kDrop = 2000;
  if (list.size() >= kLimit) list.erase(list.begin(), list.begin() + kDrop);
  list.push_back(std::move(item));
}

}  // namespace

void SimPhone::add_line(std::string line) {
  if (log_sink_) log_sink_(line);
  keep_recent(log_, std::move(line));
}
void SimPhone::note(const std::string& text) { add_line("NOTE " + time_text(now()) + " " + text); }
void SimPhone::error(const std::string& text) { add_line("ERROR " + time_text(now()) + " " + text); }
void SimPhone::event(const std::string& text) { add_line("event " + time_text(now()) + " " + text); }

std::vector<std::string> SimPhone::errors() const {
  std::vector<std::string> out;
  for (const std::string& line : log_) {
    if (line.rfind("ERROR", 0) == 0) out.push_back(line);
  }
  return out;
}

// ---- timers -------------------------------------------------------------------

void SimPhone::schedule(pc::Nanos when, std::function<void()> fn) {
  machine_.scheduler.at(when, [alive = alive_, fn = std::move(fn)] {
    if (*alive) fn();
  });
}

void SimPhone::set_timer(pc::Nanos delay, std::function<void()> fn) {
  const std::uint64_t generation = ++timer_generation_;
  schedule(now() + delay, [this, generation, fn = std::move(fn)] {
    if (generation == timer_generation_) fn();
  });
}

// ---- the transmitter ----------------------------------------------------------

pc::Nanos SimPhone::turnaround() const {
  const bool connected = link_ && (state_ == PhoneState::Primary || state_ == PhoneState::Secondary ||
                                   state_ == PhoneState::Closing);
  return connected ? std::max(timing_.turnaround, link_->min_turnaround) : timing_.turnaround;
}

// The medium counts as busy until nothing has been heard for a byte and a
// half at the speed last heard (a sender that sends back to back never
// leaves a longer gap), and never less than the turnaround.
pc::Nanos SimPhone::quiet_gap() const {
  return std::max(turnaround(), IrMedium::byte_time(last_heard_bps_) * 3 / 2);
}

void SimPhone::send(Bytes body, int bofs, std::function<void()> after, bool damaged) {
  if (pending_) event("frame replaced before it was sent: " + phone::describe(pending_->body));
  pending_ = Pending{std::move(body), bofs, std::move(after), damaged};
  ++pending_generation_;
  try_transmit();
}

void SimPhone::try_transmit() {
  if (!pending_ || tx_active_) return;
  // Without carrier sense the phone sends once its turnaround after the
  // last frame it heard has passed, whatever is on the medium.
  const pc::Nanos earliest =
      options_.busy ? std::max(frame_end_heard_, tx_end_) + turnaround() : last_heard_ + quiet_gap();
  if (now() < earliest) {
    const std::uint64_t generation = pending_generation_;
    schedule(earliest, [this, generation] {
      if (generation == pending_generation_) try_transmit();
    });
    return;
  }
  Pending p = std::move(*pending_);
  pending_.reset();
  ++pending_generation_;
  ++frames_in_exchange_;
  const bool corrupt =
      p.damaged || std::find(corrupt_.begin(), corrupt_.end(), frames_in_exchange_) != corrupt_.end();
  Bytes wire = sir::wrap_frame(p.body, p.bofs, corrupt);
  const pc::Nanos byte_time = IrMedium::byte_time(speed_);
  const pc::Nanos duration = static_cast<pc::Nanos>(wire.size()) * byte_time;
  if (silent_after_ >= 0 && frames_in_exchange_ > silent_after_) {
    event("silent: " + phone::describe(p.body) + " not sent");
    if (p.after) schedule(now() + duration, std::move(p.after));
    return;
  }
  add_line("tx " + time_text(now()) + " " + std::to_string(speed_) + " " + phone::describe(p.body) +
                 (corrupt ? " [FCS corrupted]" : ""));
  keep_recent(sent_, SentFrame{now(), now() + duration, speed_, exchange_, p.body, corrupt});
  tx_wire_ = std::move(wire);
  tx_next_ = 0;
  tx_bps_ = speed_;
  tx_start_ = now();
  tx_after_ = std::move(p.after);
  tx_active_ = true;
  schedule(tx_start_ + byte_time, [this] { transmit_next_byte(); });
}

void SimPhone::transmit_next_byte() {
  const std::uint8_t b = tx_wire_[tx_next_++];
  medium_.transmit(this, b, tx_bps_);
  if (tx_next_ < tx_wire_.size()) {
    const pc::Nanos byte_time = IrMedium::byte_time(tx_bps_);
    schedule(tx_start_ + static_cast<pc::Nanos>(tx_next_ + 1) * byte_time, [this] { transmit_next_byte(); });
    return;
  }
  tx_active_ = false;
  tx_end_ = now();
  std::function<void()> after = std::move(tx_after_);
  tx_after_ = nullptr;
  if (after) after();
  try_transmit();
}

// ---- the receiver -------------------------------------------------------------

void SimPhone::reception(bool on) {
  if (on == reception_) return;
  reception_ = on;
  if (!on) deframer_.garbled();
  event(on ? "infrared reception on" : "infrared reception off");
}

bool SimPhone::frame_heard(std::uint8_t byte, std::uint32_t bits_per_second) {
  constexpr std::uint8_t kBof = 0xC0, kEof = 0xC1;
  if (tx_active_) {
    // A SIR receiver is blind while its own LED sends. A station without
    // carrier sense loses the whole frame whose bytes it missed.
    if (options_.busy) {
      if (byte == kEof) {
        lose_frame_ = false;
        rx_in_frame_ = false;
      } else if (!lose_frame_) {
        lose_frame_ = true;
        rx_in_frame_ = true;
        error("a frame arrived while the phone was still sending: lost (media busy)");
      }
    }
    return false;
  }
  if (byte == kBof && !rx_in_frame_) {
    rx_in_frame_ = true;
    const pc::Nanos begin = now() - IrMedium::byte_time(bits_per_second);
    const pc::Nanos demand = static_cast<pc::Nanos>(options_.turnaround_ms) * pc::kMillisecond;
    if (demand_active_ && begin < tx_end_ + demand) {
      lose_frame_ = true;
      error("a frame began " + std::to_string((begin - tx_end_) / pc::kMicrosecond) +
            " us after the phone's own frame; it asked for " + std::to_string(options_.turnaround_ms) +
            " ms: lost");
    }
  }
  if (byte == kEof) {
    rx_in_frame_ = false;
    frame_end_heard_ = now();
    if (lose_frame_) {
      lose_frame_ = false;
      deframer_.garbled();
      return false;
    }
  }
  return !lose_frame_;
}

void SimPhone::ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) {
  if (!reception_) return;
  if (bits_per_second == speed_ && !frame_heard(byte, bits_per_second)) return;
  if (tx_active_) return;  // a SIR receiver is blind while its own LED sends
  last_heard_ = now();
  last_heard_bps_ = bits_per_second;
  if (bits_per_second != speed_) {
    const bool lost = deframer_.garbled();
    if (!garbage_run_) {
      note("light at " + std::to_string(bits_per_second) + " bit/s while listening at " + std::to_string(speed_) +
           " bit/s" + (lost ? ": the frame being received is lost" : ""));
    }
    garbage_run_ = true;
    return;
  }
  garbage_run_ = false;
  switch (deframer_.feed(byte)) {
    case sir::Deframer::Event::None: break;
    case sir::Deframer::Event::Frame: {
      const auto body = deframer_.frame().body();
      on_frame(Bytes(body.begin(), body.end()));
      break;
    }
    case sir::Deframer::Event::BadFcs: error("frame with a bad FCS dropped"); break;
    case sir::Deframer::Event::Aborted: error("frame broken off (BOF inside it, or an abort sequence)"); break;
    case sir::Deframer::Event::TooLong: error("frame longer than 512 bytes dropped"); break;
  }
}

void SimPhone::on_frame(const Bytes& body) {
  add_line("rx " + time_text(now()) + " " + std::to_string(speed_) + " " + phone::describe(body));
  switch (state_) {
    case PhoneState::Discovering:
    case PhoneState::Connecting:
    case PhoneState::Primary:
    case PhoneState::Closing:
    case PhoneState::SendingUi:
      primary_on_frame(body);
      break;
    case PhoneState::Idle:
    case PhoneState::Discovered:
    case PhoneState::Secondary:
      secondary_on_frame(body);
      break;
  }
}

// ---- exchanges and jobs -------------------------------------------------------

void SimPhone::begin_exchange(const std::string& what) {
  ++exchange_;
  frames_in_exchange_ = 0;
  event("exchange " + std::to_string(exchange_) + ": " + what);
}

void SimPhone::end_exchange(const std::string& how) {
  event("exchange " + std::to_string(exchange_) + " ended: " + how);
  cancel_timer();
  if (pending_) {
    pending_.reset();
    ++pending_generation_;
  }
  go_unconnected();
  state_ = PhoneState::Idle;
  job_.reset();
  if (!jobs_.empty()) schedule(now() + timing_.discovery_pause, [this] { start_next_job(); });
}

void SimPhone::queue_job(Job job) {
  jobs_.push_back(std::move(job));
  if (state_ == PhoneState::Idle && !job_) start_next_job();
}

void SimPhone::start_next_job() {
  if (state_ != PhoneState::Idle || job_ || jobs_.empty()) return;
  job_ = std::move(jobs_.front());
  jobs_.pop_front();
  last_send_ = SendOutcome::InProgress;
  begin_exchange(job_->what);
  if (job_->ui) {
    ui_frames_.clear();
    ui_segment_ = 0;
    ui_answers_ = 0;
    // The card goes out as a connectionless IrLMP datagram in UI frames at
    // 9600 bit/s, each a broadcast command with the P bit that the receiver
    // answers before the next goes out:
    //   0 FF, 1 13 (UI, P), 2 70 70 (connectionless LSAPs), 4 01 (protocol),
    //   5 segment flags: 10 first, 00 middle, 40 last;
    // the first frame goes on with
    //   6 datagram number, 7-8 length of the card (big-endian), 9 E2 (the
    //   card's port), 10 number of segments, 11 length n of the name that
    //   follows ("card", 4), 12.. the name, then up to 50 bytes of the card;
    // the others carry up to 60 bytes of it from offset 6. A card always
    // takes at least two frames: the last one carries its last byte.
    static constexpr std::array<std::uint8_t, 4> name{'c', 'a', 'r', 'd'};
    const Bytes& content = job_->content;
    const std::size_t first = std::min<std::size_t>(50, content.size() > 0 ? content.size() - 1 : 0);
    const std::size_t rest = content.size() - first;
    const std::size_t segments = 1 + std::max<std::size_t>(1, (rest + 59) / 60);
    Bytes head{phone::kBroadcastCommand, static_cast<std::uint8_t>(phone::kUi | phone::kPf),
               0x70, 0x70, 0x01, 0x10, static_cast<std::uint8_t>(exchange_),
               static_cast<std::uint8_t>(content.size() >> 8), static_cast<std::uint8_t>(content.size() & 0xFF),
               phone::kPortNameCard, static_cast<std::uint8_t>(segments), static_cast<std::uint8_t>(name.size())};
    head.insert(head.end(), name.begin(), name.end());
    head.insert(head.end(), content.begin(), content.begin() + static_cast<std::ptrdiff_t>(first));
    ui_frames_.push_back(head);
    for (std::size_t at = first; at < content.size() || ui_frames_.size() < segments;) {
      const std::size_t n = std::min<std::size_t>(60, content.size() - at);
      const bool last = at + n >= content.size();
      Bytes seg{phone::kBroadcastCommand, static_cast<std::uint8_t>(phone::kUi | phone::kPf), 0x70, 0x70, 0x01,
                static_cast<std::uint8_t>(last ? 0x40 : 0x00)};
      seg.insert(seg.end(), content.begin() + static_cast<std::ptrdiff_t>(at),
                 content.begin() + static_cast<std::ptrdiff_t>(at + n));
      ui_frames_.push_back(seg);
      at += n;
      if (n == 0) break;
    }
    state_ = PhoneState::SendingUi;
    send_ui_segment();
    return;
  }
  discovery_attempt_ = 0;
  start_discovery();
}

void SimPhone::send_group_graphic(const std::array<std::uint8_t, 126>& rows) {
  queue_job(Job{false, phone::group_graphic_message(rows), "send a group graphic"});
}

void SimPhone::send_name_card(const std::string& text) {
  queue_job(Job{false, phone::text_message(phone::kPortNameCard, text, text_envelope_), "send a name card"});
}

void SimPhone::send_name_card_ui(const std::string& text) {
  queue_job(Job{true, phone::text_message(phone::kPortNameCard, text, false), "send a name card in UI frames"});
}

void SimPhone::send_calendar(const std::string& text) {
  queue_job(Job{false, phone::text_message(phone::kPortCalendar, text, text_envelope_), "send a calendar note"});
}

void SimPhone::send_print(const std::string& text) {
  queue_job(Job{false, Bytes(text.begin(), text.end()), "send a print job"});
}

void SimPhone::clear_faults() {
  silent_after_ = -1;
  corrupt_.clear();
  answer_slot_ = 2;
  discovery_slots_ = 6;
  skipped_slot_ = -1;
}

// ---- connection pieces both roles share ---------------------------------------

phone::LinkParams SimPhone::own_params() const {
  phone::LinkParams p;
  p.baud = options_.speeds != 0 ? options_.speeds : 0x3E;  // 9600 to 115200 bit/s
  p.max_turn = 0x01;    // 500 ms
  p.data_size = 0x01;   // 64 bytes
  p.window = 0x01;      // 1 frame
  p.extra_bofs = 0x80;  // no additional BOFs at 115200 bit/s
  // 0.1 ms; or the time of the turnaround option, with the longer times'
  // bits also set, as stations send it (0x03: 5 ms).
  switch (options_.turnaround_ms) {
    case 10: p.min_turn = 0x01; break;
    case 5: p.min_turn = 0x03; break;
    case 1: p.min_turn = 0x07; break;
    default: p.min_turn = 0x10; break;
  }
  // 3 s, or the time of the disconnect option.
  p.disconnect = options_.disconnect_s != 0 ? phone_disconnect_bits(options_.disconnect_s) : 0x01;
  return p;
}

int SimPhone::link_retries() const {
  // A phone that does not try again keeps to none, whatever the link's
  // disconnect time would allow.
  if (options_.noretry || !link_ || timing_.final_timeout <= 0) return timing_.retries;
  return std::max(timing_.retries, static_cast<int>(link_->disconnect / timing_.final_timeout));
}

bool SimPhone::take_ua_loss() {
  if (ua_losses_left_ <= 0) return false;
  --ua_losses_left_;
  return true;
}

std::uint32_t SimPhone::next_draw() {
  draw_state_ = draw_state_ * 1103515245u + 12345u;
  return (draw_state_ >> 16) & 0x7FFF;
}

bool SimPhone::configure(const std::string& text, std::string& error) {
  const auto o = parse_phone_options(text, error);
  if (!o) return false;
  configure(*o);
  return true;
}

void SimPhone::configure(const PhoneOptions& o) {
  const bool had_noretry = options_.noretry;
  options_ = o;
  ua_losses_left_ = o.lose_ua;
  if (o.seed) {
    draw_state_ = *o.seed * 2654435761u + 1u;
    for (std::uint8_t b : model_.address) draw_state_ = draw_state_ * 31 + b;
  }
  if (o.slot) answer_slot_ = *o.slot;
  if (o.discovery_slots) discovery_slots_ = *o.discovery_slots;
  // A station that never tries again: the first unanswered discovery, SNRM
  // or poll, and the first frame the peer shows lost, end the exchange.
  if (o.noretry && !had_noretry) {
    retry_timing_ = timing_;
    timing_.retries = 0;
    timing_.connect_retries = 0;
    timing_.discovery_attempts = 1;
  } else if (!o.noretry && had_noretry) {
    timing_.retries = retry_timing_.retries;
    timing_.connect_retries = retry_timing_.connect_retries;
    timing_.discovery_attempts = retry_timing_.discovery_attempts;
  }
  const auto usual = phone_model(model_.name);
  model_.data_lsap = usual ? usual->data_lsap : model_.data_lsap;
  ias_client_lsap_ = 0x03;
  // Free LSAPs: the data service from 0x10 to 0x2F, the IAS client from
  // 0x30 to 0x4F, so the two never meet.
  if (o.free_lsap) model_.data_lsap = static_cast<std::uint8_t>(0x10 + next_draw() % 0x20);
  if (o.free_client) ias_client_lsap_ = static_cast<std::uint8_t>(0x30 + next_draw() % 0x20);
  if (o.ber) medium_.set_bit_error_rate(*o.ber, o.seed.value_or(1));
  std::string text = "options:";
  if (o.random_slot) text += " random slot";
  if (o.slot) text += " slot " + std::to_string(*o.slot);
  if (o.busy) text += " busy";
  if (o.turnaround_ms) text += " turnaround " + std::to_string(o.turnaround_ms) + " ms";
  char lsaps[40];
  std::snprintf(lsaps, sizeof lsaps, " data LSAP %02X", model_.data_lsap);
  if (o.free_lsap) text += lsaps;
  std::snprintf(lsaps, sizeof lsaps, " IAS client LSAP %02X", ias_client_lsap_);
  if (o.free_client) text += lsaps;
  if (o.speeds) {
    text += " speeds";
    for (const long long s : {9600, 19200, 38400, 57600, 115200}) {
      if (o.speeds & phone_speed_bit(s)) text += " " + std::to_string(s);
    }
  }
  if (o.lose_ua) text += " first " + std::to_string(o.lose_ua) + " UAs lost";
  if (o.disconnect_s) text += " disconnect " + std::to_string(o.disconnect_s) + " s";
  if (o.noretry) text += " no retries";
  if (o.discovery_slots) text += " discovery in " + std::to_string(*o.discovery_slots) + " slots";
  event(text);
}

std::uint8_t SimPhone::draw_connection_address() {
  if (fixed_connection_) return *fixed_connection_;
  std::uint8_t a = 0;
  do {
    draw_state_ = draw_state_ * 1103515245u + 12345u;
    a = static_cast<std::uint8_t>((draw_state_ >> 16) & 0xFE);
  } while (a == 0x00 || a == 0xFE);
  return a;
}

void SimPhone::check_connection_address(std::uint8_t a) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", a);
  if (a & 1) error(std::string("connection address ") + text + " has bit 0 set");
  if ((a & 0xFE) == 0x00) error(std::string("connection address ") + text + " is the reserved null address");
  if ((a & 0xFE) == 0xFE) error(std::string("connection address ") + text + " is the broadcast address");
}

bool SimPhone::check_params(std::span<const std::uint8_t> params, phone::LinkParams& parsed) {
  std::vector<std::string> problems;
  parsed = phone::parse_params(params, problems);
  for (const std::string& p : problems) error("negotiation parameters: " + p);
  // The PC offers the speeds of its set that its line can carry: any of
  // them with 9600 bit/s. A line of today may ask for the longest minimum
  // turnaround (10 ms) where the program asks for 5 ms, to cover its own
  // switch of speed.
  std::array<std::uint8_t, kExpectedParams.size()> expected = kExpectedParams;
  if (params.size() > 2 && params[0] == 0x01 && params[1] == 0x01 && (params[2] & ~kExpectedParams[2]) == 0 &&
      (params[2] & 0x02)) {
    expected[2] = params[2];
  }
  std::array<std::uint8_t, kExpectedParams.size()> covered = expected;
  covered[17] = 0x01;
  if (std::equal(params.begin(), params.end(), covered.begin(), covered.end())) {
    note("the PC's line asks for a minimum turnaround of 10 ms");
  } else if (!std::equal(params.begin(), params.end(), expected.begin(), expected.end())) {
    error("negotiation parameters " + phone::hex(params) + " are not the set 01 01 3E 82 01 07 83 01 01 84 01 01 "
          "85 01 FC 86 01 03 08 01 FF");
  }
  return problems.empty();
}

void SimPhone::reset_link_state() {
  vs_ = vr_ = 0;
  outstanding_.reset();
  outstanding_ns_ = 0;
  queue_.clear();
  retries_ = 0;
}

void SimPhone::go_unconnected() {
  speed_ = 9600;
  link_.reset();
  reset_link_state();
  deframer_.garbled();
  ias_link_ = {};
  data_link_ = {};
  incoming_.clear();
  segments_.clear();
  rd_received_ = false;
  linger_ = 0;
  answer_queued_ = false;
  last_slot_heard_ = -1;
  demand_active_ = false;
  lose_frame_ = false;
  rx_in_frame_ = false;
}

bool SimPhone::in_sequence(int ns) {
  if (ns == vr_) {
    vr_ = (vr_ + 1) % 8;
    return true;
  }
  if (ns == (vr_ + 7) % 8) {
    note("I-frame " + std::to_string(ns) + " received again");
  } else {
    error("I-frame with N(s) " + std::to_string(ns) + ", expected " + std::to_string(vr_));
  }
  return false;
}

void SimPhone::take_nr(int nr, bool& must_retransmit) {
  must_retransmit = false;
  if (outstanding_) {
    if (nr == (outstanding_ns_ + 1) % 8) {
      outstanding_.reset();
    } else if (nr == outstanding_ns_) {
      must_retransmit = true;
    } else {
      error("N(r) " + std::to_string(nr) + " is neither the outstanding frame's N(s) " +
            std::to_string(outstanding_ns_) + " nor the next one");
    }
  } else if (nr != vs_) {
    error("N(r) " + std::to_string(nr) + ", but the phone's next N(s) is " + std::to_string(vs_));
  }
}

Bytes SimPhone::next_link_frame(bool command) {
  const std::uint8_t address = command ? command_address() : response_address();
  if (!outstanding_ && !queue_.empty()) {
    outstanding_ = std::move(queue_.front());
    queue_.pop_front();
    outstanding_ns_ = vs_;
    vs_ = (vs_ + 1) % 8;
  }
  if (outstanding_) {
    Bytes frame{address, phone::i_control(outstanding_ns_, vr_)};
    frame.insert(frame.end(), outstanding_->begin(), outstanding_->end());
    return frame;
  }
  return Bytes{address, phone::rr_control(vr_)};
}

}  // namespace line
