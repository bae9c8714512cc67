// The link engine with a peer that does what any standard IrLAP/IrLMP
// station may: LSAPs of its own choice, an IAS connection closed before the
// data connect, extra polls, frames lost on the way, a minimum turnaround it
// needs, a data LSAP that only its IAS answer names.
#include <gtest/gtest.h>

#include <string>

#include "base/app_state.h"
#include "irda/initiator.h"
#include "irda/link.h"
#include "irda/responder.h"
#include "irda/templates.h"
#include "pc/uart.h"
#include "wire.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kPeer = {0x11, 0x22, 0x33, 0x44};
const std::string kFailText = " Fail, Please try again later.        ";

std::uint8_t i_ctl(int ns, int nr) { return static_cast<std::uint8_t>((nr << 5) | (ns << 1) | 0x10); }
std::uint8_t rr_ctl(int nr) { return static_cast<std::uint8_t>((nr << 5) | 0x11); }

Bytes info_of(const wire::Frame& f) { return Bytes(f.bytes.begin() + 2, f.bytes.end()); }

// The negotiation parameters with another value of one parameter.
Bytes params_with(std::uint8_t parameter, std::uint8_t bits) {
  Bytes p(NEGOTIATION_PARAMETERS.begin(), NEGOTIATION_PARAMETERS.end());
  for (std::size_t i = 0; i + 2 < p.size(); i += 2 + p[i + 1]) {
    if (p[i] == parameter) p[i + 2] = bits;
  }
  return p;
}
Bytes params_with_turnaround(std::uint8_t bits) { return params_with(0x86, bits); }

// The baud-rate value of a parameter list that begins with it.
std::uint8_t offered_speeds(const wire::Frame& f, std::size_t params_at) { return f.bytes[params_at + 2]; }

// What the peer offers, what the line behind the PC's port can carry, and
// the speed the connection must run at: the fastest of both offers, the PC's
// cut to its line.
struct SpeedCase {
  std::uint8_t peer, line;
  std::uint8_t offer;  // what the PC's SNRM or UA offers
  std::uint32_t bits_per_second;
};
const SpeedCase kSpeedCases[] = {
    {0x3E, pc::kAllSpeeds, 0x3E, 115200}, {0x02, pc::kAllSpeeds, 0x3E, 9600},
    {0x0E, pc::kAllSpeeds, 0x3E, 38400},  {0x16, pc::kAllSpeeds, 0x3E, 57600},
    {0x3E, 0x06, 0x06, 19200},            {0x3E, 0x02, 0x02, 9600},
    {0x2A, 0x0E, 0x0E, 38400},            {0x24, 0x1A, 0x1A, 9600},  // nothing above 9600 in common
};

class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override { wire::open_port(machine, recorder); }
  std::vector<wire::Frame> sent() { return recorder.take_frames(); }
  wire::Frame one_sent() {
    auto frames = sent();
    EXPECT_EQ(frames.size(), 1u);
    return frames.empty() ? wire::Frame{} : frames[0];
  }

  pc::Machine machine;
  wire::Recorder recorder;
};

// ---- the PC as responder ----------------------------------------------------------

class ResponderPeer : public PeerTest {
 protected:
  void receive(const Bytes& body, int bofs = 1) {
    for (std::uint8_t b : wire::encode(body, bofs)) responder_byte(b);
  }
  void connect(const Bytes& params = Bytes(NEGOTIATION_PARAMETERS.begin(), NEGOTIATION_PARAMETERS.end())) {
    Bytes snrm = {0xFF, 0x93, kPeer[0], kPeer[1], kPeer[2], kPeer[3], 0x56, 0x4B, 0x53, 0x00, 0x5A};
    snrm.insert(snrm.end(), params.begin(), params.end());
    receive(snrm, 11);
    sent();
  }
  Bytes command(std::uint8_t control, Bytes info = {}) {
    Bytes body = {0x5B, control};
    body.insert(body.end(), info.begin(), info.end());
    return body;
  }
};

