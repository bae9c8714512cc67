// SIR framing: escaping on the way out, de-framing on the way in, and the RR
// after a damaged frame, seen on the wire of a real UART.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "base/app_state.h"
#include "irda/fcs.h"
#include "irda/framing.h"
#include "pc/machine.h"
#include "port/port_fixture.h"
#include "port/uart_driver.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int COM2 = 1;

class Framing : public ::testing::Test {
 protected:
  void SetUp() override {
    port_test::start_state(COM2);
    m.attach_serial(COM2, &wire);
    uart_open(DIVISOR_115200);
    wire.sent.clear();
  }

  // The bytes sir_send puts on the wire for `frame`.
  Bytes send(const Bytes& frame) {
    wire.sent.clear();
    sir_send(frame.data(), static_cast<int>(frame.size()));
    return wire.sent_bytes();
  }

  // Feeds bytes to the de-framer as a receiver does, collecting each frame
  // that is ready and releasing it as the dispatch would.
  std::vector<Bytes> receive(const Bytes& bytes) {
    std::vector<Bytes> frames;
    for (std::uint8_t b : bytes) {
      deframe_byte(b);
      EXPECT_LE(app.rx_frame.length, RX_FRAME_SIZE);
      if (app.frame_ready == 1) {
        frames.emplace_back(app.rx_frame.bytes.begin(), app.rx_frame.bytes.begin() + app.rx_frame.length);
        app.frame_ready = 0;
        app.rx_frame.length = 0;
      }
    }
    return frames;
  }

  pc::Machine m;
  port_test::WireDevice wire{m};
};

// A connected frame: BOF, address, control, information, FCS, EOF.
Bytes connected_frame(std::uint8_t address, std::uint8_t control, const Bytes& info) {
  Bytes frame = {BOF, address, control};
  frame.insert(frame.end(), info.begin(), info.end());
  frame.resize(frame.size() + 2);
  frame.push_back(EOF_BYTE);
  store_fcs(frame.data(), 1, static_cast<int>(frame.size()) - 4);
  return frame;
}

// The body of a frame as the de-framer stores it: address to FCS.
Bytes body(const Bytes& frame, int bofs) { return Bytes(frame.begin() + bofs, frame.end() - 1); }

bool special(std::uint8_t b) { return b == BOF || b == EOF_BYTE || b == CE; }

TEST_F(Framing, AddressC1GoesOutEscaped) {
  app.lead_bofs = 1;
  const Bytes frame = connected_frame(0xC1, 0x10, {0x03, 0x00});
  const Bytes out = send(frame);
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{0xC0, 0x7D, 0xE1}));
}

TEST_F(Framing, EverySpecialByteInEveryPositionRoundTrips) {
  app.lead_bofs = 1;
  for (std::uint8_t s : {BOF, EOF_BYTE, CE}) {
    // Positions 1..5 are address, control and three information bytes; the
    // FCS positions are reached by searching a frame whose FCS holds s.
    for (int pos = 1; pos <= 7; ++pos) {
      SCOPED_TRACE(testing::Message() << "byte " << int(s) << " at " << pos);
      Bytes frame;
      if (pos <= 5) {
        Bytes fields = {0x1D, 0x10, 0x41, 0x42, 0x43};
        fields[pos - 1] = s;
        frame = connected_frame(fields[0], fields[1], {fields[2], fields[3], fields[4]});
      } else {
        for (int v = 0; v < 65536 && frame.empty(); ++v) {
          Bytes f = connected_frame(0x1D, 0x10, {std::uint8_t(v), std::uint8_t(v >> 8), 0x43});
          if (f[pos] == s) frame = f;
        }
        ASSERT_FALSE(frame.empty());
      }
      const Bytes out = send(frame);
      int specials = 0;
      for (std::size_t i = 1; i + 1 < frame.size(); ++i) specials += special(frame[i]);
      ASSERT_EQ(out.size(), frame.size() + specials);
      EXPECT_EQ(out.front(), BOF);
      EXPECT_EQ(out.back(), EOF_BYTE);
      for (std::size_t i = 1; i + 1 < out.size(); ++i) {
        EXPECT_TRUE(out[i] != BOF && out[i] != EOF_BYTE) << "raw flag at " << i;
        if (out[i] == CE) {
          ASSERT_LT(i + 2, out.size());
          EXPECT_TRUE(special(static_cast<std::uint8_t>(out[i + 1] ^ 0x20)));
          ++i;
        }
      }
      const auto frames = receive(out);
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_EQ(frames[0], body(frame, 1));
    }
  }
}

