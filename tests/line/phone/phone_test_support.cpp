// The reference peer of the phone tests: the PC program's frames and scripts.
#include "phone_test_support.h"

#include <algorithm>

namespace phone_test {

namespace {

// BOF and EOF_BYTE frame the data; CE announces that the next byte was changed with XOR 0x20.
constexpr std::uint8_t BOF = 0xC0, EOF_BYTE = 0xC1, CE = 0x7D;

// Sent unchanged by both sides: in ResponderPc's UA and in InitiatorPc's SNRM.
const Bytes NEGOTIATION{0x01, 0x01, 0x3E, 0x82, 0x01, 0x07, 0x83, 0x01, 0x01, 0x84, 0x01,
                        0x01, 0x85, 0x01, 0xFC, 0x86, 0x01, 0x03, 0x08, 0x01, 0xFF};
// Both addresses must stay four bytes long; the fixed offsets at which the frames below are read
// and built depend on it.
const Bytes RESPONDER_ADDRESS{0x56, 0x4B, 0x53, 0x00};
const Bytes INITIATOR_ADDRESS{0x00, 0x00, 0x4C, 0x1B};

// Leaves out the terminating zero; callers that need one on the wire add it themselves.
Bytes text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Updates the register bit by bit, low bit first, and returns it without the final complement.
// That way it serves both uses: fcs_to_send complements the result, and ir_receive compares it
// with the value a good frame leaves.
std::uint16_t fcs_register(std::uint16_t reg, const Bytes& data) {
  for (std::uint8_t b : data) {
    reg = static_cast<std::uint16_t>(reg ^ b);
    for (int i = 0; i < 8; ++i) reg = (reg & 1) ? static_cast<std::uint16_t>((reg >> 1) ^ 0x8408) : reg >> 1;
  }
  return reg;
}

}  // namespace

std::uint16_t fcs_to_send(const Bytes& body) { return static_cast<std::uint16_t>(~fcs_register(0xFFFF, body)); }

Bytes sir(const Bytes& body, int bofs) {
  Bytes out(static_cast<std::size_t>(bofs), BOF);
  Bytes all = body;
  // Computed before escaping, and its own two bytes are escaped like the rest. An FCS byte of 0xC1
  // goes out as 7D E1 and so cannot end the frame early.
  const std::uint16_t fcs = fcs_to_send(body);
  all.push_back(static_cast<std::uint8_t>(fcs & 0xFF));
  all.push_back(static_cast<std::uint8_t>(fcs >> 8));
  for (std::uint8_t b : all) {
    if (b == BOF || b == EOF_BYTE || b == CE) {
      out.push_back(CE);
      out.push_back(static_cast<std::uint8_t>(b ^ 0x20));
    } else {
      out.push_back(b);
    }
  }
  out.push_back(EOF_BYTE);
  return out;
}

bool run_until(pc::Machine& m, const std::function<bool()>& done, pc::Nanos limit) {
  const pc::Nanos deadline = m.clock.now() + limit;
  // The deadline is part of the condition, so the wait ends even if `done` never holds. The result
  // then comes from asking once more, which means that `done` must bear being called repeatedly.
  m.wait_for([&] { return done() || m.clock.now() >= deadline; });
  return done();
}

void run_for(pc::Machine& m, pc::Nanos duration) { m.wait_until(m.clock.now() + duration); }

Rows test_rows() {
  Rows rows{};
  for (int k = 0; k < 126; ++k) rows[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>((k * 37 + 11) & 0xFF);
  // The first and the last bit of the picture are set (0x0B becomes 0x8B, 0x1C becomes 0x1D), so a
  // picture that is shifted or cut short at either end shows up in a comparison.
  rows[0] |= 0x80;
  rows[125] |= 0x01;
  return rows;
}

// Builds the 164-byte message: a 12-byte head, a part that depends on the kind, the 126 picture
// bytes, and two closing bytes at 162. The picture ends at 145, 148 or 153 depending on the kind,
// and the gap up to 162 stays zero.
Bytes pc_message(Kind kind, const Rows& rows, int mcc, int mnc) {
  Bytes image(164, 0x00);
  const Bytes head{0x14, 0x7F, 0x00, 0x12, 0x00, 0x9B, 0x0C, 0x0C, 0x06, 0x05, 0x04, 0x15};
  std::copy(head.begin(), head.end(), image.begin());
  image[162] = 0xDB;
  image[163] = 0xA5;
  const Bytes ota{0x00, 0x48, 0x0E, 0x01};
  // Decimal digits, two to a byte, with the earlier digit in the low half. For mcc 466 and mnc 92
  // this gives 64 F6 29. Only the last two digits of mnc are used.
  const Bytes code{static_cast<std::uint8_t>((mcc / 10 % 10) << 4 | mcc / 100 % 10),
                   static_cast<std::uint8_t>(0xF0 | mcc % 10),
                   static_cast<std::uint8_t>((mnc % 10) << 4 | mnc / 10 % 10)};
  std::size_t picture = 0;
  switch (kind) {
    case Kind::GroupGraphic:
      image[12] = 0x83;
      std::copy(ota.begin(), ota.end(), image.begin() + 15);
      picture = 19;
      break;
    case Kind::LogoA:
      image[12] = 0x82;
      image[13] = 0x15;
      image[14] = 0x82;
      std::copy(code.begin(), code.end(), image.begin() + 15);
      std::copy(ota.begin(), ota.end(), image.begin() + 18);
      picture = 22;
      break;
    case Kind::LogoB:
      image[12] = 0x82;
      // Here the code follows `ota`, whereas LogoA has it in front. It fills 19 to 21, and 22 to
      // 26 stay zero before the picture.
      std::copy(ota.begin(), ota.end(), image.begin() + 15);
      std::copy(code.begin(), code.end(), image.begin() + 19);
      picture = 27;
      break;
  }
  std::copy(rows.begin(), rows.end(), image.begin() + static_cast<std::ptrdiff_t>(picture));
  return image;
}

// ---- Station ------------------------------------------------------------------

Station::Station(pc::Machine& machine, line::IrMedium& medium) : machine_(machine), medium_(medium) {
  medium_.join(this);
}

// Scheduled events hold `this` and are not cancelled here, so the machine must not run on to a
// pending one once the station is gone.
Station::~Station() { medium_.leave(this); }

// Queues a frame and returns at once; `after` runs when the last byte has left. `sent` keeps the
// body after `tamper` but without the damage done for `corrupt`, so it shows what the frame was
// meant to say.
void Station::send(const Bytes& body, int bofs, std::function<void()> after) {
  Bytes b = body;
  if (tamper) tamper(b);
  sent.push_back(Frame{machine_.clock.now(), speed, b});
  Bytes wire = sir(b, bofs);
  // `corrupt` holds frame numbers counted from 1, since the frame was already added to `sent`.
  if (std::find(corrupt.begin(), corrupt.end(), static_cast<int>(sent.size())) != corrupt.end()) {
    // A broken FCS: flip a bit of the byte before the EOF, keeping it clear
    // of the framing bytes.
    std::uint8_t& last = wire[wire.size() - 2];
    // If the flip makes a framing byte, a second one leads away from it: 0x7C becomes 0x7D, then
    // 0x7F. The receiver therefore still finds the end of the frame and reports a bad FCS, not a
    // lost frame.
    last = static_cast<std::uint8_t>(last ^ 0x01);
    if (last == BOF || last == EOF_BYTE || last == CE) last = static_cast<std::uint8_t>(last ^ 0x02);
  }
  queue_.push_back(Out{std::move(wire), std::move(after), 0, 0, sent.size() - 1});
  if (!transmitting_) start_next();
}

void Station::switch_speed(std::uint32_t bits_per_second, pc::Nanos switching) {
  // A speed change waits in the same queue as the frames, so those queued earlier still leave at
  // the old speed. It has no bytes and no entry in `sent`.
  queue_.push_back(Out{{}, {}, bits_per_second, switching});
  if (!transmitting_) start_next();
}

// Delays only the handling of received frames in pump. Bytes still come in, and sending goes on.
void Station::hold(pc::Nanos duration) { hold_until_ = machine_.clock.now() + duration; }

void Station::start_next() {
  // Takes all speed changes at the head of the queue before the next frame. The station is deaf
  // while it switches, but a waiting frame starts without delay.
  while (!queue_.empty() && queue_.front().speed_change) {
    speed = queue_.front().speed_change;
    deaf_until_ = machine_.clock.now() + queue_.front().switching;
    queue_.pop_front();
  }
  if (queue_.empty()) return;
  transmitting_ = true;
  next_byte_ = 0;
  frame_start_ = machine_.clock.now();
  // Replaces the time and speed noted when the frame was queued with those at which it really
  // starts.
  sent[queue_.front().record].time = frame_start_;
  sent[queue_.front().record].bits_per_second = speed;
  // A byte reaches the medium when it is complete, one byte time after it began.
  machine_.scheduler.at(frame_start_ + line::IrMedium::byte_time(speed), [this] { transmit_byte(); });
}

void Station::transmit_byte() {
  Out& out = queue_.front();
  medium_.transmit(this, out.wire[next_byte_++], speed);
  if (next_byte_ < out.wire.size()) {
    // Counted from the start of the frame and not from now, so that late events do not add up: the
    // byte at index n is due n + 1 byte times after frame_start_.
    machine_.scheduler.at(frame_start_ + static_cast<pc::Nanos>(next_byte_ + 1) * line::IrMedium::byte_time(speed),
                          [this] { transmit_byte(); });
    return;
  }
  // Moved out first because pop_front destroys the entry. transmitting_ is cleared before the
  // call, so `after` may send and start a frame at once; the check below then keeps a second one
  // from starting on top of it.
  std::function<void()> after = std::move(out.after);
  queue_.pop_front();
  transmitting_ = false;
  if (after) after();
  // The next queued frame follows back to back.
  if (!transmitting_) start_next();
}

void Station::ir_receive(std::uint8_t b, std::uint32_t bits_per_second) {
  // Bytes at another speed or during a switch are only counted. They leave the frame being
  // collected as it was.
  if (bits_per_second != speed || machine_.clock.now() < deaf_until_) {
    ++garbage;
    return;
  }
  // As long as no body byte is stored, BOFs are counted and bytes before the first BOF are
  // skipped. An escape in first place sets the flag and leaves the frame empty.
  if (frame_.empty()) {
    if (b == BOF) {
      ++bof_count_;
    } else if (bof_count_ != 0) {
      if (b == CE) {
        escape_ = true;
      } else {
        frame_.push_back(escape_ ? static_cast<std::uint8_t>(b ^ 0x20) : b);
        escape_ = false;
      }
    }
    return;
  }
  if (b == CE) {
    escape_ = true;
    return;
  }
  if (b == EOF_BYTE) {
    // Four bytes are the least that makes sense: address, control and the FCS. This is also what
    // lets dispatch read b[1] without a check of its own.
    const bool good = frame_.size() >= 4 && fcs_register(0xFFFF, frame_) == 0xF0B8;
    if (good) {
      Bytes body(frame_.begin(), frame_.end() - 2);
      received.push_back(Frame{machine_.clock.now(), bits_per_second, body});
      inbox_.push_back(std::move(body));
    } else {
      ++bad_fcs;
      inbox_.push_back({});  // an empty body stands for a bad frame
    }
    frame_.clear();
    // At most one pump is pending, however many frames arrive; `processing` is the time the PC
    // takes before it handles a frame.
    if (!pump_scheduled_) {
      pump_scheduled_ = true;
      machine_.scheduler.at(machine_.clock.now() + processing, [this] { pump(); });
    }
    return;
  }
  frame_.push_back(escape_ ? static_cast<std::uint8_t>(b ^ 0x20) : b);
  escape_ = false;
  // The next frame must bring a BOF of its own.
  bof_count_ = 0;
  // A frame that grows past 256 bytes is dropped, and what follows is skipped up to the next BOF.
  if (frame_.size() > 256) frame_.clear();
}

void Station::pump() {
  pump_scheduled_ = false;
  if (inbox_.empty()) return;
  if (machine_.clock.now() < hold_until_) {
    pump_scheduled_ = true;
    // The extra tick puts this after events due at the end of the hold itself. InitiatorPc relies
    // on it: its own RR leaves before frames that arrived meanwhile are handled.
    machine_.scheduler.at(hold_until_ + 1, [this] { pump(); });
    return;
  }
  Bytes body = std::move(inbox_.front());
  inbox_.pop_front();
  if (body.empty()) {
    frame_failed();
  } else {
    dispatch(body);
  }
  // One frame per pump, so each one in the inbox costs its own processing time.
  if (!inbox_.empty() && !pump_scheduled_) {
    pump_scheduled_ = true;
    machine_.scheduler.at(machine_.clock.now() + processing, [this] { pump(); });
  }
}

// ---- ResponderPc --------------------------------------------------------------

void ResponderPc::send_rr() {
  // The low address bit is clear in this side's frames and set in InitiatorPc's. The control byte
  // carries the next number expected in its top three bits: with vr at 3 it is 0x71.
  send(Bytes{static_cast<std::uint8_t>(connection & 0xFE), static_cast<std::uint8_t>(((vr & 7) << 5) | 0x11)}, 1);
}

void ResponderPc::send_i(Bytes frame) {
  // Address and control go in front of the payload. With vs 1 and vr 2 the control byte is 0x52.
  // Both counters wrap after 7.
  frame.insert(frame.begin(), {static_cast<std::uint8_t>(connection & 0xFE),
                               static_cast<std::uint8_t>((vs << 1) | (vr << 5) | 0x10)});
  send(frame, 1);
  vs = (vs + 1) % 8;
}

void ResponderPc::dispatch(const Bytes& b) {
  const std::uint8_t c = b[1];
  if (connected) controls.push_back(c);
  if ((c & 3) == 0 || (c & 3) == 2) {
    const int ns = (c >> 1) & 7;
    // Only the expected number moves the script on. A repeated or skipped frame gets an RR that
    // names the number still wanted.
    if (ns == vr) {
      vr = (vr + 1) % 8;
      script(b);
    } else {
      send_rr();
    }
    return;
  }
  if ((c & 3) == 1) {
    if ((c & 0x0F) == 1) script(b);
    return;
  }
  // 0xEF masks out the poll/final bit, so 0x93 and 0x83 are both taken as SNRM.
  switch (c & 0xEF) {
    case 0x03: {  // UI
      std::size_t start = 6;
      if (b[5] == 0x10) {
        content.clear();
        // The byte at 11 gives the length of a header to skip: with 4 there, the content starts at
        // 16. A body too short to hold that byte adds nothing.
        start = b.size() > 11 ? b[11] + 12u : b.size();
      } else {
        complete = true;
        ui_card = true;
        ++completions;
      }
      for (std::size_t i = start; i < b.size() && content.size() < 255; ++i) content.push_back(b[i]);
      send_rr();
      return;
    }
    case 0x2F: {  // XID command
      slots_heard.push_back(b[12]);
      // All slots are noted, but only slot 3 is answered, so the other side gets one answer per
      // round.
      if (b[12] == 3) {
        Bytes answer{0xFE, 0xBF, 0x01};
        append(answer, RESPONDER_ADDRESS);
        answer.insert(answer.end(), b.begin() + 3, b.begin() + 7);
        append(answer, Bytes{0x01, 0x03, 0x00, 0x05, 0x00});
        append(answer, text("Vekstation"));
        answer.push_back(0x00);
        send(answer, 11);
      }
      return;
    }
    case 0x43: {  // DISC
      Bytes ua{static_cast<std::uint8_t>(connection & 0xFE), 0x73};
      append(ua, RESPONDER_ADDRESS);
      append(ua, peer);  // the phone's address, saved from its SNRM
      send(ua, 1);
      // Queued behind the UA, which therefore still leaves at the speed the phone is listening at.
      switch_speed(9600, 10 * pc::kMillisecond);
      connected = false;
      // Makes the pending link timeout do nothing when it fires, as it no longer matches its own
      // number.
      ++generation_;
      vs = vr = 0;
      step = 0;
      return;
    }
    case 0x83: {  // SNRM
      // Byte 10 is the address given to this connection, and bytes 2 to 5 are the sender's own.
      // The UA repeats both.
      connection = b[10];
      peer.assign(b.begin() + 2, b.begin() + 6);
      Bytes ua{b[10], 0x73};
      append(ua, RESPONDER_ADDRESS);
      append(ua, peer);
      append(ua, NEGOTIATION);
      send(ua, 11);
      switch_speed(115200, 2200 * pc::kMicrosecond);
      vs = vr = 0;
      step = 0;
      connected = true;
      // Armed once at the SNRM, never restarted.
      machine_.scheduler.at(machine_.clock.now() + kLinkTimeout, [this, g = ++generation_] {
        if (g != generation_ || !connected) return;
        ++timeouts;
        connected = false;
        vs = vr = 0;
        switch_speed(9600, 10 * pc::kMillisecond);
      });
      return;
    }
    default: return;
  }
}

void ResponderPc::data_frame(const Bytes& b, bool first) {
  // These are the first three bytes of the head that pc_message writes. A frame starting with them
  // has eight bytes skipped, from 5 to 13.
  const bool envelope = b.size() > 7 && b[5] == 0x14 && b[6] == 0x7F && b[7] == 0x00;
  std::size_t start = 5;
  if (first) {
    if (envelope) start = 13;
    content.clear();
  } else if (complete && envelope) {
    start = 13;
  }
  for (std::size_t i = start; i < b.size() && content.size() < 255; ++i) content.push_back(b[i]);
  send_rr();
  // Zero here marks the last piece; InitiatorPc sends 0x80 in the same place while more follow.
  if (b[4] == 0x00) {
    complete = true;
    ++completions;
  }
}

void ResponderPc::script(const Bytes& b) {
  // The whole control byte selects the answer. As it holds both sequence numbers, it tells how far
  // the exchange has come: 0x76 is frame 3 with three of ours received, and 0x78 to 0x7E are
  // frames 4 to 7.
  switch (b[1]) {
    case 0x11:
      if (step < 2) {
        send_rr();
      } else {
        send_i({0x83, 0x00, 0x81, 0x00});
      }
      break;
    case 0x31: send_i({0x03, 0x00, 0x84, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02}); break;
    case 0x54:
      // Kept for the reply to 0x51, which has to name the same port.
      peer_lsap = b[3];
      send_rr();
      break;
    case 0x51: send_i({static_cast<std::uint8_t>(peer_lsap | 0x80), 0x02, 0x81, 0x00}); break;
    case 0x76: data_frame(b, true); break;
    case 0x78:
    case 0x7A:
    case 0x7C:
    case 0x7E: data_frame(b, false); break;
    default:
      // Disconnects only at exactly step 16 and only if no case above took the frame; otherwise an
      // RR keeps the link going.
      if (step == 16) {
        send(Bytes{static_cast<std::uint8_t>(connection & 0xFE), 0x53}, 1);
      } else {
        send_rr();
      }
      break;
  }
  ++step;
}

// ---- InitiatorPc ----------------------------------------------------------------

void InitiatorPc::start(Kind kind, const Rows& rows, int mcc, int mnc) {
  kind_ = kind;
  rows_ = rows;
  mcc_ = mcc;
  mnc_ = mnc;
  done = false;
  timed_out = false;
  restart_timeout();
  // Six numbered slots, then a closing frame with 0xFF as its slot and the name. Without slot_wait
  // they are queued back to back; with it, each is sent at its own time, which leaves room for an
  // answer in between.
  for (std::uint8_t slot = 0; slot < 6; ++slot) {
    Bytes frame{0xFF, 0x3F, 0x01};
    append(frame, INITIATOR_ADDRESS);
    append(frame, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x01, slot, 0x00});
    if (slot_wait > 0) {
      machine_.scheduler.at(machine_.clock.now() + slot * slot_wait, [this, frame] { send(frame, 11); });
    } else {
      send(frame, 11);
    }
  }
  Bytes final{0xFF, 0x3F, 0x01};
  append(final, INITIATOR_ADDRESS);
  append(final, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xFF, 0x00, 0x81, 0x01, 0x00});
  append(final, text("Nokia 6100"));
  final.push_back(0x00);
  if (slot_wait > 0) {
    machine_.scheduler.at(machine_.clock.now() + 6 * slot_wait, [this, final] { send(final, 11); });
  } else {
    send(final, 11);
  }
}