// The peer's IAS client sits on LSAP 0x11 and its data client on 0x12; it
// polls once more than the phones do, and closes its IAS connection before
// it connects to the data service. Every IrLMP answer goes to the LSAP pair
// of its request, the disconnect is not taken for the data connect, and the
// data arrive.
TEST_F(ResponderPeer, AnswersGoToTheRequestsLsapsAndAnEarlyIasDisconnectIsNoDataConnect) {
  connect();
  receive(command(rr_ctl(0)));  // an extra poll before anything
  EXPECT_EQ(one_sent().bytes, (Bytes{0x5A, rr_ctl(0)}));
  receive(command(i_ctl(0, 0), {0x80, 0x11, 0x01, 0x00}));  // connect to IAS from 0x11
  EXPECT_EQ(one_sent().bytes, (Bytes{0x5A, rr_ctl(1)}));
  receive(command(rr_ctl(0)));
  wire::Frame f = one_sent();
  EXPECT_EQ(f.bytes[1], i_ctl(0, 1));
  EXPECT_EQ(info_of(f), (Bytes{0x91, 0x00, 0x81, 0x00})) << "connect confirm to 0x11 from the IAS server";

  Bytes query = {0x00, 0x11, 0x84, 0x05, 'I', 'r', 'L', 'P', 'T', 0x12};
  for (char c : std::string("IrDA:IrLMP:LsapSel")) query.push_back(static_cast<std::uint8_t>(c));
  receive(command(i_ctl(1, 1), query));
  EXPECT_EQ(one_sent().bytes, (Bytes{0x5A, rr_ctl(2)}));
  receive(command(rr_ctl(1)));
  f = one_sent();
  EXPECT_EQ(f.bytes[1], i_ctl(1, 2));
  EXPECT_EQ(info_of(f), (Bytes{0x11, 0x00, 0x84, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02}));

  receive(command(i_ctl(2, 2), {0x80, 0x11, 0x02, 0x01}));  // the IAS connection closed
  EXPECT_EQ(one_sent().bytes, (Bytes{0x5A, rr_ctl(3)}));
  receive(command(i_ctl(3, 2), {0x82, 0x12, 0x01, 0x00}));  // connect to LSAP 2 from 0x12
  EXPECT_EQ(one_sent().bytes, (Bytes{0x5A, rr_ctl(4)}));
  receive(command(rr_ctl(2)));
  f = one_sent();
  EXPECT_EQ(f.bytes[1], i_ctl(2, 4));
  EXPECT_EQ(info_of(f), (Bytes{0x92, 0x02, 0x81, 0x00})) << "connect confirm to 0x12 from LSAP 2";

  receive(command(i_ctl(4, 3), {0x02, 0x12, 0x00, 'h', 'i'}));
  EXPECT_EQ(one_sent().bytes, (Bytes{0x5A, rr_ctl(5)}));
  EXPECT_EQ(app.content_complete, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(app.content_buffer.data())), "hi");
  // The polls that follow get RR until the script's last step, then RD.
  int polls = 0;
  for (;;) {
    receive(command(rr_ctl(3)));
    f = one_sent();
    ++polls;
    if (f.bytes[1] == 0x53 || polls > 20) break;
    EXPECT_EQ(f.bytes[1], rr_ctl(5));
  }
  EXPECT_EQ(f.bytes, (Bytes{0x5A, 0x53}));
  EXPECT_EQ(app.responder_step, RESPONDER_LAST_STEP + 1);
}