TEST_F(Framing, ElevenLeadingBofsUnescapedAndInnerBofEscaped) {
  app.lead_bofs = 11;
  Bytes frame(11, BOF);
  // Discovery frame with 0xC0 as its slot byte.
  const Bytes rest = {0xFF, 0x3F, 0x01, 0x00, 0x00, 0x4C, 0x1B, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xC0, 0x00};
  frame.insert(frame.end(), rest.begin(), rest.end());
  frame.resize(frame.size() + 2);
  frame.push_back(EOF_BYTE);
  store_fcs(frame.data(), 11, 14);

  const Bytes out = send(frame);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 11), Bytes(11, BOF));
  EXPECT_NE(out[11], BOF);
  EXPECT_EQ(Bytes(out.begin() + 23, out.begin() + 25), (Bytes{0x7D, 0xE0}));
  const auto frames = receive(out);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], body(frame, 11));
}

TEST_F(Framing, OneBofFrameWhileUnconnectedEscapesItsAddress) {
  // An RR or UA with one BOF while lead_bofs is 11: only its own BOF is
  // copied unescaped, also when the address byte itself is 0xC0, and nothing
  // past the frame is read.
  app.lead_bofs = 11;
  for (std::size_t info : {0u, 8u}) {
    SCOPED_TRACE(info);
    const Bytes frame = connected_frame(0xC0, 0x11, Bytes(info, 0x4B));
    const Bytes out = send(frame);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{0xC0, 0x7D, 0xE0}));
    const auto frames = receive(out);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], body(frame, 1));
  }
}

TEST_F(Framing, ElevenBofFrameWithAddressC0) {
  // A UA to an SNRM whose connection address byte is 0xC0.
  app.lead_bofs = 11;
  Bytes frame(11, BOF);
  frame.insert(frame.end(), {0xC0, 0x73, 0x56, 0x4B, 0x53, 0x00});
  frame.resize(frame.size() + 2);
  frame.push_back(EOF_BYTE);
  store_fcs(frame.data(), 11, 6);
  const Bytes out = send(frame);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 13), [] {
    Bytes expected(11, BOF);
    expected.insert(expected.end(), {0x7D, 0xE0});
    return expected;
  }());
  const auto frames = receive(out);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], body(frame, 11));
}

TEST_F(Framing, DegenerateAndOverlongFramesStayInBounds) {
  app.lead_bofs = 11;
  EXPECT_EQ(send(Bytes{EOF_BYTE}), (Bytes{EOF_BYTE}));
  EXPECT_EQ(send(Bytes{BOF, BOF}), (Bytes{BOF, BOF}));
  // Too long for the send buffer in the worst case: refused whole.
  EXPECT_TRUE(send(Bytes(200, CE)).empty());
  // The longest accepted frame, every byte escaped.
  Bytes longest(128, CE);
  longest.back() = EOF_BYTE;
  EXPECT_EQ(send(longest).size(), 255u);
}

TEST_F(Framing, BytesWithoutBofNeverStartAFrame) {
  const Bytes good = connected_frame(0x1C, 0x11, {});
  EXPECT_TRUE(receive(body(good, 1)).empty());
  EXPECT_TRUE(receive(Bytes{0x1C, 0x11, 0x7E, 0x32, EOF_BYTE}).empty());
  EXPECT_EQ(app.rx_frame.length, 0);
  EXPECT_TRUE(wire.sent.empty());
}

// A damaged frame is dropped; while a connection is up it is answered with
// one RR, while none is with nothing (a station with no connection stays
// silent).
TEST_F(Framing, BadFcsSendsOneRrOnAConnectionAndDispatchesNothing) {
  for (const bool connected : {true, false}) {
    SCOPED_TRACE(connected ? "connected" : "no connection");
    app.connection_address = 0x1C;
    app.initiator_active = 0;
    app.vr = 0;
    app.connected = connected ? 1 : 0;
    Bytes damaged = connected_frame(0x1D, 0x30, {0x03, 0x00, 0x41});
    damaged[4] ^= 0x01;
    wire.sent.clear();
    const auto frames = receive(damaged);
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(app.rx_frame.length, 0);
    EXPECT_EQ(app.frame_ready, 0);
    EXPECT_EQ(wire.sent_bytes(), connected ? (Bytes{0xC0, 0x1C, 0x11, 0x7E, 0x32, 0xC1}) : Bytes{});
  }
}

