// The phone as the discovering station: discovery, SNRM, polling with
// window 1, the IrLMP/IAS client that delivers its message, DISC; and the
// name card sent as UI frames.
#include <algorithm>
#include <cstdio>

#include "line/phone/sim_phone.h"

namespace line {

namespace {

// One IAS query asks for this attribute of this class; the integer that comes back is the LSAP the
// message is then sent to.
const char* const kServiceClass = "IrLPT";
const char* const kLsapAttribute = "IrDA:IrLMP:LsapSel";
constexpr std::array<std::uint8_t, 2> kHints{0x81, 0x01};  // PnP (with extension), telephony

// Two upper-case digits for log lines. The mask keeps the text within the buffer: 0x181 prints as
// "81".
std::string hex2(unsigned v) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", v & 0xFF);
  return text;
}

}  // namespace

// ---- discovery ------------------------------------------------------------------

void SimPhone::start_discovery() {
  // One discovery round. It forgets any device found before and goes back to 9600 bit/s, then runs
  // by itself: each slot's end sends the next slot, and the final frame leads to discovery_done(),
  // which connects, starts another round or gives up.
  state_ = PhoneState::Discovering;
  ++discovery_attempt_;
  found_.reset();
  speed_ = 9600;
  send_discovery_slot(0);
}

// Sends the frame that opens one slot. The slot timer is set only when the last byte has left, so
// the time the frame itself takes, or waits for a quiet medium, does not shorten the peer's slot.
void SimPhone::send_discovery_slot(int slot) {
  // Set before anything is sent, because on_discovery_answer() compares the slot named in an
  // answer with this one.
  slot_ = slot;
  // A slot left out takes no slot time: without a frame there is nothing to answer, so the next
  // slot follows as soon as the medium is quiet.
  if (slot == skipped_slot_) {
    event("discovery slot " + std::to_string(slot) + " left out");
    end_slot(slot);
    return;
  }
  phone::Xid xid;
  xid.format = phone::kDiscoveryFormat;
  xid.source = model_.address;
  xid.destination = phone::kAllDevices;
  xid.flags = phone::discovery_flags(discovery_slots_);
  xid.slot = static_cast<std::uint8_t>(slot);
  send(phone::build_xid(phone::kBroadcastCommand, phone::kXidCommand | phone::kPf, xid), unconnected_bofs(),
       [this, slot] { set_timer(timing_.slot_time, [this, slot] { end_slot(slot); }); });
}

// Moves on from a slot. It puts itself off for as long as bytes keep coming, so the phone does not
// start the next frame over an answer that began late in the slot.
void SimPhone::end_slot(int slot) {
  // An answer still arriving when the slot ends is waited for.
  const pc::Nanos busy_until = last_heard_ + quiet_gap();
  if (now() < busy_until) {
    set_timer(busy_until - now(), [this, slot] { end_slot(slot); });
    return;
  }
  // The count is read back from the flags the frames carry, so the phone sends as many slots as it
  // announces. With six slots, 0 to 5 are sent this way, and the end of slot 5 falls through to
  // the final frame.
  if (slot + 1 < phone::discovery_slot_count(phone::discovery_flags(discovery_slots_))) {
    send_discovery_slot(slot + 1);
    return;
  }
  // The final frame differs from the slot frames in its slot number and in carrying the phone's
  // hints and nickname, which is how the other side learns who was asking.
  phone::Xid xid;
  xid.format = phone::kDiscoveryFormat;
  xid.source = model_.address;
  xid.destination = phone::kAllDevices;
  xid.flags = phone::discovery_flags(discovery_slots_);
  xid.slot = phone::kFinalSlot;
  xid.info = phone::DiscoveryInfo{{kHints.begin(), kHints.end()}, 0x00, model_.nickname};
  // From here on an answer is too late, and on_discovery_answer() reports it instead of taking it.
  slot_ = phone::kFinalSlot;
  send(phone::build_xid(phone::kBroadcastCommand, phone::kXidCommand | phone::kPf, xid), unconnected_bofs(),
       [this] { discovery_done(); });
}

