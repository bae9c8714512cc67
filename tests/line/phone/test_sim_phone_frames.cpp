// The phone's SIR framing, IrLAP frame pieces, negotiation and IrLMP/IAS.
#include <gtest/gtest.h>

#include <random>

#include "line/phone/phone_frames.h"
#include "line/phone/phone_lmp.h"
#include "line/sir_codec.h"
#include "phone_test_support.h"

namespace {

using namespace line::phone;
using line::Bytes;

TEST(PhoneFrames, ControlBytesDecode) {
  struct Case {
    std::uint8_t c;
    FrameKind kind;
    int ns, nr;
    bool pf;
    std::uint8_t u;
  };
  const Case cases[] = {
      {0x10, FrameKind::I, 0, 0, true, 0},     {0x7A, FrameKind::I, 5, 3, true, 0},
      {0x74, FrameKind::I, 2, 3, true, 0},     {0xD1, FrameKind::RR, 0, 6, true, 0},
      {0x01, FrameKind::RR, 0, 0, false, 0},   {0x35, FrameKind::RNR, 0, 1, true, 0},
      {0x59, FrameKind::REJ, 0, 2, true, 0},   {0x93, FrameKind::U, 0, 0, true, kSnrm},
      {0x53, FrameKind::U, 0, 0, true, kDisc}, {0x2F, FrameKind::U, 0, 0, false, kXidCommand},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.c));
    const Control ctl = decode_control(c.c);
    EXPECT_EQ(ctl.kind, c.kind);
    EXPECT_EQ(ctl.pf, c.pf);
    if (c.kind == FrameKind::I) {
      EXPECT_EQ(ctl.ns, c.ns);
    }
    // In a U frame the top three bits belong to the command code, so there is no nr to compare.
    if (c.kind == FrameKind::U) {
      EXPECT_EQ(ctl.u, c.u);
    } else {
      EXPECT_EQ(ctl.nr, c.nr);
    }
  }
  // The send count comes first and P/F is set by the builder: 3 << 5 | 0x10 | 3 << 1 is 0x76. The
  // next line, with unequal counts, would catch swapped arguments.
  EXPECT_EQ(i_control(3, 3), 0x76);
  EXPECT_EQ(i_control(1, 2), 0x52);
  EXPECT_EQ(rr_control(4), 0x91);
}

// Offset 17 follows from the layout: address, control and format (3), two device addresses (8),
// flags, slot and version (3), two hint bytes and the character set (3). Ten letters and a closing
// zero make 28.
TEST(PhoneFrames, DiscoveryAnswerPutsTheNicknameAtOffset17) {
  Xid xid;
  xid.format = kDiscoveryFormat;
  xid.source = {1, 2, 3, 4};
  xid.destination = {0x00, 0x00, 0x4C, 0x1B};
  xid.flags = 0x01;
  xid.slot = 2;
  xid.info = DiscoveryInfo{{0x81, 0x01}, 0x00, "Nokia 8210"};
  const Bytes body = build_xid(kBroadcastResponse, kXidResponse | kPf, xid);
  ASSERT_EQ(body.size(), 28u);
  EXPECT_EQ(std::string(body.begin() + 17, body.begin() + 27), "Nokia 8210");
  EXPECT_EQ(body.back(), 0x00);
  std::string problem;
  const auto back = parse_xid(body, problem);
  ASSERT_TRUE(back);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(back->info->nickname, "Nokia 8210");
  EXPECT_EQ(back->slot, 2);
  // The low two flag bits code the slot count; 0x03 stands for 16.
  EXPECT_EQ(discovery_slot_count(0x03), 16);
  EXPECT_FALSE(parse_xid(Bytes(10, 0), problem));
}

