// The phone as the discovered station: the discovery answer in its slot,
// the UA to an SNRM, answers to every poll with window 1, the IAS server
// and the data service that stores a group graphic or operator logo.
#include <algorithm>
#include <cstdio>

#include "line/phone/sim_phone.h"

namespace line {

namespace {

// Plays the secondary station of an IrDA link, from discovery to stored picture.
// secondary_on_frame() sends frames outside a connection to on_discovery() or on_snrm(), and once
// state_ is Secondary everything goes to on_secondary_command(). That checks address and sequence,
// hands I-frame contents to server_receive(), and then sends one frame in return. server_receive()
// opens and closes the IAS and data links and passes their data to ias_server() or data_server().
// The link-layer replies of these servers go into queue_, not straight to the line. Each stage
// needs the one before it: link_ is set only after the UA, and data is taken only on an open LSAP
// link.
const char* const kServiceClass = "IrLPT";
const char* const kLsapAttribute = "IrDA:IrLMP:LsapSel";
constexpr std::uint16_t kServiceObject = 0x0001;
constexpr std::array<std::uint8_t, 2> kHints{0x81, 0x01};  // PnP (with extension), telephony
constexpr std::size_t kMaxMessage = 4096;

// Only the low byte is shown, so 0x10B gives "0B"; two digits and the terminating null always fit
// the buffer.
std::string hex2(unsigned v) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", v & 0xFF);
  return text;
}

}  // namespace

void SimPhone::secondary_on_frame(const Bytes& body) {
  // A connected phone treats the frame as link traffic first, so even a repeated SNRM goes through
  // on_secondary_command().
  if (state_ == PhoneState::Secondary) {
    on_secondary_command(body);
    return;
  }
  const phone::Control c = phone::decode_control(body[1]);
  if (c.kind == phone::FrameKind::U && c.u == phone::kXidCommand) {
    on_discovery(body);
  } else if (c.kind == phone::FrameKind::U && c.u == phone::kSnrm && (body[0] & phone::kCommandBit)) {
    // A station that answered a discovery stays in its reply state until
    // the discovery ends: it takes no SNRM before the final frame.
    if (options_.busy && state_ == PhoneState::Discovered && answer_queued_ && !heard_final_ &&
        now() - answered_at_ < pc::kSecond) {
      // The drop lasts at most a second after the answer; later an SNRM is taken even if the final
      // frame was never heard.
      note("SNRM before the final discovery frame: still in the reply state, dropped");
      return;
    }
    on_snrm(body);
  } else if (c.kind == phone::FrameKind::U && c.u == phone::kDisc && (body[0] & phone::kCommandBit) &&
             (body[0] & 0xFE) == connection_ && state_ == PhoneState::Idle) {
    // A DISC of the connection just ended (its UA was lost): a station
    // without a connection answers DM.
    note("DISC outside a connection: answered with DM");
    // connection_ still holds the address of the ended link, which is how this branch recognises
    // the peer's repeated DISC.
    send(Bytes{response_address(), static_cast<std::uint8_t>(phone::kDm | phone::kPf)}, connected_bofs());
  } else {
    note("ignored outside a connection: " + phone::describe(body));
  }
}

// ---- being discovered -----------------------------------------------------------