// Runs when the final frame has left. No answer is due to that frame, so no timer is needed before
// going on.
void SimPhone::discovery_done() {
  if (found_) {
    state_ = PhoneState::Connecting;
    // Drawn once per connection attempt. Repeated SNRMs carry the same address, so a UA to an
    // earlier one still matches.
    connection_ = draw_connection_address();
    retries_ = 0;
    event("connecting to " + peer_nickname_ + " with connection address " + hex2(connection_));
    send(phone::build_snrm(model_.address, *found_, connection_, own_params()), unconnected_bofs(), [this] {
      // The turnaround demand reaches the peer with the SNRM's parameters, so it counts only once
      // that frame has left.
      demand_active_ = options_.turnaround_ms > 0;
      set_timer(timing_.final_timeout, [this] { on_final_timeout(); });
    });
    return;
  }
  // With three attempts, rounds 1 and 2 are followed by a pause and another round; after round 3
  // the send ends as NoPeer.
  if (discovery_attempt_ < timing_.discovery_attempts) {
    event("discovery found nobody, trying again");
    set_timer(timing_.discovery_pause, [this] { start_discovery(); });
    return;
  }
  last_send_ = SendOutcome::NoPeer;
  end_exchange("nobody answered the discovery");
}

// Takes the first usable answer as the peer. Departures that leave the answer readable, such as a
// wrong address, a missing F bit or a wrong slot number, are only logged and the answer still
// counts; one that is for another device, too late or without discovery information is dropped.
void SimPhone::on_discovery_answer(const Bytes& body) {
  const phone::Control c = phone::decode_control(body[1]);
  if (body[0] != phone::kBroadcastResponse) error("XID answer with address " + hex2(body[0]) + ", not FE");
  if (!c.pf) error("XID answer without the F bit");
  std::string problem;
  const auto xid = phone::parse_xid(body, problem);
  if (!problem.empty()) error(problem);
  if (!xid) return;
  if (xid->format != phone::kDiscoveryFormat) {
    error("XID answer with format " + hex2(xid->format) + ", not discovery");
    return;
  }
  if (xid->destination != model_.address) {
    note("XID answer for another device ignored");
    return;
  }
  if (slot_ == phone::kFinalSlot) {
    error("XID answer after the final discovery frame");
    return;
  }
  if (xid->flags != phone::discovery_flags(discovery_slots_)) {
    error("XID answer with discovery flags " + hex2(xid->flags) + ", the phone sent " +
          hex2(phone::discovery_flags(discovery_slots_)));
  }
  if (xid->slot != slot_) {
    error("XID answer names slot " + std::to_string(xid->slot) + " but came in slot " + std::to_string(slot_));
  }
  if (xid->version != 0) error("XID answer with version " + hex2(xid->version));
  if (!xid->info) {
    error("XID answer without discovery information");
    return;
  }
  // The first device to answer is kept, since the SNRM goes to one address. Later answers are
  // still checked above before they are put aside.
  if (found_) {
    note("second XID answer in one discovery; keeping the first");
    return;
  }
  found_ = xid->source;
  peer_nickname_ = xid->info->nickname;
  event("found \"" + peer_nickname_ + "\" in slot " + std::to_string(slot_));
}

// ---- connecting ---------------------------------------------------------------