// The peer's poll still acknowledges only what came before the PC's last
// I-frame: that frame went missing and goes again, unchanged, before
// anything new; then the exchange carries on with the next N(s).
TEST_F(ResponderPeer, AnIFrameThePeerMissedGoesAgainUnchanged) {
  connect();
  receive(command(i_ctl(0, 0), {0x80, 0x03, 0x01, 0x00}));
  receive(command(rr_ctl(0)));
  sent();
  receive(command(rr_ctl(0)));  // step 2: the connect confirm, N(s) 0
  const wire::Frame confirm = one_sent();
  receive(command(rr_ctl(0)));  // N(r) 0: it was lost
  EXPECT_EQ(one_sent().bytes, confirm.bytes);
  receive(command(rr_ctl(0)));  // and lost again
  EXPECT_EQ(one_sent().bytes, confirm.bytes);
  receive(command(i_ctl(0, 0), {0x80, 0x03, 0x01, 0x00}));  // the peer repeats its request too
  EXPECT_EQ(one_sent().bytes, confirm.bytes);
  EXPECT_EQ(app.vr, 1) << "the repeat is not taken twice";
  receive(command(i_ctl(1, 1), {0x00, 0x03, 0x84, 0x00}));  // now acknowledged: the query
  EXPECT_EQ(one_sent().bytes, (Bytes{0x5A, rr_ctl(2)}));
  receive(command(rr_ctl(1)));
  EXPECT_EQ(one_sent().bytes[1], i_ctl(1, 2)) << "the IAS answer with the next N(s)";
}

// The PC's frames start no sooner after the peer's frame than the minimum
// turnaround its SNRM asked for (0x03: 5 ms; 0x10: 0.1 ms; 0x80: none).
TEST_F(ResponderPeer, AnswersKeepThePeersMinimumTurnaround) {
  struct Case {
    std::uint8_t bits;
    pc::Nanos at_least, below;
  };
  const Case cases[] = {{0x03, 5 * pc::kMillisecond, 6 * pc::kMillisecond},
                        {0x10, 100 * pc::kMicrosecond, 1 * pc::kMillisecond},
                        {0x80, 0, 100 * pc::kMicrosecond}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.bits));
    wire::open_port(machine, recorder);
    Bytes snrm = {0xFF, 0x93, kPeer[0], kPeer[1], kPeer[2], kPeer[3], 0x56, 0x4B, 0x53, 0x00, 0x5A};
    const Bytes params = params_with_turnaround(c.bits);
    snrm.insert(snrm.end(), params.begin(), params.end());
    pc::Nanos before = machine.clock.now();
    receive(snrm, 11);
    wire::Frame ua = one_sent();
    EXPECT_GE(ua.start - before, c.at_least);
    EXPECT_LT(ua.start - before, c.below + 2 * pc::kMillisecond);  // the UA's own start-up at 9600 bit/s
    before = machine.clock.now();
    receive(command(rr_ctl(0)));
    const wire::Frame rr = one_sent();
    EXPECT_GE(rr.start - before, c.at_least);
    EXPECT_LT(rr.start - before, c.below);
  }
}

// The SNRM's speeds and the line's: the UA offers the PC's speeds that the
// line can carry, and the port moves to the fastest both offered.
TEST_F(ResponderPeer, TheConnectionRunsAtTheFastestSpeedBothOffer) {
  for (const SpeedCase& c : kSpeedCases) {
    SCOPED_TRACE(std::to_string(c.peer) + " over a line of " + std::to_string(c.line));
    wire::open_port(machine, recorder);
    recorder.line_speeds = c.line;
    Bytes snrm = {0xFF, 0x93, kPeer[0], kPeer[1], kPeer[2], kPeer[3], 0x56, 0x4B, 0x53, 0x00, 0x5A};
    const Bytes params = params_with(0x01, c.peer);
    snrm.insert(snrm.end(), params.begin(), params.end());
    receive(snrm, 11);
    const wire::Frame ua = one_sent();
    ASSERT_TRUE(ua.fcs_good);
    EXPECT_EQ(offered_speeds(ua, 10), c.offer);
    EXPECT_EQ(machine.uart(1)->bits_per_second(), c.bits_per_second);
    receive(command(rr_ctl(0)));
    const wire::Frame rr = one_sent();
    EXPECT_EQ(rr.bits_per_second, c.bits_per_second);
    EXPECT_EQ(rr.bytes, (Bytes{0x5A, rr_ctl(0)}));
  }
}