void InitiatorPc::restart_timeout() {
  // Each call takes a new generation number, so of several pending events only the latest can end
  // the link.
  machine_.scheduler.at(machine_.clock.now() + kLinkTimeout, [this, g = ++generation_] {
    if (g != generation_ || done) return;
    timed_out = true;
    done = true;
    connected = false;
    vs = vr = 0;
    switch_speed(9600, 10 * pc::kMillisecond);
  });
}

void InitiatorPc::send_rr() {
  send(Bytes{static_cast<std::uint8_t>(connection | 1), static_cast<std::uint8_t>(((vr & 7) << 5) | 0x11)}, 1);
}

void InitiatorPc::send_i(Bytes frame) {
  frame.insert(frame.begin(), {static_cast<std::uint8_t>(connection | 1),
                               static_cast<std::uint8_t>((vs << 1) | (vr << 5) | 0x10)});
  send(frame, 1);
  vs = (vs + 1) % 8;
}

void InitiatorPc::dispatch(const Bytes& b) {
  const std::uint8_t c = b[1];
  if (connected) controls.push_back(c);
  if ((c & 3) == 0 || (c & 3) == 2) {
    const int ns = (c >> 1) & 7;
    // A frame out of order is dropped without a reply here, while ResponderPc answers it with an
    // RR.
    if (ns == vr) {
      vr = (vr + 1) % 8;
      script(b);
    }
    return;
  }
  if ((c & 3) == 1) {
    if ((c & 0x0F) == 1) script(b);
    return;
  }
  switch (c & 0xEF) {
    case 0x63:  // UA
      // Tells the two UAs apart by length, with the two FCS bytes added back. ResponderPc's answer
      // to a DISC has 10 bytes, giving 12, and ends the session; its answer to an SNRM has 31 and
      // opens the link.
      if (b.size() + 2 >= 13) {
        connect_ua = b;
        switch_speed(115200, 2200 * pc::kMicrosecond);
        vs = vr = 0;
        // Frames that arrive during the next 202 ms wait, so this side's RR is the first thing
        // said at the new speed.
        hold(202 * pc::kMillisecond);
        machine_.scheduler.at(machine_.clock.now() + 202 * pc::kMillisecond, [this] {
          restart_timeout();
          send_rr();
          step = 0;
        });
        connected = true;
      } else {
        switch_speed(9600, 10 * pc::kMillisecond);
        vs = vr = 0;
        connected = false;
        done = true;
        ++generation_;
      }
      return;
    case 0xAF: {  // XID response
      xid_answer = b;
      std::string name;
      for (std::size_t i = 17; i < b.size() && b[i] != 0; ++i) name.push_back(static_cast<char>(b[i]));
      if (name.find("8810") != std::string::npos) {
        phone_class = 1;
      } else if (name.find("8210") != std::string::npos || name.find("8850") != std::string::npos) {
        phone_class = 2;
      } else {
        phone_class = 0;
      }
      // Set to 0 or more, this overrides the class found from the name, so a test can choose the
      // ports whatever the phone calls itself.
      if (forced_class >= 0) phone_class = forced_class;
      Bytes snrm{0xFF, 0x93};
      // In the answer the phone's address comes first and this side's second; the SNRM turns them
      // round, so the sender is again in front.
      snrm.insert(snrm.end(), b.begin() + 7, b.begin() + 11);
      snrm.insert(snrm.end(), b.begin() + 3, b.begin() + 7);
      snrm.push_back(connection);
      append(snrm, NEGOTIATION);
      send(snrm, 11);
      return;
    }
    default: return;
  }
}