TEST_F(Framing, BofInsideAFrameIsDataAndFailsTheCheck) {
  app.connected = 1;
  const Bytes good = connected_frame(0x1D, 0x30, {0x03, 0x00});
  Bytes stream = good;
  stream.insert(stream.begin() + 3, BOF);
  wire.sent.clear();
  EXPECT_TRUE(receive(stream).empty());
  EXPECT_EQ(wire.sent.size(), 6u) << "one RR";
}

TEST_F(Framing, BackToBackFramesAreDispatchedInTurn) {
  const Bytes first = connected_frame(0x1D, 0x10, {0x41});
  const Bytes second = connected_frame(0x1D, 0x32, {0x42, 0x43});
  Bytes stream(11, BOF);
  stream.insert(stream.end(), first.begin() + 1, first.end());
  stream.insert(stream.end(), {BOF, BOF, BOF});
  stream.insert(stream.end(), second.begin() + 1, second.end());
  const auto frames = receive(stream);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], body(first, 1));
  EXPECT_EQ(frames[1], body(second, 1));
  EXPECT_TRUE(wire.sent.empty());
}

TEST_F(Framing, NothingIsTakenWhileAFrameAwaitsDispatch) {
  const Bytes frame = connected_frame(0x1D, 0x10, {0x41});
  for (std::uint8_t b : frame) deframe_byte(b);
  ASSERT_EQ(app.frame_ready, 1);
  const auto stored = app.rx_frame;
  for (std::uint8_t b : frame) deframe_byte(b);
  EXPECT_EQ(app.rx_frame.length, stored.length);
  EXPECT_EQ(app.rx_frame.bytes, stored.bytes);
}

TEST_F(Framing, OverlongFrameIsDroppedSilentlyAndTheNextOneArrives) {
  Bytes stream = {BOF};
  for (int i = 0; i < 600; ++i) stream.push_back(static_cast<std::uint8_t>(i % 0xC0));
  stream.push_back(EOF_BYTE);
  const Bytes next = connected_frame(0x1D, 0x10, {0x41});
  stream.insert(stream.end(), next.begin(), next.end());
  wire.sent.clear();
  const auto frames = receive(stream);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], body(next, 1));
  EXPECT_TRUE(wire.sent.empty()) << "no RR for a dropped overlong frame";
}

TEST_F(Framing, FrameOfExactly256StoredBytesIsKept) {
  // Address, control, 252 information bytes and the FCS; the last
  // information byte is chosen so that no FCS byte needs escaping.
  Bytes frame;
  for (int last = 0; last < 256; ++last) {
    Bytes info(252, 0x41);
    info.back() = static_cast<std::uint8_t>(last);
    frame = connected_frame(0x1D, 0x10, info);
    if (!special(frame[frame.size() - 3]) && !special(frame[frame.size() - 2])) break;
  }
  ASSERT_EQ(body(frame, 1).size(), 256u);
  const auto frames = receive(frame);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], body(frame, 1));
}

TEST_F(Framing, EscapeCutShortByEofDoesNotSpoilTheNextFrame) {
  const Bytes next = connected_frame(0x1D, 0x10, {0x41});
  Bytes stream = {BOF, 0x1D, 0x10, CE, EOF_BYTE};
  stream.insert(stream.end(), next.begin(), next.end());
  const auto frames = receive(stream);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], body(next, 1));
}

TEST_F(Framing, EscapedAddressAfterBofsIsRestored) {
  app.lead_bofs = 1;
  const Bytes frame = connected_frame(0x7D, 0x10, {});
  const Bytes out = send(frame);
  Bytes stream(10, BOF);
  stream.insert(stream.end(), out.begin(), out.end());
  const auto frames = receive(stream);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][0], 0x7D);
}

}  // namespace
