// The SIR codec every device on the line frames with: the FCS, the escaped
// byte stream, and the receiver's judgement of what arrived.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "line/sir_codec.h"

namespace {

using namespace line::sir;
using line::Bytes;

// An independent coder to check the codec against: the CRC bit by bit, the
// escapes written out.
Bytes reference_sir(const Bytes& body, int bofs = 1) {
  unsigned reg = 0xFFFF;
  for (std::uint8_t b : body) {
    reg ^= b;
    // Low bit first with 0x8408, the bit-reversed form of polynomial 0x1021, because the serial
    // line sends the low bit of each byte first.
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? (reg >> 1) ^ 0x8408 : reg >> 1;
  }
  Bytes with_fcs = body;
  // The FCS goes out complemented and low byte first. The escape loop below runs over body and FCS
  // together, so an FCS byte that happens to be 0xC0, 0xC1 or 0x7D is escaped as well: 0xC0
  // becomes 7D E0, 0x7D becomes 7D 5D.
  with_fcs.push_back(static_cast<std::uint8_t>(~reg & 0xFF));
  with_fcs.push_back(static_cast<std::uint8_t>((~reg >> 8) & 0xFF));
  Bytes out(static_cast<std::size_t>(bofs), 0xC0);
  for (std::uint8_t b : with_fcs) {
    if (b == 0xC0 || b == 0xC1 || b == 0x7D) {
      out.push_back(0x7D);
      out.push_back(static_cast<std::uint8_t>(b ^ 0x20));
    } else {
      out.push_back(b);
    }
  }
  out.push_back(0xC1);
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A copy, so it stays valid when the deframer is fed its next byte. The FCS is not part of it.
Bytes body_of(const Deframer& d) { return Bytes(d.frame().body().begin(), d.frame().body().end()); }

// Frames of the kinds the exchange uses.
const Bytes kSnrm = {0xFF, 0x93, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x38, 0x01, 0x01, 0x3F};
const Bytes kUa = {0x38, 0x73, 0x55, 0x66, 0x77, 0x88, 0x11, 0x22, 0x33, 0x44, 0x01, 0x01, 0x3F};
// Address 0xC1 and information bytes that all need escaping.
const Bytes kEscaped = {0xC1, 0x10, 0x7D, 0xC0, 0xC1, 0x20};
// An XID-sized frame with every byte that needs escaping.
const Bytes kBody = {0xFF, 0x3F, 0xC0, 0x7D, 0xC1, 0x01, 0x20};

// Leaves out None, so an empty result means that the whole stream passed without a frame or a
// complaint.
std::vector<Deframer::Event> feed_all(Deframer& d, const Bytes& wire) {
  std::vector<Deframer::Event> events;
  for (std::uint8_t b : wire) {
    const auto e = d.feed(b);
    if (e != Deframer::Event::None) events.push_back(e);
  }
  return events;
}

TEST(SirCodec, FcsMatchesTheStandardCheckValueAndTheDiscoveryFrame) {
  const Bytes digits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // The complement of a 16-bit value is computed as an int with its upper bits set; the cast
  // brings it back to 16 bits before the comparison.
  EXPECT_EQ(static_cast<std::uint16_t>(~fcs16(kFcsInit, digits)), 0x906E);
  // The slot-5 discovery frame of the PC program goes out with FCS 62 E2.
  const Bytes slot5{0xFF, 0x3F, 0x01, 0x00, 0x00, 0x4C, 0x1B, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x05, 0x00};
  const Bytes wire = wrap_frame(slot5, 1);
  // The wire ends in FCS low, FCS high, EOF. Neither FCS byte needs escaping here, so they sit at
  // fixed places from the end.
  EXPECT_EQ(wire[wire.size() - 3], 0x62);
  EXPECT_EQ(wire[wire.size() - 2], 0xE2);
}

TEST(SirCodec, WrapEscapesFramingBytesAndTheDeframerRestoresThem) {
  std::mt19937 rng(7);
  for (int n = 0; n < 200; ++n) {
    Bytes body(2 + rng() % 70);
    // About one byte in four is forced to 0xC0 or 0xC1, which plain random bytes would seldom
    // give. The fixed seed makes each run use the same bodies.
    for (auto& b : body) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0xC0 + rng() % 2 : rng());
    if (n == 0) body = {0xC1, 0x7D, 0xC0};
    const Bytes wire = wrap_frame(body, 3);
    EXPECT_EQ(wire, reference_sir(body, 3));  // the independent coder agrees
    // Starts behind the three BOFs and stops before the EOF: between them no framing byte may
    // stand unescaped, or a receiver would restart or end the frame there.
    for (std::size_t i = 3; i + 1 < wire.size(); ++i) {
      ASSERT_NE(wire[i], kBof);
      ASSERT_NE(wire[i], kEof);
    }
    Deframer d(512 + 2);
    EXPECT_EQ(feed_all(d, wire), std::vector{Deframer::Event::Frame});
    EXPECT_EQ(body_of(d), body);
  }
}

TEST(SirCodec, DeframerDropsWhatIsNotAGoodFrame) {
  const Bytes body{0x5B, 0x10, 0x80, 0x03, 0x01, 0x00};
  const Bytes good = wrap_frame(body, 1);
  using E = Deframer::Event;
  struct Case {
    const char* name;
    Bytes wire;
    std::vector<E> events;
  };
  Bytes bad_fcs = wrap_frame(body, 1, true);
  Bytes cut = good;
  // The wire becomes C0 5B 10 80, then C0 03 01 00 and the old FCS. The first piece is reported as
  // Aborted, and the second ends at the EOF with an FCS that was made for the whole body, hence
  // BadFcs.
  cut.insert(cut.begin() + 4, kBof);  // a BOF inside the frame starts it again
  Bytes aborted = {kBof, 0x5B, 0x10, kCe, kEof};
  Bytes no_bof(good.begin() + 1, good.end());
  Bytes noise_first = good;
  // The stray EOF must raise no event, and the 0x7D right before the BOF must not be taken as an
  // escape that swallows it.
  const Bytes noise{0x12, 0x34, kEof, 0x7D};
  noise_first.insert(noise_first.begin(), noise.begin(), noise.end());
  const Case cases[] = {
      {"bad FCS", bad_fcs, {E::BadFcs}},
      {"BOF inside", cut, {E::Aborted, E::BadFcs}},
      {"abort sequence", aborted, {E::Aborted}},
      {"no BOF", no_bof, {}},
      {"noise before the frame", noise_first, {E::Frame}},
      {"runt", {kBof, 0x01, 0x02, kEof}, {E::BadFcs}},
      {"empty", {kBof, kBof, kEof}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Deframer d(512 + 2);
    EXPECT_EQ(feed_all(d, c.wire), c.events);
    // Whatever came before, the next frame is taken.
    EXPECT_EQ(feed_all(d, good), std::vector{E::Frame});
    EXPECT_EQ(body_of(d), body);
  }
  Deframer d(512 + 2);
  // No EOF follows. The limit is passed once and reported once; the rest of the 600 bytes raises
  // no further event.
  Bytes overlong(1, kBof);
  overlong.insert(overlong.end(), 600, 0x55);
  EXPECT_EQ(feed_all(d, overlong), std::vector{E::TooLong});
  // A BOF opens a new frame even after an overlong one. garbled() then returns true because a
  // frame was under way to be lost, and leaves the deframer outside any frame.
  d.feed(kBof);
  d.feed(0x55);
  EXPECT_TRUE(d.garbled());
  EXPECT_FALSE(d.in_frame());
}

TEST(SirCodec, FcsIsTheFcs16OfPpp) {
  const std::string check = "123456789";
  const Bytes bytes(check.begin(), check.end());
  EXPECT_EQ(static_cast<std::uint16_t>(~fcs16(0xFFFF, bytes)), 0x906E);
  Bytes with_fcs = bytes;
  with_fcs.push_back(0x6E);
  with_fcs.push_back(0x90);
  // Running the FCS on over the data and its own complemented FCS (6E 90, low byte first) leaves
  // the constant 0xF0B8 for an undamaged frame, so a receiver can check without first splitting
  // off the last two bytes.
  EXPECT_EQ(fcs16(0xFFFF, with_fcs), 0xF0B8);
}

TEST(SirCodec, FindsTheGoodFramesOfAStream) {
  Bytes bad_fcs = reference_sir(kUa);
  bad_fcs[bad_fcs.size() - 2] ^= 0x01;
  Bytes aborted = reference_sir(kUa);
  aborted.insert(aborted.end() - 1, 0x7D);  // CE EOF
  Bytes too_long = {0xC0};
  too_long.insert(too_long.end(), kMaxFrame + 1, 0x11);
  too_long.push_back(0xC1);
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<Bytes> frames;
    std::uint64_t broken;
  };
  // The last column is what lost() must count: frames that were begun and then spoilt. Noise
  // outside a frame and a BOF followed directly by an EOF count nothing, while C0 FF 93 C1 counts
  // one.
  const std::vector<Case> cases = {
      {"eleven BOFs at 9600 bit/s", reference_sir(kSnrm, 11), {kSnrm}, 0},
      {"escaped address and information", reference_sir(kEscaped), {kEscaped}, 0},
      {"noise before the BOF and a control byte after the EOF",
       join({{0x00, 0x55, 0xC1}, reference_sir(kUa), {0x00}, reference_sir(kSnrm)}), {kUa, kSnrm}, 0},
      {"bad FCS", join({bad_fcs, reference_sir(kSnrm)}), {kSnrm}, 1},
      {"a BOF inside a frame starts a new one", join({Bytes{0xC0, 0xFF, 0x93}, reference_sir(kUa)}), {kUa}, 1},
      {"CE EOF aborts", join({aborted, reference_sir(kUa)}), {kUa}, 1},
      {"too short for address, control and FCS", join({Bytes{0xC0, 0xFF, 0x93, 0xC1}, reference_sir(kUa)}), {kUa}, 1},
      {"BOF EOF is no frame", Bytes{0xC0, 0xC0, 0xC1}, {}, 0},
      {"too long", join({too_long, reference_sir(kUa)}), {kUa}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Deframer d;
    std::vector<Bytes> frames;
    for (std::uint8_t b : c.stream) {
      // The body is taken at the Frame event itself, before the next byte can start another frame.
      if (d.feed(b) == Deframer::Event::Frame) frames.push_back(body_of(d));
    }
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(d.lost(), c.broken);
  }
}

TEST(SirCodec, AGarbledByteLosesTheFrameUnderWay) {
  const Bytes stream = reference_sir(kUa);
  Deframer d;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    // Called between bytes 3 and 4, with C0 38 73 55 already read. The rest of the frame is still
    // fed, but without a BOF it is skipped, and its EOF must not count the loss a second time.
    if (i == 4) d.garbled();
    EXPECT_FALSE(d.take(stream[i]));
  }
  EXPECT_EQ(d.lost(), 1u);
  bool found = false;
  // Overwritten with each byte, so what is checked is the answer to the last one, the EOF.
  for (std::uint8_t b : stream) found = d.take(b);
  EXPECT_TRUE(found) << "the next frame is found again";
}

std::vector<Frame> read_all(const Bytes& stream, Deframer& reader) {
  std::vector<Frame> out;
  for (std::uint8_t b : stream) {
    // take() also returns true for a complete frame with a wrong FCS, which feed() would report as
    // BadFcs. Callers have to look at fcs_good.
    if (reader.take(b)) out.push_back(reader.frame());
  }
  return out;
}

TEST(SirCodec, FramesComeBackWithTheirBofsAndTheirFcsJudged) {
  Bytes stream = wrap_frame(kBody, 11);
  EXPECT_EQ(std::count(stream.begin(), stream.begin() + 11, 0xC0), 11);
  // add_fcs() and wrap() are the two halves of wrap_frame(); the damage goes in between, so the
  // escaping is right and just the FCS is wrong.
  Bytes damaged = add_fcs(kBody);
  damaged.back() ^= 0x01;
  const Bytes bad = wrap(damaged, 1);
  stream.insert(stream.end(), bad.begin(), bad.end());
  Deframer reader;
  const auto frames = read_all(stream, reader);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].bofs, 11);
  EXPECT_TRUE(frames[0].fcs_good);
  // bytes still carries the two FCS bytes at its end, unlike body().
  EXPECT_EQ(Bytes(frames[0].bytes.begin(), frames[0].bytes.end() - 2), kBody);
  EXPECT_EQ(frames[1].bofs, 1);
  EXPECT_FALSE(frames[1].fcs_good) << "a damaged frame is kept, and said to be damaged";
  EXPECT_EQ(frames[1].bytes, damaged);
}