void InitiatorPc::script(const Bytes& b) {
  const bool long_lsaps = phone_class == 1 || phone_class == 2;
  const std::uint8_t dlsap = long_lsaps ? 0x06 : 0x02, slsap = long_lsaps ? 0x04 : 0x02;
  restart_timeout();
  auto data_frame = [&](int n) {
    // Built with the first piece and reused for the other two. The 164 bytes are cut at 60 and
    // 120, so the last piece has 44, and only that one carries 0x00 in place of 0x80.
    if (n == 0) message_ = pc_message(kind_, rows_, mcc_, mnc_);
    const std::size_t from = static_cast<std::size_t>(n) * 60, to = std::min<std::size_t>(from + 60, 164);
    Bytes frame{dlsap, slsap, static_cast<std::uint8_t>(n < 2 ? 0x80 : 0x00)};
    frame.insert(frame.end(), message_.begin() + static_cast<std::ptrdiff_t>(from),
                 message_.begin() + static_cast<std::ptrdiff_t>(to));
    send_i(frame);
  };
  switch (b[1]) {
    case 0x11:
      if (step > 0) {
        send_i({0x80, 0x03, 0x01, 0x00});
      } else {
        send_rr();
      }
      break;
    case 0x30: {
      Bytes query{0x00, 0x03, 0x84, 0x05};
      append(query, text("IrLPT"));
      query.push_back(0x12);
      append(query, text("IrDA:IrLMP:LsapSel"));
      send_i(query);
      break;
    }
    case 0x52:
      send_i({static_cast<std::uint8_t>(long_lsaps ? 0x86 : 0x82), slsap, 0x01, 0x00});
      break;
    // The phone's replies drive the transfer. The first piece is frame 3, so the RR asking for
    // number 4, 0x91, calls for the second, and 0xB1, asking for 5, for the third.
    case 0x74: data_frame(0); break;
    case 0x91: data_frame(1); break;
    case 0xB1: data_frame(2); break;
    default:
      if (step >= 10) {
        // The callback runs once the disconnect has fully left. The phone's answer is then held
        // for 500 ms, and this side's RR goes out ahead of its handling.
        send(Bytes{static_cast<std::uint8_t>(connection | 1), 0x53}, 1, [this] {
          hold(500 * pc::kMillisecond);
          machine_.scheduler.at(machine_.clock.now() + 500 * pc::kMillisecond, [this] { send_rr(); });
        });
      } else {
        send_rr();
      }
      break;
  }
  ++step;
}