// The UA to the peer's SNRM was lost: nothing arrives at the new speed. The
// PC stays there past the time a peer that heard the UA but whose first
// frame the PC missed (while it switched) polls again after its F-timer
// (500 ms), then listens at 9600 bit/s again and answers the peer's next
// SNRM as the first. A peer that polls keeps the connection, at once or
// after its F-timer; bytes that make no frame (a repeated SNRM at 9600 bit/s
// as garbled bytes at the new speed) do not tell that the peer heard.
TEST_F(ResponderPeer, ASilentConnectionIsGivenUpInTimeForTheRepeatedSnrm) {
  enum class Peer { Silent, PollsAtOnce, PollsAfterItsFTimer, Garbled };
  for (const Peer peer : {Peer::Silent, Peer::PollsAtOnce, Peer::PollsAfterItsFTimer, Peer::Garbled}) {
    SCOPED_TRACE(static_cast<int>(peer));
    const bool keeps = peer == Peer::PollsAtOnce || peer == Peer::PollsAfterItsFTimer;
    wire::open_port(machine, recorder);
    connect();
    ASSERT_EQ(machine.uart(1)->bits_per_second(), 115200u);
    pc::delay(200);
    if (peer == Peer::PollsAtOnce) {
      receive(command(rr_ctl(0)));
      sent();
    }
    if (peer == Peer::Garbled) {
      for (std::uint8_t b : Bytes{0x00, 0xC0, 0x1F, 0xFE, 0x00, 0x80, 0xC1}) responder_byte(b);
      sent();
    }
    responder_idle();
    EXPECT_EQ(machine.uart(1)->bits_per_second(), 115200u) << "200 ms after the UA";
    pc::delay(320);
    responder_idle();
    EXPECT_EQ(machine.uart(1)->bits_per_second(), 115200u) << "when the peer's F-timer has run out";
    if (peer == Peer::PollsAfterItsFTimer) {
      receive(command(rr_ctl(0)));
      sent();
    }
    pc::delay(100);
    responder_idle();
    EXPECT_EQ(machine.uart(1)->bits_per_second(), keeps ? 115200u : 9600u);
    EXPECT_EQ(app.connected, keeps ? 1 : 0);
    EXPECT_EQ(app.lead_bofs, keeps ? 1 : 11);
    EXPECT_EQ(app.timer_armed, 1) << "the link time-out still runs";
    EXPECT_TRUE(sent().empty()) << "nothing is sent";
  }
  // The repeated SNRM is answered like the first, after the PC gave the
  // connection up and while it still holds it (the peer asks again sooner,
  // or the link runs at 9600 bit/s): a UA with all its BOFs.
  for (const int wait_ms : {700, 400}) {
    SCOPED_TRACE(wait_ms);
    wire::open_port(machine, recorder);
    connect();
    pc::delay(wait_ms);
    responder_idle();
    Bytes snrm = {0xFF, 0x93, kPeer[0], kPeer[1], kPeer[2], kPeer[3], 0x56, 0x4B, 0x53, 0x00, 0x5A};
    snrm.insert(snrm.end(), NEGOTIATION_PARAMETERS.begin(), NEGOTIATION_PARAMETERS.end());
    receive(snrm, 11);
    const wire::Frame ua = one_sent();
    EXPECT_TRUE(ua.fcs_good);
    EXPECT_EQ(ua.bofs, 11);
    ASSERT_GE(ua.bytes.size(), 2u);
    EXPECT_EQ(ua.bytes[1], 0x73);
    EXPECT_EQ(machine.uart(1)->bits_per_second(), 115200u);
    EXPECT_EQ(app.connected, 1);
    EXPECT_EQ(app.timer_armed, 1);
  }
}

// ---- the PC as initiator ----------------------------------------------------------