TEST(SirCodec, BrokenFramesAreNotHandedOn) {
  struct Case {
    const char* what;
    Bytes stream;
  };
  const Bytes good = wrap_frame(kBody, 1);
  Bytes aborted(good.begin(), good.end() - 1);
  aborted.push_back(0x7D);
  aborted.push_back(0xC1);
  Bytes cut(good.begin(), good.end() - 3);
  cut.insert(cut.end(), good.begin(), good.end());
  // Unlike a bad FCS, these faults leave nothing to hand on. Three bytes, for example, cannot hold
  // an address, a control byte and a two-byte FCS.
  const Case cases[] = {{"aborted", aborted},
                        {"too short", {0xC0, 0x01, 0x02, 0x03, 0xC1}},
                        {"no BOF", Bytes(good.begin() + 1, good.end())},
                        {"cut by a BOF, then whole", cut},
                        {"too long", [] {
                           Bytes b(kMaxFrame + 10, 0x11);
                           b.insert(b.begin(), 0xC0);
                           b.push_back(0xC1);
                           return b;
                         }()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Deframer reader;
    const auto frames = read_all(c.stream, reader);
    // This case is picked out by its name, so the text here and in the table must stay the same.
    if (std::string(c.what) == "cut by a BOF, then whole") {
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_TRUE(frames[0].fcs_good);
      EXPECT_EQ(reader.lost(), 1u);
    } else {
      EXPECT_TRUE(frames.empty());
    }
  }
}

}  // namespace