void SimPhone::on_discovery(const Bytes& body) {
  const phone::Control c = phone::decode_control(body[1]);
  if (body[0] != phone::kBroadcastCommand) error("discovery with address " + hex2(body[0]) + ", not FF");
  // A wrong address or a missing P bit is only logged; the frame is still parsed and may still be
  // answered.
  if (!c.pf) error("discovery frame without the P bit");
  std::string problem;
  const auto xid = phone::parse_xid(body, problem);
  if (!problem.empty()) error(problem);
  if (!xid) return;
  if (xid->format != phone::kDiscoveryFormat) {
    error("XID command with format " + hex2(xid->format) + ", not discovery");
    return;
  }
  if (xid->destination != phone::kAllDevices && xid->destination != model_.address) {
    note("discovery for another device ignored");
    return;
  }
  if (xid->version != 0) error("discovery with version " + hex2(xid->version));
  const int slots = phone::discovery_slot_count(xid->flags);
  if (xid->slot == phone::kFinalSlot) {
    // Set even when the phone is idle or has not answered; secondary_on_frame() reads it to decide
    // whether an SNRM comes too early.
    heard_final_ = true;
    if (!xid->info) {
      error("final discovery frame without discovery information");
    } else {
      peer_nickname_ = xid->info->nickname;
      event("discovered by \"" + peer_nickname_ + "\"");
    }
    // A phone that has answered stays Discovered here and waits for its SNRM under the timer set
    // after the answer.
    if (state_ == PhoneState::Discovered && !answer_queued_) end_exchange("the phone's slot never came");
    // Slot frames after the final one begin a new discovery, which the
    // phone answers again (its answer may have been lost).
    last_slot_heard_ = phone::kFinalSlot;
    return;
  }
  if (xid->info) error("discovery slot frame " + std::to_string(xid->slot) + " carries discovery information");
  // Slots count from 0, so with 6 announced the valid numbers are 0 to 5.
  if (xid->slot >= slots) {
    error("discovery slot " + std::to_string(xid->slot) + " beyond the " + std::to_string(slots) + " slots announced");
    return;
  }
  // Within one round the slot numbers rise, so a number that is not higher means a restart: after
  // 0, 1, 2 another 0 begins a new round, and so does a different source address.
  const bool new_round = state_ == PhoneState::Idle || xid->source != discoverer_ || xid->slot <= last_slot_heard_;
  if (new_round) {
    discoverer_ = xid->source;
    answer_queued_ = false;
    heard_final_ = false;
    discovery_seen_slots_ = slots;
    // The draw is made only from Idle, so a repeated round in the same exchange keeps its slot. A
    // draw of 13 with 6 slots gives slot 1.
    if (options_.random_slot && state_ == PhoneState::Idle) {
      answer_slot_ = static_cast<int>(next_draw() % static_cast<std::uint32_t>(std::max(1, slots)));
    }
    if (answer_slot_ < 0 || answer_slot_ >= slots) {
      if (state_ == PhoneState::Idle) {
        note("the phone's slot " + std::to_string(answer_slot_) + " is not among the " + std::to_string(slots) +
             " slots offered: no answer");
      }
    } else if (state_ == PhoneState::Idle) {
      state_ = PhoneState::Discovered;
      begin_exchange("discovered by device " + phone::hex(discoverer_));
      // Should the rest of the discovery be lost, the phone does not wait
      // for ever.
      set_timer(3 * pc::kSecond, [this] { end_exchange("the discovery broke off"); });
    }
  }
  if (answer_queued_ && pending_ && xid->slot == answer_slot_ + 1) {
    note("the answer for slot " + std::to_string(answer_slot_) +
         " waits: the discoverer goes on with its next slot without leaving the slot time");
  }
  last_slot_heard_ = xid->slot;
  // With answer_slot_ 3, frames 0 to 2 pass without an answer. If frame 3 is lost, frame 4
  // triggers it, and the answer then carries slot 4, the slot it really goes out in.
  // answer_queued_ keeps it to one answer per round.
  if (state_ != PhoneState::Discovered || answer_queued_ || xid->slot < answer_slot_) return;
  // The answer in the phone's slot (or at once, if that slot's frame was
  // missed and a later one arrived).
  answer_queued_ = true;
  phone::Xid answer;
  answer.format = phone::kDiscoveryFormat;
  answer.source = model_.address;
  answer.destination = discoverer_;
  answer.flags = xid->flags;
  answer.slot = xid->slot;
  answer.info = phone::DiscoveryInfo{{kHints.begin(), kHints.end()}, 0x00, model_.nickname};
  answered_at_ = now();
  send(phone::build_xid(phone::kBroadcastResponse, phone::kXidResponse | phone::kPf, answer), unconnected_bofs(),
       [this] {
         // The wait for the SNRM starts from the send callback, so time spent before the answer
         // goes out does not shorten it.
         set_timer(3 * pc::kSecond, [this] { end_exchange("no SNRM after the discovery answer"); });
       });
}