class InitiatorPeer : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    app.initiator_active = 1;
    app.timer_armed = 1;
    app.timer_start = pc::bios_ticks();
  }
  void receive(const Bytes& body, int bofs = 1) {
    for (std::uint8_t b : wire::encode(body, bofs)) initiator_byte(b);
  }
  Bytes response(std::uint8_t control, Bytes info = {}) {
    Bytes body = {static_cast<std::uint8_t>(app.connection_address & 0xFE), control};
    body.insert(body.end(), info.begin(), info.end());
    return body;
  }
  void discovered(const std::string& nickname = "Station") {
    Bytes xid = {0xFE, 0xBF, 0x01, kPeer[0], kPeer[1], kPeer[2], kPeer[3], 0x00, 0x00, 0x4C, 0x1B,
                 0x01, 0x02, 0x00, 0x82, 0x01, 0x00};
    xid.insert(xid.end(), nickname.begin(), nickname.end());
    receive(xid, 11);
  }
  void connect(const Bytes& params = Bytes(NEGOTIATION_PARAMETERS.begin(), NEGOTIATION_PARAMETERS.end())) {
    discovered();
    Bytes ua = response(0x73, {kPeer[0], kPeer[1], kPeer[2], kPeer[3], 0x00, 0x00, 0x4C, 0x1B});
    ua.insert(ua.end(), params.begin(), params.end());
    receive(ua, 11);
    sent();
  }
  // As far as the PC's IAS query, acknowledged.
  void through_ias_connect() {
    connect();
    receive(response(rr_ctl(0)));
    receive(response(rr_ctl(0)));
    receive(response(i_ctl(0, 1), {0x83, 0x00, 0x81, 0x00}));
    sent();
  }
};

// The data LSAP comes from the IAS answer when that is a well-formed
// integer; otherwise from the phone class (LSAP 2 for a peer that is none of
// the newer phones).
TEST_F(InitiatorPeer, TheDataLsapIsTheOneTheIasAnswerNames) {
  struct Case {
    const char* name;
    Bytes answer;  // the IrLMP data PDU of the IAS answer
    std::uint8_t lsap;
  };
  const Case cases[] = {
      {"integer 0x10", {0x03, 0x00, 0x84, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x10}, 0x10},
      {"integer 0x6F", {0x03, 0x00, 0x84, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x6F}, 0x6F},
      {"no such class", {0x03, 0x00, 0x84, 0x01}, 0x02},
      {"a string, not an integer", {0x03, 0x00, 0x84, 0x00, 0x00, 0x01, 0x00, 0x01, 0x03, 0x00, 0x01, 'x', 0x00}, 0x02},
      {"no list entry", {0x03, 0x00, 0x84, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x10}, 0x02},
      {"LSAP beyond 0x6F", {0x03, 0x00, 0x84, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x70}, 0x02},
      {"cut short", {0x03, 0x00, 0x84, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00}, 0x02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wire::open_port(machine, recorder);
    SetUp();
    through_ias_connect();
    receive(response(i_ctl(1, 2), c.answer));
    wire::Frame f = one_sent();
    EXPECT_EQ(info_of(f), (Bytes{static_cast<std::uint8_t>(0x80 | c.lsap), 0x02, 0x01, 0x00}));
    receive(response(i_ctl(2, 3), {0x82, c.lsap, 0x81, 0x00}));
    f = one_sent();
    EXPECT_EQ(f.bytes[1], 0x76);
    EXPECT_EQ(Bytes(f.bytes.begin() + 2, f.bytes.begin() + 4), (Bytes{c.lsap, 0x02}));
  }
}

// A peer whose N(r) shows that the PC's last I-frame did not arrive gets
// that frame again, unchanged, and the script does not move on.
TEST_F(InitiatorPeer, AnIFrameThePeerMissedGoesAgainUnchanged) {
  connect();
  receive(response(rr_ctl(0)));
  sent();
  receive(response(rr_ctl(0)));
  const wire::Frame lm_connect = one_sent();
  ASSERT_EQ(lm_connect.bytes[1], i_ctl(0, 0));
  const auto step = app.initiator_step;
  receive(response(rr_ctl(0)));  // still N(r) 0
  EXPECT_EQ(one_sent().bytes, lm_connect.bytes);
  EXPECT_EQ(app.initiator_step, step);
  receive(response(i_ctl(0, 1), {0x83, 0x00, 0x81, 0x00}));
  const wire::Frame query = one_sent();
  EXPECT_EQ(query.bytes[1], i_ctl(1, 1));
  EXPECT_EQ(Bytes(query.bytes.begin() + 2, query.bytes.begin() + 4), (Bytes{0x00, 0x03}));
}

// No answer within the F-timer: the PC polls at each speed it offered,
// fastest first (a station whose UA was lost listens at the one it chose),
// then the SNRM goes again at 9600 bit/s; on the connection the last poll
// goes again; a frame that does come in first is answered as usual.
TEST_F(InitiatorPeer, TheFTimerRepeatsTheSnrmAndThePoll) {
  discovered();
  const wire::Frame snrm = one_sent();
  ASSERT_EQ(snrm.bytes[1], 0x93);
  pc::delay(500);
  initiator_idle();
  EXPECT_TRUE(sent().empty()) << "within the F-timer";
  pc::delay(150);
  initiator_idle();
  const auto frames = sent();
  ASSERT_EQ(frames.size(), 6u);
  const std::uint32_t speeds[] = {115200, 57600, 38400, 19200, 9600};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(speeds[i]);
    EXPECT_EQ(frames[i].bytes, (Bytes{static_cast<std::uint8_t>(app.connection_address | 1), rr_ctl(0)}));
    EXPECT_EQ(frames[i].bits_per_second, speeds[i]);
    EXPECT_EQ(frames[i].bofs, 1);
  }
  EXPECT_EQ(frames[5].bytes, snrm.bytes);
  EXPECT_EQ(frames[5].bits_per_second, 9600u);
  EXPECT_EQ(frames[5].bofs, 11);
  EXPECT_EQ(app.lead_bofs, 11);
  EXPECT_EQ(app.connected, 0);
  Bytes ua = response(0x73, {kPeer[0], kPeer[1], kPeer[2], kPeer[3], 0x00, 0x00, 0x4C, 0x1B});
  ua.insert(ua.end(), NEGOTIATION_PARAMETERS.begin(), NEGOTIATION_PARAMETERS.end());
  receive(ua, 11);
  const wire::Frame rr = one_sent();
  pc::delay(500);
  initiator_idle();
  EXPECT_TRUE(sent().empty()) << "within the F-timer";
  pc::delay(150);
  initiator_idle();
  EXPECT_EQ(one_sent().bytes, rr.bytes);
}