void SimPhone::on_connect_answer(const Bytes& body) {
  // The F-timer keeps running until a UA or DM for this connection is accepted. A frame dropped
  // before that leaves the timer to repeat the SNRM.
  const phone::Control c = phone::decode_control(body[1]);
  if (c.kind != phone::FrameKind::U || (c.u != phone::kUa && c.u != phone::kDm)) {
    note("ignored while waiting for the UA: " + phone::describe(body));
    return;
  }
  // The lowest bit of the address byte is the C/R bit, not part of the address. It is masked off
  // here and checked on its own below.
  if ((body[0] & 0xFE) != connection_) {
    error("UA/DM with address " + hex2(body[0]) + ", the connection address is " + hex2(connection_));
    return;
  }
  if (body[0] & phone::kCommandBit) error("UA/DM with the C/R bit set");
  if (!c.pf) error("UA/DM without the F bit");
  // This must come before cancel_timer(): a UA counted as lost has to leave the F-timer running,
  // so that the SNRM goes out again just as after a real loss.
  if (c.u == phone::kUa && take_ua_loss()) {
    note("the UA was damaged on its way (lose-ua): not heard");
    return;
  }
  cancel_timer();
  if (c.u == phone::kDm) {
    last_send_ = SendOutcome::Refused;
    end_exchange("connection refused (DM)");
    return;
  }
  if (body.size() < 10) {
    error("UA of " + std::to_string(body.size()) + " bytes carries no addresses");
    return;
  }
  // After address and control byte the UA holds the sender's device address in bytes 2 to 5, the
  // receiver's in 6 to 9, and the negotiation parameters from byte 10.
  const phone::DeviceAddress source{body[2], body[3], body[4], body[5]};
  const phone::DeviceAddress destination{body[6], body[7], body[8], body[9]};
  if (source != *found_) error("UA from device " + phone::hex(source) + ", the SNRM went to " + phone::hex(*found_));
  if (destination != model_.address) error("UA for device " + phone::hex(destination));
  phone::LinkParams peer;
  check_params(std::span<const std::uint8_t>(body).subspan(10), peer);
  std::string problem;
  // Both sides' offers are combined into one set of settings. When they have nothing in common the
  // send counts as refused, and the phone does not enter the connected state.
  const auto settings = phone::negotiate(own_params(), peer, problem);
  if (!settings) {
    error("negotiation failed: " + problem);
    last_send_ = SendOutcome::Refused;
    end_exchange("no common connection parameters");
    return;
  }
  peer_ = source;
  // link_ and speed_ change only now, since the UA still came at the unconnected speed. They must
  // be set before the first poll, whose BOF count and speed follow from them.
  link_ = settings;
  speed_ = settings->bits_per_second;
  state_ = PhoneState::Primary;
  reset_link_state();
  client_ = Client::IasConnect;
  rd_received_ = false;
  linger_ = 0;
  event("connected at " + std::to_string(speed_) + " bit/s, data size " + std::to_string(link_->data_size) +
        ", window " + std::to_string(link_->window) + ", peer's turnaround " +
        std::to_string(link_->min_turnaround / pc::kMicrosecond) + " us");
  // The first I-frame asks the peer's IAS server for a connection. From here client_receive()
  // queues each next step, and primary_next() carries it out with a poll.
  queue_.push_back(phone::lmp_control(phone::kIasLsap, ias_client_lsap_, phone::kLmpConnect, 0x00));
  primary_next();
}

// ---- connected ----------------------------------------------------------------

void SimPhone::primary_on_frame(const Bytes& body) {
  // The state decides what a frame can mean. The handlers read body[1] at once, so a frame passed
  // in must hold at least the address and control bytes.
  switch (state_) {
    case PhoneState::Discovering: {
      const phone::Control c = phone::decode_control(body[1]);
      if (c.kind == phone::FrameKind::U && c.u == phone::kXidResponse) {
        on_discovery_answer(body);
      } else {
        note("ignored during discovery: " + phone::describe(body));
      }
      return;
    }
    case PhoneState::Connecting: on_connect_answer(body); return;
    case PhoneState::Primary: on_primary_response(body); return;
    case PhoneState::Closing: on_close_answer(body); return;
    case PhoneState::SendingUi: on_ui_answer(body); return;
    default: return;
  }
}

// Handles the answer to a poll and then sends the next one, which keeps the link going. A frame
// with a wrong address or the C/R bit set does not count as an answer: the F-timer stays armed and
// the poll is repeated when it runs out.
void SimPhone::on_primary_response(const Bytes& body) {
  const phone::Control c = phone::decode_control(body[1]);
  if ((body[0] & 0xFE) != connection_) {
    error("frame with address " + hex2(body[0]) + " on connection " + hex2(connection_) + " ignored");
    return;
  }
  if (body[0] & phone::kCommandBit) {
    error("command (C/R bit set) from the secondary ignored: " + phone::describe(body));
    return;
  }
  if (!c.pf) error("response without the F bit");
  cancel_timer();
  bool retransmit = false;
  switch (c.kind) {
    case phone::FrameKind::I:
      // The N(r) is taken even when the I-frame turns out to be a repeat: it acknowledges the
      // phone's own frame regardless of the data. Only data with the expected N(s) reaches the
      // client, so a repeat cannot advance it twice.
      take_nr(c.nr, retransmit);
      if (in_sequence(c.ns)) client_receive(std::span<const std::uint8_t>(body).subspan(2));
      break;
    case phone::FrameKind::RR:
    case phone::FrameKind::RNR:
    case phone::FrameKind::REJ:
    case phone::FrameKind::SREJ:
      take_nr(c.nr, retransmit);
      break;
    case phone::FrameKind::U:
      // The control value is the same as DISC; as a response, it is the peer's request. Only the
      // flag is set here, and primary_next() sends the DISC.
      if (c.u == phone::kDisc) {  // RD: the secondary asks to disconnect
        rd_received_ = true;
        event("the peer asks to disconnect (RD)");
        break;
      }
      if (c.u == phone::kDm) {
        if (last_send_ == SendOutcome::InProgress) last_send_ = SendOutcome::LinkLost;
        end_exchange("the peer dropped the connection (DM)");
        return;
      }
      error("unexpected response while connected: " + phone::describe(body));
      break;
  }
  // An answer normally clears the count, but one that calls for the same frame again adds to it. A
  // peer that keeps answering without acknowledging thus still runs into the limit.
  retries_ = retransmit ? retries_ + 1 : 0;
  primary_next();
}