TEST(PhoneFrames, NegotiationWithThePcProgramsParameters) {
  const Bytes pc{0x01, 0x01, 0x3E, 0x82, 0x01, 0x07, 0x83, 0x01, 0x01, 0x84, 0x01,
                 0x01, 0x85, 0x01, 0xFC, 0x86, 0x01, 0x03, 0x08, 0x01, 0xFF};
  std::vector<std::string> problems;
  const LinkParams peer = parse_params(pc, problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(encode_params(peer), pc);
  // Speed and disconnect time come from what both sides offer: 0x3E on each side gives its top
  // bit, 115200, and 0x01 against 0xFF leaves 3 s. The turnaround times are the peer's own: its
  // 0x07 gives 100 ms and its 0x03 gives 5 ms, neither of which this side's masks contain.
  LinkParams own{0x3E, 0x01, 0x01, 0x01, 0x80, 0x10, 0x01};
  std::string problem;
  const auto s = negotiate(own, peer, problem);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->bits_per_second, 115200u);
  EXPECT_EQ(s->data_size, 64);
  EXPECT_EQ(s->window, 1);
  EXPECT_EQ(s->extra_bofs, 0);
  EXPECT_EQ(s->min_turnaround, 5 * pc::kMillisecond);
  EXPECT_EQ(s->max_turnaround, 100 * pc::kMillisecond);
  EXPECT_EQ(s->disconnect, 3 * pc::kSecond);
  own.baud = 0x02;  // 9600 only
  EXPECT_EQ(negotiate(own, peer, problem)->bits_per_second, 9600u);
  own.baud = 0x01;  // 2400 only: nothing in common
  EXPECT_FALSE(negotiate(own, peer, problem));
}

TEST(PhoneFrames, MalformedParametersAreReported) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* problem;
  };
  const Case cases[] = {
      {"missing", {0x01, 0x01, 0x3E}, "window size missing"},
      {"twice", {0x01, 0x01, 0x3E, 0x01, 0x01, 0x3E}, "baud rate given twice"},
      {"unknown", {0x01, 0x01, 0x3E, 0x99, 0x01, 0x00}, "unknown parameter 99"},
      {"length", {0x84, 0x02, 0x01, 0x01}, "window size has length 2"},
      {"truncated", {0x01, 0x01, 0x3E, 0x82, 0x05, 0x07}, "runs past the end"},
      {"no 9600", {0x01, 0x01, 0x20}, "leaves out 9600"},
      {"empty value", {0x83, 0x01, 0x00}, "data size offers no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> problems;
    parse_params(c.bytes, problems);
    // A short block can raise several problems at once, since absent parameters are reported too,
    // so the expected text may stand anywhere in the list.
    bool found = false;
    for (const auto& p : problems) found = found || p.find(c.problem) != std::string::npos;
    EXPECT_TRUE(found) << (problems.empty() ? "no problem" : problems.front());
  }
}

TEST(PhoneLmp, IasQueryAndAnswerRoundTrip) {
  const Bytes query = ias_query("IrLPT", "IrDA:IrLMP:LsapSel");
  // As the PC program asks: 84 05 "IrLPT" 12 "IrDA:IrLMP:LsapSel".
  ASSERT_EQ(query.size(), 1u + 1 + 5 + 1 + 18);
  EXPECT_EQ(query[0], 0x84);
  // Index 7 follows the opcode, the length byte and five letters; 0x12 is the attribute's length,
  // 18.
  EXPECT_EQ(query[7], 0x12);
  std::string problem;
  const auto q = parse_ias_query(query, problem);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->class_name, "IrLPT");
  EXPECT_EQ(q->attribute, "IrDA:IrLMP:LsapSel");
  Bytes cut = query;
  // Ten bytes leave two of the 18 attribute characters, so the stated length overruns the data.
  cut.resize(10);
  EXPECT_FALSE(parse_ias_query(cut, problem));
  // The PC program's IAS answer: 84 00 00 01 00 01 01 00 00 00 02.
  const Bytes answer{0x84, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02};
  EXPECT_EQ(ias_integer_answer(1, 2), answer);
  EXPECT_EQ(parse_ias_integer_answer(answer, problem), 2u);
  EXPECT_FALSE(parse_ias_integer_answer(ias_failure(kIasNoSuchClass), problem));
  // The top bit of the first byte marks a control PDU and the rest is the destination LSAP, so
  // 0x86 reads as control to LSAP 6.
  const auto pdu = parse_lmp(Bytes{0x86, 0x04, 0x01, 0x00}, problem);
  ASSERT_TRUE(pdu);
  EXPECT_TRUE(pdu->control);
  EXPECT_EQ(pdu->dlsap, 6);
  EXPECT_EQ(pdu->slsap, 4);
  EXPECT_EQ(pdu->opcode, 0x01);
  EXPECT_FALSE(parse_lmp(Bytes{0x80}, problem));
}

}  // namespace