void SimPhone::on_snrm(const Bytes& body) {
  const phone::Control c = phone::decode_control(body[1]);
  // Address, control, two 4-byte device addresses and the connection address make 1 + 1 + 4 + 4 +
  // 1 = 11 bytes. A frame of exactly 11 is accepted and leaves an empty parameter list.
  if (body.size() < 11) {
    error("SNRM of " + std::to_string(body.size()) + " bytes lacks its addresses");
    return;
  }
  const phone::DeviceAddress source{body[2], body[3], body[4], body[5]};
  const phone::DeviceAddress destination{body[6], body[7], body[8], body[9]};
  // Checked before any state changes, so an SNRM meant for another device cannot disturb a running
  // exchange or connection.
  if (destination != model_.address) {
    note("SNRM for another device ignored");
    return;
  }
  if (body[0] != phone::kBroadcastCommand) error("SNRM with address " + hex2(body[0]) + ", not FF");
  if (!c.pf) error("SNRM without the P bit");
  if (state_ == PhoneState::Idle) {
    note("SNRM without a discovery before it");
    begin_exchange("connected to without discovery");
  } else if (state_ == PhoneState::Discovered && source != discoverer_) {
    error("SNRM from device " + phone::hex(source) + ", but the discovery came from " + phone::hex(discoverer_));
  }
  if (state_ == PhoneState::Secondary) {
    error("SNRM while connected: the connection starts again");
    go_unconnected();
  }
  // Ends the discovery wait or the old link's watchdog, which could otherwise end the exchange
  // while the new connection is being set up.
  cancel_timer();
  const std::uint8_t connection = body[10];
  check_connection_address(connection);
  phone::LinkParams peer;
  check_params(std::span<const std::uint8_t>(body).subspan(11), peer);
  std::string problem;
  const auto settings = phone::negotiate(own_params(), peer, problem);
  if (!settings) {
    error("negotiation failed: " + problem);
    // Bit 0 is the command bit and a response has it clear, so connection byte 0x35 is answered
    // from 0x34.
    send(Bytes{static_cast<std::uint8_t>(connection & 0xFE), static_cast<std::uint8_t>(phone::kDm | phone::kPf)},
         unconnected_bofs(), [this] { end_exchange("connection refused"); });
    return;
  }
  // Kept without the command bit; later comparisons mask the received address the same way.
  connection_ = static_cast<std::uint8_t>(connection & 0xFE);
  peer_ = source;
  // Sequence state, both LSAP links and any half-received message belong to the old connection and
  // must not leak into the new one.
  reset_link_state();
  ias_link_ = {};
  data_link_ = {};
  incoming_.clear();
  // The state changes before the UA is out. Until the callback sets link_, on_secondary_command()
  // ignores ordinary commands.
  state_ = PhoneState::Secondary;
  const phone::LinkParams own = own_params();
  const bool damaged = take_ua_loss();
  if (damaged) note("this UA is damaged on its way (lose-ua)");
  send(
      phone::build_ua(connection_, model_.address, peer_, &own), unconnected_bofs(),
      [this, settings] {
        // The negotiated settings and speed apply only from this callback, because the UA itself
        // must still go out at the speed the peer is listening on.
        demand_active_ = options_.turnaround_ms > 0;
        link_ = settings;
        speed_ = settings->bits_per_second;
        event("connected at " + std::to_string(speed_) + " bit/s with connection address " + hex2(connection_));
        arm_watchdog();
      },
      damaged);
}

// ---- connected ----------------------------------------------------------------

void SimPhone::arm_watchdog() {
  // Uses the negotiated disconnect time once there is a link, and three seconds otherwise.
  const pc::Nanos limit = link_ ? link_->disconnect : 3 * pc::kSecond;
  set_timer(limit, [this] { end_exchange("link lost: the primary fell silent"); });
}