// Chooses the next frame after each answer. The order matters: a lost link ends first, then a
// request to disconnect is met, and only then is delivery judged and another poll sent.
void SimPhone::primary_next() {
  if (state_ != PhoneState::Primary) return;  // the client already ended or closed the link
  if (retries_ > link_retries()) {
    if (last_send_ == SendOutcome::InProgress) last_send_ = SendOutcome::LinkLost;
    end_exchange("link lost after " + std::to_string(link_retries()) + " retries");
    return;
  }
  if (rd_received_) {
    send_disc();
    return;
  }
  // The client enters Data in the same call that queues the segments, so an empty queue with
  // nothing outstanding means that the peer has acknowledged the last one.
  if (client_ == Client::Data && !outstanding_ && queue_.empty()) {
    client_ = Client::Done;
    last_send_ = SendOutcome::Delivered;
    event("message delivered");
  }
  if (client_ == Client::Done && !outstanding_ && queue_.empty()) {
    // With linger_polls at 32, 32 polls go out after delivery while the phone waits for the peer's
    // RD; the next turn sends the DISC.
    if (++linger_ > timing_.linger_polls) {
      event("the peer does not end the connection; disconnecting");
      send_disc();
      return;
    }
  }
  primary_send(next_link_frame(true));
}

// Each connected frame is a poll and starts the F-timer when its last byte has left, so a long
// frame at a low speed does not use up the time for the answer.
void SimPhone::primary_send(Bytes body) {
  send(std::move(body), connected_bofs(),
       [this] { set_timer(timing_.final_timeout, [this] { on_final_timeout(); }); });
}

// Repeats the last step of the current state, or gives up. With a limit of 16, timeouts 1 to 16
// each send the SNRM again and the 17th ends the exchange.
void SimPhone::on_final_timeout() {
  ++retries_;
  const int limit = state_ == PhoneState::Connecting ? timing_.connect_retries : link_retries();
  note("no answer within the F-timer (" + std::to_string(retries_) + " of " + std::to_string(limit) + ")");
  if (retries_ > limit) {
    switch (state_) {
      case PhoneState::Connecting:
        last_send_ = SendOutcome::NoPeer;
        end_exchange("no UA to the SNRM");
        return;
      case PhoneState::Closing: end_exchange("no UA to the DISC"); return;
      default:
        if (last_send_ == SendOutcome::InProgress) last_send_ = SendOutcome::LinkLost;
        end_exchange("link lost: no answer");
        return;
    }
  }
  switch (state_) {
    case PhoneState::Connecting:
      send(phone::build_snrm(model_.address, *found_, connection_, own_params()), unconnected_bofs(),
           [this] { set_timer(timing_.final_timeout, [this] { on_final_timeout(); }); });
      return;
    case PhoneState::Closing: send_disc(); return;
    case PhoneState::Primary:
      // The frame without an answer goes again: an I-frame the peer already
      // has is refused by its N(s) and only acknowledged.
      primary_send(next_link_frame(true));
      return;
    default: return;
  }
}