// The SNRM offers the PC's speeds that the line can carry, and the UA's
// speeds bring the port to the fastest both offered.
TEST_F(InitiatorPeer, TheConnectionRunsAtTheFastestSpeedBothOffer) {
  for (const SpeedCase& c : kSpeedCases) {
    SCOPED_TRACE(std::to_string(c.peer) + " over a line of " + std::to_string(c.line));
    wire::open_port(machine, recorder);
    SetUp();
    recorder.line_speeds = c.line;
    discovered();
    const wire::Frame snrm = one_sent();
    ASSERT_TRUE(snrm.fcs_good);
    EXPECT_EQ(offered_speeds(snrm, 11), c.offer);
    Bytes ua = response(0x73, {kPeer[0], kPeer[1], kPeer[2], kPeer[3], 0x00, 0x00, 0x4C, 0x1B});
    const Bytes params = params_with(0x01, c.peer);
    ua.insert(ua.end(), params.begin(), params.end());
    receive(ua, 11);
    EXPECT_EQ(machine.uart(1)->bits_per_second(), c.bits_per_second);
    const wire::Frame rr = one_sent();
    EXPECT_EQ(rr.bits_per_second, c.bits_per_second);
    EXPECT_EQ(rr.bytes[1], rr_ctl(0));
  }
}