void SimPhone::on_secondary_command(const Bytes& body) {
  const phone::Control c = phone::decode_control(body[1]);
  // Must come before the address check: an SNRM uses the broadcast address and would be rejected
  // as belonging to another connection.
  if (c.kind == phone::FrameKind::U && c.u == phone::kSnrm && body[0] == phone::kBroadcastCommand) {
    on_snrm(body);
    return;
  }
  if ((body[0] & 0xFE) != connection_) {
    error("frame with address " + hex2(body[0]) + " on connection " + hex2(connection_) + " ignored");
    return;
  }
  if (!(body[0] & phone::kCommandBit)) {
    error("response (C/R bit clear) from the primary ignored: " + phone::describe(body));
    return;
  }
  if (!link_) {
    note("frame before the UA has left ignored");
    return;
  }
  if (!c.pf) error("command without the P bit");
  // Only a command on this connection's address gets this far, so stray frames and responses do
  // not keep a dead link alive.
  arm_watchdog();
  bool retransmit = false;
  switch (c.kind) {
    case phone::FrameKind::I:
      take_nr(c.nr, retransmit);
      // Contents out of sequence are not delivered, yet the frame still gets an answer below. The
      // two bytes skipped are address and control.
      if (in_sequence(c.ns)) server_receive(std::span<const std::uint8_t>(body).subspan(2));
      break;
    case phone::FrameKind::RR:
    case phone::FrameKind::RNR:
    case phone::FrameKind::REJ:
    case phone::FrameKind::SREJ:
      take_nr(c.nr, retransmit);
      break;
    case phone::FrameKind::U:
      if (c.u == phone::kDisc) {
        // The UA takes the place of the usual answer, and the exchange ends only from its
        // callback.
        cancel_timer();
        send(phone::build_ua(connection_, model_.address, peer_, nullptr), connected_bofs(),
             [this] { end_exchange("disconnected by the peer"); });
        return;
      }
      error("unexpected command while connected: " + phone::describe(body));
      break;
  }
  // Counts consecutive repeats only; one command that asks for none sets it back to 0. With a
  // limit of 3, the fourth repeat in a row ends the link.
  retries_ = retransmit ? retries_ + 1 : 0;
  if (retries_ > link_retries()) {
    end_exchange("link lost: the same frame failed " + std::to_string(retries_) + " times");
    return;
  }
  // Comes last so that replies queued by server_receive() are already waiting when this frame is
  // chosen.
  send(next_link_frame(false), connected_bofs());
}

// ---- IrLMP server -------------------------------------------------------------

void SimPhone::server_receive(std::span<const std::uint8_t> info) {
  std::string problem;
  const auto pdu = phone::parse_lmp(info, problem);
  if (!pdu) {
    error(problem);
    return;
  }
  if (pdu->control) {
    const std::uint8_t opcode = pdu->opcode;
    if (opcode == phone::kLmpConnect) {
      // Odd parameters or a bad source LSAP are logged, but the connection is still confirmed or
      // refused by its destination.
      if (pdu->rest.size() != 1 || pdu->rest[0] != 0x00) {
        error("IrLMP connect request with parameter bytes " + phone::hex(pdu->rest) + ", not one 00");
      }
      if (pdu->slsap < 1 || pdu->slsap > phone::kLsapMax) {
        error("IrLMP connect request from LSAP " + hex2(pdu->slsap) + ", which no client may use");
      }
      if (pdu->dlsap == phone::kIasLsap) {
        // A new connect request replaces the remembered peer LSAP; data from the earlier one is
        // then refused.
        ias_link_ = LmpLink{true, pdu->slsap};
        event("IAS connection from LSAP " + hex2(pdu->slsap));
        queue_.push_back(phone::lmp_control(pdu->slsap, phone::kIasLsap, phone::kLmpConnect | phone::kLmpConfirmBit, 0x00));
      } else if (pdu->dlsap == model_.data_lsap) {
        data_link_ = LmpLink{true, pdu->slsap};
        // Drops segments left from an earlier data connection, so they cannot become the start of
        // a new message.
        incoming_.clear();
        event("data connection from LSAP " + hex2(pdu->slsap));
        queue_.push_back(phone::lmp_control(pdu->slsap, model_.data_lsap, phone::kLmpConnect | phone::kLmpConfirmBit, 0x00));
      } else {
        error("IrLMP connect request to LSAP " + hex2(pdu->dlsap) + "; this phone serves IAS at 00 and its data at " +
              hex2(model_.data_lsap));
        queue_.push_back(phone::lmp_control(pdu->slsap, pdu->dlsap, phone::kLmpDisconnect, phone::kLmpReasonNoClient));
      }
      return;
    }
    if (opcode == phone::kLmpDisconnect) {
      if (pdu->dlsap == phone::kIasLsap) ias_link_ = {};
      if (pdu->dlsap == model_.data_lsap) data_link_ = {};
      event("IrLMP disconnect of LSAP " + hex2(pdu->dlsap));
      return;
    }
    error("IrLMP control opcode " + hex2(opcode) + " not expected here");
    return;
  }
  // Both ends must match: data from a different LSAP than the one that connected is reported, not
  // served.
  if (pdu->dlsap == phone::kIasLsap && ias_link_.open && pdu->slsap == ias_link_.peer_lsap) {
    ias_server(*pdu);
  } else if (pdu->dlsap == model_.data_lsap && data_link_.open && pdu->slsap == data_link_.peer_lsap) {
    data_server(*pdu);
  } else {
    error("IrLMP data for LSAP " + hex2(pdu->dlsap) + " from " + hex2(pdu->slsap) + " without a connection");
  }
}