// Also used to repeat the DISC, so it leaves retries_ alone; resetting it here would keep a silent
// peer from ever reaching the limit. The old timer is cancelled so that it cannot fire while the
// DISC waits to be sent.
void SimPhone::send_disc() {
  state_ = PhoneState::Closing;
  cancel_timer();
  send(Bytes{command_address(), static_cast<std::uint8_t>(phone::kDisc | phone::kPf)}, connected_bofs(),
       [this] { set_timer(timing_.final_timeout, [this] { on_final_timeout(); }); });
}

void SimPhone::on_close_answer(const Bytes& body) {
  const phone::Control c = phone::decode_control(body[1]);
  if ((body[0] & 0xFE) != connection_) {
    error("frame with address " + hex2(body[0]) + " on connection " + hex2(connection_) + " ignored");
    return;
  }
  // A DM serves as well as a UA: it says that the peer has no connection any more, which is what
  // the DISC was for.
  if (c.kind == phone::FrameKind::U && (c.u == phone::kUa || c.u == phone::kDm)) {
    if (body[0] & phone::kCommandBit) error("UA/DM with the C/R bit set");
    if (!c.pf) error("UA/DM without the F bit");
    // The UA may be bare (2 bytes) or carry both device addresses (10 bytes), the peer's first.
    // Other contents are logged, but the connection is over all the same.
    if (c.u == phone::kUa && body.size() != 2) {
      if (body.size() != 10) {
        error("UA to the DISC with " + std::to_string(body.size() - 2) + " information bytes");
      } else if (!std::equal(body.begin() + 2, body.begin() + 6, peer_.begin()) ||
                 !std::equal(body.begin() + 6, body.end(), model_.address.begin())) {
        error("UA to the DISC names devices " + phone::hex(std::span<const std::uint8_t>(body).subspan(2)));
      }
    }
    // last_send_ was settled before the DISC, so here it only picks the wording of the log line.
    end_exchange(last_send_ == SendOutcome::Delivered ? "message delivered, disconnected" : "disconnected");
    return;
  }
  // Anything else (an RR after a lost DISC): the DISC goes again.
  cancel_timer();
  if (++retries_ > link_retries()) {
    end_exchange("no UA to the DISC");
    return;
  }
  send_disc();
}

// ---- the IrLMP and IAS client -------------------------------------------------