// The polls on a connection stop within the negotiated link disconnect
// time: the peer has given the link up by then.
TEST_F(InitiatorPeer, PollsStopWithinTheLinkDisconnectTime) {
  for (const int bits : {0x01, 0x07, 0xFF}) {  // 3, 12 and 40 s
    SCOPED_TRACE(bits);
    wire::open_port(machine, recorder);
    SetUp();
    connect(params_with(0x08, static_cast<std::uint8_t>(bits)));
    const pc::Nanos connected_at = machine.clock.now();
    int polls = 0;
    pc::Nanos last = connected_at;
    while (app.initiator_active == 1 && machine.clock.now() - connected_at < 60 * pc::kSecond) {
      pc::delay(50);
      app.timer_start = pc::bios_ticks();  // the link time-out is the main loop's, not this test's
      initiator_idle();
      for (const auto& f : sent()) {
        if (f.bytes.size() == 2 && f.bytes[1] == rr_ctl(0)) {
          ++polls;
          last = f.start;
        }
      }
    }
    const int seconds = bits == 0x01 ? 3 : bits == 0x07 ? 12 : 40;
    EXPECT_EQ(app.initiator_active, 0) << "the link counted as lost";
    EXPECT_LE(last - connected_at, seconds * pc::kSecond);
    EXPECT_GT(last - connected_at, seconds * pc::kSecond - 1300 * pc::kMillisecond) << polls << " polls";
  }
}

// The connection address is never the null or the broadcast address, over
// many draws.
TEST_F(InitiatorPeer, TheConnectionAddressIsNeverReserved) {
  for (unsigned seed = 0; seed < 400; ++seed) {
    pc::crt_srand(seed);
    discovered();
    const wire::Frame snrm = one_sent();
    ASSERT_NE(snrm.bytes[10], 0x00) << seed;
    ASSERT_NE(snrm.bytes[10], 0xFE) << seed;
    ASSERT_EQ(snrm.bytes[10] & 1, 0) << seed;
  }
}

std::string status_line(pc::Machine& machine) {
  std::string text;
  for (int i = 0; i < 38; ++i) text += static_cast<char>(machine.vga.text_char(23, i));
  return text;
}

// A data service that refuses the connection gets no data frames, and the
// send ends with the failure text, not as a success; a send whose last data
// frame was acknowledged ends without it.
TEST_F(InitiatorPeer, OnlyAnAcknowledgedTransferEndsAsASuccess) {
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused ? "refused" : "accepted");
    wire::open_port(machine, recorder);
    SetUp();
    through_ias_connect();
    receive(response(i_ctl(1, 2), {0x03, 0x00, 0x84, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02}));
    sent();
    if (refused) {
      receive(response(i_ctl(2, 3), {0x82, 0x02, 0x02, 0x08}));  // disconnect: no such client
      EXPECT_EQ(one_sent().bytes[1], rr_ctl(3)) << "no data frame";
    } else {
      receive(response(i_ctl(2, 3), {0x82, 0x02, 0x81, 0x00}));
      receive(response(rr_ctl(4)));
      receive(response(rr_ctl(5)));
      const auto frames = sent();
      ASSERT_EQ(frames.size(), 3u);
      EXPECT_EQ(frames[2].bytes[1], 0x7A);
    }
    // Polls until the PC disconnects.
    bool disc = false;
    for (int i = 0; i < 12 && !disc; ++i) {
      receive(response(rr_ctl(refused ? 3 : 6)));
      for (const auto& f : sent()) disc = disc || f.bytes[1] == 0x53;
    }
    ASSERT_TRUE(disc);
    receive(response(0x73, {kPeer[0], kPeer[1], kPeer[2], kPeer[3], 0x00, 0x00, 0x4C, 0x1B}));
    EXPECT_EQ(app.initiator_active, 0);
    EXPECT_EQ(status_line(machine), refused ? kFailText : std::string(38, ' '));
  }
}

// A station that refuses the connection with DM ends the send at once, as
// a failure.
TEST_F(InitiatorPeer, ADmToTheSnrmEndsTheSend) {
  discovered();
  sent();
  receive(response(0x1F));
  EXPECT_EQ(app.initiator_active, 0);
  EXPECT_EQ(app.timer_armed, 0);
  EXPECT_EQ(machine.uart(1)->bits_per_second(), 9600u);
  EXPECT_EQ(status_line(machine), kFailText);
  pc::delay(700);
  initiator_idle();
  EXPECT_TRUE(sent().empty()) << "no SNRM after the refusal";
}

}  // namespace