// ---- NoisyLink --------------------------------------------------------------------

NoisyLink::NoisyLink(line::IrMedium& a, line::IrMedium& b, double bit_error_rate, unsigned seed)
    : a_(a), b_(b), on_a_(*this, b), on_b_(*this, a), rate_(bit_error_rate), state_(seed * 2654435761u + 1) {
  // Each side listens in one medium and sends into the other under its twin's name. As a medium
  // does not return a byte to its sender, a forwarded byte is not picked up again and sent back.
  on_a_.twin = &on_b_;
  on_b_.twin = &on_a_;
  a_.join(&on_a_);
  b_.join(&on_b_);
}

NoisyLink::~NoisyLink() {
  a_.leave(&on_a_);
  b_.leave(&on_b_);
}

std::uint8_t NoisyLink::noise(std::uint8_t byte) {
  for (int bit = 0; bit < 8; ++bit) {
    // A seeded generator, so the same seed and traffic give the same errors. Its top 53 bits
    // divided by 2^53 give a number from 0 up to but not including 1: a rate of 0 flips nothing
    // and a rate of 1 flips every bit. Both directions draw from the same state.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    const double u = static_cast<double>(state_ >> 11) / 9007199254740992.0;
    if (u < rate_) {
      byte = static_cast<std::uint8_t>(byte ^ (1u << bit));
      ++flipped;
    }
  }
  return byte;
}

void NoisyLink::Side::ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) {
  // Passes the byte on with its speed unchanged; only the data bits can be damaged.
  to_.transmit(twin, link_.noise(byte), bits_per_second);
}

}  // namespace phone_test