void SimPhone::client_receive(std::span<const std::uint8_t> info) {
  // The client's steps run in order: connect to IAS, query, connect to the service, send. A PDU
  // that does not fit the current step is logged and the step stays as it is, while polling goes
  // on. Replies are only queued; the caller's primary_next() sends them.
  std::string problem;
  const auto pdu = phone::parse_lmp(info, problem);
  if (!pdu) {
    error(problem);
    return;
  }
  const std::string what = phone::hex(info, 16);
  switch (client_) {
    case Client::IasConnect:
      if (!pdu->control || pdu->dlsap != ias_client_lsap_ || pdu->slsap != phone::kIasLsap) {
        error("expected the IAS server's connect confirm to LSAP " + hex2(ias_client_lsap_) + " from 00, got " + what);
        return;
      }
      if (pdu->opcode == phone::kLmpDisconnect) {
        error("the peer refused the IAS connection");
        // This sets the state to Closing, so the primary_next() that follows in
        // on_primary_response() returns without sending a poll after the DISC.
        send_disc();
        return;
      }
      if (pdu->opcode != (phone::kLmpConnect | phone::kLmpConfirmBit)) {
        error("expected an IrLMP connect confirm (81), got opcode " + hex2(pdu->opcode));
        return;
      }
      client_ = Client::IasQuery;
      queue_.push_back(phone::lmp_data(phone::kIasLsap, ias_client_lsap_, phone::ias_query(kServiceClass, kLsapAttribute)));
      return;
    case Client::IasQuery: {
      if (pdu->control || pdu->dlsap != ias_client_lsap_ || pdu->slsap != phone::kIasLsap) {
        error("expected the IAS answer on LSAP " + hex2(ias_client_lsap_) + " from 00, got " + what);
        return;
      }
      const auto value = phone::parse_ias_integer_answer(pdu->rest, problem);
      if (!value) {
        error(problem);
        send_disc();
        return;
      }
      // Checked before the value is narrowed to a byte; 258 would otherwise turn into LSAP 2. LSAP
      // 0 is the IAS server itself and cannot be the data service.
      if (*value < 1 || *value > phone::kLsapMax) {
        error("IAS answer names LSAP " + std::to_string(*value) + ", which no service can use");
        send_disc();
        return;
      }
      peer_data_lsap_ = static_cast<std::uint8_t>(*value);
      client_ = Client::DataConnect;
      // A client that has what it asked for may close the IAS connection
      // before it connects to the service.
      if (options_.free_client) {
        queue_.push_back(phone::lmp_control(phone::kIasLsap, ias_client_lsap_, phone::kLmpDisconnect, 0x01));
      }
      // The phone uses its own data LSAP as the source, so the confirm must come back to that LSAP
      // from the one the IAS answer named.
      queue_.push_back(phone::lmp_control(peer_data_lsap_, model_.data_lsap, phone::kLmpConnect, 0x00));
      return;
    }
    case Client::DataConnect: {
      if (!pdu->control || pdu->dlsap != model_.data_lsap || pdu->slsap != peer_data_lsap_) {
        error("expected the connect confirm to LSAP " + hex2(model_.data_lsap) + " from " + hex2(peer_data_lsap_) +
              ", got " + what);
        return;
      }
      if (pdu->opcode != (phone::kLmpConnect | phone::kLmpConfirmBit)) {
        error("the peer's data service did not confirm the connection (opcode " + hex2(pdu->opcode) + ")");
        send_disc();
        return;
      }
      client_ = Client::Data;
      // The message in segments that fill the peer's data size: IrLMP
      // header, the segment byte (80 more follow, 00 last), the data.
      const std::size_t chunk = static_cast<std::size_t>(std::max(1, link_->data_size - 3));
      const Bytes& content = job_->content;
      // The "at == 0" lets an empty message through once, as a single segment with just the byte
      // 00; the break below then ends the loop, since adding chunk is not what stops it there.
      for (std::size_t at = 0; at < content.size() || at == 0; at += chunk) {
        const std::size_t n = std::min(chunk, content.size() - at);
        Bytes data{static_cast<std::uint8_t>(at + n < content.size() ? 0x80 : 0x00)};
        data.insert(data.end(), content.begin() + static_cast<std::ptrdiff_t>(at),
                    content.begin() + static_cast<std::ptrdiff_t>(at + n));
        queue_.push_back(phone::lmp_data(peer_data_lsap_, model_.data_lsap, data));
        if (n == 0) break;
      }
      event("sending " + std::to_string(content.size()) + " bytes in " + std::to_string(queue_.size()) + " segments");
      return;
    }
    case Client::Data:
    case Client::Done:
      error("unexpected IrLMP PDU from the peer: " + what);
      return;
  }
}

// ---- a name card in UI frames --------------------------------------------------

void SimPhone::send_ui_segment() {
  // Each UI frame is sent once, and either its answer or the timer brings on the next. The send
  // counts as delivered only if every frame was answered: two answers to three frames give NoPeer.
  if (ui_segment_ >= static_cast<int>(ui_frames_.size())) {
    last_send_ = ui_answers_ == static_cast<int>(ui_frames_.size()) ? SendOutcome::Delivered : SendOutcome::NoPeer;
    end_exchange(last_send_ == SendOutcome::Delivered ? "name card sent" : "name card sent without answers");
    return;
  }
  const Bytes frame = ui_frames_[static_cast<std::size_t>(ui_segment_++)];
  send(frame, unconnected_bofs(), [this] {
    set_timer(timing_.final_timeout, [this] {
      note("no answer to the UI frame");
      send_ui_segment();
    });
  });
}

void SimPhone::on_ui_answer(const Bytes& body) {
  // While the next frame is waiting or being sent, no answer to it can exist yet. Without this
  // check, a second answer to the previous frame would be counted and would skip ahead.
  if (tx_active_ || pending_) return;
  if (body[0] & phone::kCommandBit) {
    error("command (C/R bit set) in answer to a UI frame: " + phone::describe(body));
    return;
  }
  const phone::Control c = phone::decode_control(body[1]);
  if (!c.pf) error("answer to a UI frame without the F bit");
  if (c.kind == phone::FrameKind::RR) note("an RR answers the UI frame outside a connection");
  // Any response counts as an answer, whatever its type. The timer must be stopped before the next
  // segment, or it would move the sequence on a second time.
  ++ui_answers_;
  cancel_timer();
  send_ui_segment();
}

}  // namespace line
