// The minimum turnaround of the program's SNRM and UA, covered for the line:
// the parameter's value, a whole frame, and a stream of SIR bytes as the
// program sends them one by one.
#include <gtest/gtest.h>

#include <vector>

#include "line/sir_codec.h"
#include "line/turnaround_cover.h"

namespace {

using line::Bytes;
constexpr pc::Nanos ms = pc::kMillisecond;

// The program's negotiation parameters: 115200 and below, 500 ms, 64 bytes,
// window 1, additional BOFs, minimum turnaround 5 ms (86 01 03), 3 s.
const Bytes kParams = {0x01, 0x01, 0x3E, 0x82, 0x01, 0x07, 0x83, 0x01, 0x01, 0x84, 0x01,
                       0x01, 0x85, 0x01, 0xFC, 0x86, 0x01, 0x03, 0x08, 0x01, 0xFF};
constexpr std::size_t kTurnaroundValue = 17;  // index of 0x03 in kParams

Bytes snrm(std::uint8_t connection) {
  Bytes b = {0xFF, 0x93, 0x00, 0x00, 0x4C, 0x1B, 0x2B, 0x61, 0x10, 0x1A, connection};
  b.insert(b.end(), kParams.begin(), kParams.end());
  return b;
}

Bytes ua(std::uint8_t connection) {
  Bytes b = {connection, 0x73, 0x2B, 0x61, 0x10, 0x1A, 0x00, 0x00, 0x4C, 0x1B};
  b.insert(b.end(), kParams.begin(), kParams.end());
  return b;
}

// Every frame a stream holds, de-framed.
std::vector<line::sir::Frame> frames_of(const Bytes& wire) {
  line::sir::Deframer reader;
  std::vector<line::sir::Frame> out;
  for (std::uint8_t b : wire)
    if (reader.take(b)) out.push_back(reader.frame());
  return out;
}

TEST(TurnaroundCover, TheValueKeepsOnlyTimesTheLineCovers) {
  struct Case {
    std::uint8_t bits;
    pc::Nanos needed;
    std::uint8_t covered;
  };
  for (const Case c : {Case{0x03, 10 * ms, 0x01}, Case{0x03, 5 * ms, 0x03}, Case{0x03, 6 * ms, 0x01},
                       Case{0x07, 5 * ms, 0x03}, Case{0xFF, 1 * ms, 0x07}, Case{0x10, 10 * ms, 0x01},
                       Case{0x10, 0, 0x10}, Case{0x01, 10 * ms, 0x01}}) {
    EXPECT_EQ(line::covered_turnaround(c.bits, c.needed), c.covered)
        << std::hex << int{c.bits} << " for " << std::dec << c.needed / 1000 << " us";
  }
}

TEST(TurnaroundCover, AWholeSnrmOrUaAsksForTheLongerTime) {
  for (const Bytes& frame : {snrm(0x5A), ua(0x5A)}) {
    Bytes covered = frame;
    EXPECT_TRUE(line::cover_turnaround(covered, 10 * ms));
    Bytes expected = frame;
    expected[expected.size() - kParams.size() + kTurnaroundValue] = 0x01;
    EXPECT_EQ(covered, expected);
    Bytes kept = frame;
    EXPECT_FALSE(line::cover_turnaround(kept, 5 * ms)) << "5 ms is what it asks for already";
    EXPECT_EQ(kept, frame);
  }
  Bytes rr = {0x5B, 0x11};
  EXPECT_FALSE(line::cover_turnaround(rr, 10 * ms));
}

// The program's frames as it sends them, byte after byte: the SNRM and UA
// (one with a connection address and FCS bytes that need escaping) come out
// with the longer turnaround and a good FCS; any other frame and the bytes
// between frames (a Tekram's control byte) pass unchanged, each at once.
TEST(TurnaroundCover, AStreamOfFramesIsCoveredAsItPasses) {
  line::TurnaroundCover cover(10 * ms);
  struct Sent {
    Bytes body;
    int bofs;
    bool covered;
  };
  const std::vector<Sent> sent = {
      {snrm(0x5A), 11, true},         {ua(0xC0), 11, true},  // C0: the address itself is escaped
      {{0x5B, 0x11}, 1, false},       {{0x5B, 0x10, 0x80, 0x03, 0x01, 0x00}, 1, false},
      {ua(0x7C), 11, true},           {{0x5B, 0x53}, 1, false},
  };
  Bytes wire, expected_wire;
  for (const Sent& s : sent) {
    Bytes bytes = line::sir::wrap_frame(s.body, s.bofs);
    bytes.push_back(0x00);  // a control byte between frames
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const std::size_t before = wire.size();
      cover.pass(bytes[i], wire);
      if (!s.covered) {
        EXPECT_EQ(wire.size(), before + 1) << "passes at once";
      }
    }
    Bytes body = s.body;
    if (s.covered) body[body.size() - kParams.size() + kTurnaroundValue] = 0x01;
    const Bytes expected = line::sir::wrap_frame(body, s.bofs);
    expected_wire.insert(expected_wire.end(), expected.begin(), expected.end());
    expected_wire.push_back(0x00);
  }
  EXPECT_EQ(wire, expected_wire);
  const auto frames = frames_of(wire);
  ASSERT_EQ(frames.size(), sent.size());
  for (const auto& f : frames) EXPECT_TRUE(f.fcs_good);
  EXPECT_EQ(cover.covered(), 3u);
}

// A stream that needs no more than the program asks for leaves the line as it
// was sent; a frame cut short by a BOF goes out as far as it came.
TEST(TurnaroundCover, NothingChangesWhereTheProgramsTimeIsEnough) {
  line::TurnaroundCover cover(5 * ms);
  Bytes wire, sent;
  for (const Bytes& body : {snrm(0x5A), ua(0x5A)}) {
    const Bytes bytes = line::sir::wrap_frame(body, 11);
    sent.insert(sent.end(), bytes.begin(), bytes.end());
  }
  Bytes cut = line::sir::wrap_frame(ua(0x44), 1);
  cut.resize(cut.size() - 6);  // its end never comes; a new frame begins
  sent.insert(sent.end(), cut.begin(), cut.end());
  const Bytes rr = {0x45, 0x11};
  const Bytes next = line::sir::wrap_frame(rr, 1);
  sent.insert(sent.end(), next.begin(), next.end());
  for (std::uint8_t b : sent) cover.pass(b, wire);
  EXPECT_EQ(wire, sent);
  EXPECT_EQ(cover.covered(), 0u);
}

}  // namespace