void SimPhone::ias_server(const phone::LmpPdu& pdu) {
  std::string problem;
  const auto query = phone::parse_ias_query(pdu.rest, problem);
  Bytes answer;
  if (!query) {
    error(problem);
    // Even an unreadable query gets a failure answer, so every query is answered exactly once.
    answer = phone::ias_failure(phone::kIasNoSuchClass);
  } else if (query->class_name != kServiceClass) {
    note("IAS query for class \"" + query->class_name + "\", which this phone has not");
    answer = phone::ias_failure(phone::kIasNoSuchClass);
  } else if (query->attribute != kLsapAttribute) {
    note("IAS query for attribute \"" + query->attribute + "\", which this phone has not");
    answer = phone::ias_failure(phone::kIasNoSuchAttribute);
  } else {
    event("IAS query for " + query->class_name + " " + query->attribute + ": LSAP " + hex2(model_.data_lsap));
    answer = phone::ias_integer_answer(kServiceObject, model_.data_lsap);
  }
  queue_.push_back(phone::lmp_data(ias_link_.peer_lsap, phone::kIasLsap, answer));
}

void SimPhone::data_server(const phone::LmpPdu& pdu) {
  if (pdu.rest.empty()) {
    error("data PDU without its segment byte");
    return;
  }
  // Bit 7 set means more segments follow. Other bits are logged and otherwise ignored.
  const std::uint8_t segment = pdu.rest[0];
  if (segment & 0x7F) error("segment byte " + hex2(segment) + ", not 80 (more) or 00 (last)");
  // Tested before appending, with the segment byte counted: with 4000 bytes held, a PDU of 96
  // bytes passes and one of 97 drops the message.
  if (incoming_.size() + pdu.rest.size() > kMaxMessage) {
    error("message longer than " + std::to_string(kMaxMessage) + " bytes dropped");
    incoming_.clear();
    return;
  }
  incoming_.insert(incoming_.end(), pdu.rest.begin() + 1, pdu.rest.end());
  if (segment & 0x80) return;
  // The raw message is kept whatever the decoder makes of it; last_picture_ changes only when a
  // picture was decoded.
  messages_.push_back(incoming_);
  const phone::ReceivedMessage m = phone::decode_message(incoming_, model_.logo_layout);
  for (const std::string& e : m.errors) error("message: " + e);
  if (m.picture) {
    last_picture_ = m.picture;
    event("stored " + m.summary);
  } else {
    event("received " + m.summary + ", not stored");
  }
  incoming_.clear();
}

}  // namespace line
