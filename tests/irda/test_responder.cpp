// The responder exchange, driven frame by frame as a phone would.
#include <gtest/gtest.h>

#include <array>

#include "base/app_state.h"
#include "irda/responder.h"
#include "irda/templates.h"
#include "wire.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kPhone = {0x11, 0x22, 0x33, 0x44};

// Plays the phone: receive() feeds encoded frames to responder_byte, and the recorder collects
// what the program sends back through the emulated UART. The protocol state lives in the global
// app, so tests set its fields directly to skip ahead in the script.
class ResponderTest : public ::testing::Test {
 protected:
  void SetUp() override { wire::open_port(machine, recorder); }

  // The phone's frame reaches the program byte by byte.
  void receive(const Bytes& body, int bofs = 1) {
    // The body runs from the address byte to the end of the information field; encode adds the
    // BOFs, the FCS and the EOF.
    for (std::uint8_t b : wire::encode(body, bofs)) responder_byte(b);
  }
  // Taking the frames empties the recorder, so each call returns only what was sent since the one
  // before. Tests also call it just to discard answers they do not check.
  std::vector<wire::Frame> sent() { return recorder.take_frames(); }

  Bytes discovery(std::uint8_t slot) {
    // Offset 11 holds the flags, here 0x01 for six slots, and offset 12 the slot number; tests
    // patch or compare these offsets.
    return {0xFF, 0x3F, 0x01, kPhone[0], kPhone[1], kPhone[2], kPhone[3], 0xFF, 0xFF, 0xFF, 0xFF, 0x01, slot, 0x00};
  }
  // Brings the link up and drops the UA. It has to run before command() or data(), which read
  // app.connection_address. The address must be even, since its lowest bit is the C/R bit.
  void connect(std::uint8_t address = 0x5A) {
    Bytes snrm = {0xFF, 0x93, kPhone[0], kPhone[1], kPhone[2], kPhone[3], 0x56, 0x4B, 0x53, 0x00, address};
    snrm.insert(snrm.end(), NEGOTIATION_PARAMETERS.begin(), NEGOTIATION_PARAMETERS.end());
    receive(snrm, 11);
    sent();
  }
  // A command of the phone on the connection: address with C/R set.
  Bytes command(std::uint8_t control, Bytes info = {}) {
    // With address 0x5A the phone sends 0x5B, and the program's responses carry 0x5A.
    Bytes body = {static_cast<std::uint8_t>(app.connection_address | 1), control};
    body.insert(body.end(), info.begin(), info.end());
    return body;
  }
  // A data I-frame from LSAP 3 to LSAP 2 with its segment byte.
  Bytes data(std::uint8_t control, std::uint8_t segment, const Bytes& payload) {
    // A segment byte of 0x80 says that more segments follow; 0x00 marks the last one and completes
    // the content.
    Bytes info = {0x02, 0x03, segment};
    info.insert(info.end(), payload.begin(), payload.end());
    return command(control, info);
  }

  pc::Machine machine;
  wire::Recorder recorder;
};

TEST_F(ResponderTest, AnswersOnlyDiscoverySlotThree) {
  // Slot 0xFF is the final frame that closes a discovery, not a slot to answer in.
  for (int slot : {0, 1, 2, 4, 5, 0xFF}) {
    receive(discovery(static_cast<std::uint8_t>(slot)), 11);
    EXPECT_TRUE(sent().empty()) << "slot " << slot;
  }
  receive(discovery(3), 11);
  const auto frames = sent();
  ASSERT_EQ(frames.size(), 1u);
  const wire::Frame& answer = frames[0];
  EXPECT_TRUE(answer.fcs_good);
  EXPECT_EQ(answer.bofs, 11);
  EXPECT_EQ(answer.bits_per_second, 9600u);
  // The template starts with its 11 BOFs, while a recorded frame's bytes start at the address,
  // hence the offset. The phone's address is then filled in as destination at 7 and the slot at
  // 12.
  Bytes expected(XID_ANSWER.begin() + 11, XID_ANSWER.begin() + 38);
  std::copy(kPhone.begin(), kPhone.end(), expected.begin() + 7);
  expected[12] = 3;
  EXPECT_EQ(answer.bytes, expected);
}

// A standard station may discover with 1, 6, 8 or 16 slots (flag bits 0-1):
// the PC answers in slot 3 where there is one, else in the last slot, and its
// answer names the discovery's slot count.
TEST_F(ResponderTest, AnswersSlotThreeOrTheLastSlotOfAShorterDiscovery) {
  struct Case {
    std::uint8_t flags;
    std::uint8_t answered;
  };
  // Flags 0x00 mean a single slot, so slot 0 is also the last and gets the answer. With 0x02,
  // slots 0 to 7 are sent and only 3 is answered.
  for (const Case c : {Case{0x00, 0}, Case{0x01, 3}, Case{0x02, 3}, Case{0x03, 3}}) {
    SCOPED_TRACE(static_cast<int>(c.flags));
    const int slots = std::array<int, 4>{1, 6, 8, 16}[c.flags];
    for (int slot = 0; slot < slots; ++slot) {
      Bytes frame = discovery(static_cast<std::uint8_t>(slot));
      frame[11] = c.flags;
      receive(frame, 11);
      const auto frames = sent();
      if (slot != c.answered) {
        EXPECT_TRUE(frames.empty()) << "slot " << slot;
        continue;
      }
      ASSERT_EQ(frames.size(), 1u) << "slot " << slot;
      EXPECT_TRUE(frames[0].fcs_good);
      EXPECT_EQ(frames[0].bytes[11], c.flags) << "the answer's slot count";
      EXPECT_EQ(frames[0].bytes[12], c.answered);
    }
  }
}

TEST_F(ResponderTest, SnrmIsAnsweredAt9600ThenTheLinkRunsAt115200) {
  // Spelled out instead of calling connect(), which would throw away the UA examined here.
  Bytes snrm = {0xFF, 0x93, kPhone[0], kPhone[1], kPhone[2], kPhone[3], 0x56, 0x4B, 0x53, 0x00, 0x5A};
  snrm.insert(snrm.end(), NEGOTIATION_PARAMETERS.begin(), NEGOTIATION_PARAMETERS.end());
  receive(snrm, 11);
  auto frames = sent();
  ASSERT_EQ(frames.size(), 1u);
  // The UA must still leave at the old speed, because the phone changes over only after receiving
  // it. The RR further down shows the new speed in use.
  EXPECT_EQ(frames[0].bits_per_second, 9600u);
  EXPECT_EQ(frames[0].bytes[0], 0x5A);
  EXPECT_EQ(frames[0].bytes[1], 0x73);
  // The UA holds the program's own device address at offsets 2-5, the phone's at 6-9 and the
  // negotiation parameters from 10 on.
  EXPECT_EQ(Bytes(frames[0].bytes.begin() + 6, frames[0].bytes.begin() + 10), kPhone);
  EXPECT_EQ(Bytes(frames[0].bytes.begin() + 10, frames[0].bytes.end()),
            Bytes(NEGOTIATION_PARAMETERS.begin(), NEGOTIATION_PARAMETERS.end()));
  EXPECT_EQ(app.timer_armed, 1);
  EXPECT_EQ(app.lead_bofs, 1);

  receive(command(0x11));  // a poll: answered with RR as a response
  frames = sent();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].bits_per_second, 115200u);
  EXPECT_EQ(frames[0].bofs, 1);
  EXPECT_EQ(frames[0].bytes, (Bytes{0x5A, 0x11}));
}

TEST_F(ResponderTest, PollsGetRrUntilStepTwoThenTheIasConnectConfirm) {
  connect();
  receive(command(0x11));
  receive(command(0x11));
  auto frames = sent();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].bytes[1], 0x11);
  EXPECT_EQ(frames[1].bytes[1], 0x11);
  // The first two polls were answered with a plain RR; this third one draws an I-frame out of the
  // script.
  receive(command(0x11));
  frames = sent();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].bytes, (Bytes{0x5A, 0x10, 0x83, 0x00, 0x81, 0x00}));  // N(s) 0
}

TEST_F(ResponderTest, OutOfSequenceIFrameGetsRrAndChangesNothing) {
  connect();
  // Control 0x12 has N(s) in bits 1-3, here 1. The RR that comes back, 0x11, has N(r) 0 in its top
  // three bits and so still asks for frame 0.
  receive(command(0x12, {0x80, 0x03, 0x01, 0x00}));  // N(s) 1 while V(r) is 0
  const auto frames = sent();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].bytes, (Bytes{0x5A, 0x11}));
  EXPECT_EQ(app.vr, 0);
  EXPECT_EQ(app.responder_step, 0);
}

TEST_F(ResponderTest, FirstDataFrameSkipsTheEnvelopeHeader) {
  struct Case {
    const char* name;
    Bytes payload;
    Bytes content;
  };
  // The second payload differs from the envelope in its third byte, so nothing is stripped and its
  // first two bytes stay in the content.
  const Case cases[] = {
      {"with envelope", {0x14, 0x7F, 0x00, 0x12, 0x00, 0x9B, 0x0C, 0x0C, 'A', 'B'}, {'A', 'B'}},
      {"without envelope", {0x14, 0x7F, 0x01, 'C'}, {0x14, 0x7F, 0x01, 'C'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wire::open_port(machine, recorder);
    connect();
    // Control 0x76 carries N(s) 3. Without this the frame would be out of sequence and its data
    // ignored.
    app.vr = 3;
    receive(data(0x76, 0x00, c.payload));
    EXPECT_EQ(Bytes(app.content_buffer.begin(), app.content_buffer.begin() + app.content_length), c.content);
    EXPECT_EQ(app.content_complete, 1);
    // The zero byte behind the content is not counted in content_length.
    EXPECT_EQ(app.content_buffer[app.content_length], 0x00);
  }
}

TEST_F(ResponderTest, ContentStaysOpenUntilTheLastSegment) {
  connect();
  app.vr = 3;
  receive(data(0x76, 0x80, {'x', 'y'}));
  EXPECT_EQ(app.content_complete, 0);
  receive(data(0x78, 0x00, {'z'}));
  EXPECT_EQ(app.content_complete, 1);
  // Reading the buffer as a C string relies on the zero byte stored after the last segment.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(app.content_buffer.data())), "xyz");
  // Each data frame was acknowledged with the advanced V(r).
  const auto frames = sent();
  ASSERT_EQ(frames.size(), 2u);
  // N(r) is in the top three bits: 0x91 holds 4 and 0xB1 holds 5, after frames 3 and 4 were taken.
  EXPECT_EQ(frames[0].bytes[1], 0x91);
  EXPECT_EQ(frames[1].bytes[1], 0xB1);
}

TEST_F(ResponderTest, StepSixteenSendsRdAndLaterStepsRr) {
  connect();
  app.responder_step = 16;
  receive(command(0x71));
  auto frames = sent();
  ASSERT_EQ(frames.size(), 1u);
  // 0x53 in a response is RD, a request that the phone disconnect. The same value in a command is
  // DISC, as the last test uses it.
  EXPECT_EQ(frames[0].bytes, (Bytes{0x5A, 0x53}));
  receive(command(0x71));
  frames = sent();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].bytes, (Bytes{0x5A, 0x11}));
}

TEST_F(ResponderTest, UiFramesCarryANameCard) {
  // Offset 5 tells whether more follows: 0x10 here, 0x00 in the second frame. Content starts at
  // offset 16 in the first frame but at 6 in the continuation. No connect() is needed, as UI
  // frames go to the broadcast address.
  Bytes first = {0xFF, 0x13, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 4, 0, 1, 2, 3, 4, 'H', 'i'};
  receive(first);
  EXPECT_EQ(app.content_length, 3);  // offsets 16.. of the frame: 4, 'H', 'i'
  EXPECT_EQ(app.content_buffer[0], 4);
  EXPECT_EQ(app.content_complete, 0);
  Bytes second = {0xFF, 0x13, 0, 0, 0, 0x00, '!', '?'};
  receive(second);
  EXPECT_EQ(app.content_complete, 1);
  EXPECT_EQ(app.content_kind, CONTENT_NAME_CARD);
  EXPECT_EQ(Bytes(app.content_buffer.begin(), app.content_buffer.begin() + 6), (Bytes{4, 'H', 'i', '!', '?', 0}));
  EXPECT_EQ(sent().size(), 2u);  // each UI frame answered with an RR
}

TEST_F(ResponderTest, ContentNeverRunsPastTheBuffer) {
  connect();
  app.vr = 3;
  const Bytes block(61, 'q');
  const std::uint8_t controls[] = {0x76, 0x78, 0x7A, 0x7C, 0x7E};
  // Five blocks of 61 bytes offer 305, more than the buffer takes. The excess is dropped, one
  // place is kept for the closing zero, and the last segment still completes the content.
  for (int i = 0; i < 5; ++i) receive(data(controls[i], i == 4 ? 0x00 : 0x80, block));
  EXPECT_EQ(app.content_length, CONTENT_BUFFER_SIZE - 1);
  EXPECT_EQ(app.content_complete, 1);
  EXPECT_EQ(app.content_buffer[CONTENT_BUFFER_SIZE - 1], 0x00);
}

TEST_F(ResponderTest, WrappedSequenceKeepsTheBeginningOfALongTransfer) {
  // N(s) 3..7, then 0..2 (not data frames of the script), then 3 again: the
  // second 0x76 must not throw away what came first.
  connect();
  app.vr = 3;
  // The frames with N(s) 0 to 2 add no content but do advance V(r); otherwise the second 0x76
  // would arrive out of sequence.
  const std::uint8_t controls[] = {0x76, 0x78, 0x7A, 0x7C, 0x7E, 0x70, 0x72, 0x74, 0x76};
  for (std::size_t i = 0; i < std::size(controls); ++i) {
    const bool last = i + 1 == std::size(controls);
    receive(data(controls[i], last ? 0x00 : 0x80, Bytes(40, static_cast<std::uint8_t>('a' + i))));
  }
  EXPECT_EQ(app.content_complete, 1);
  EXPECT_EQ(app.content_buffer[0], 'a');
  EXPECT_EQ(app.content_length, 5 * 40 + 40);  // five frames, then the wrapped one appended
  // Bytes 0-199 come from the frames filled with 'a' to 'e'. The ninth frame, filled with 'i',
  // follows directly, as 'f' to 'h' were not stored.
  EXPECT_EQ(app.content_buffer[200], 'i');
}

TEST_F(ResponderTest, SupervisoryAndUnknownFramesOnlyShowTheirNames) {
  struct Case {
    std::uint8_t control;
    const char* status;
  };
  // The padding counts: the names share one place on the screen, and the 13 characters of the last
  // entry must cover all of "TEST command ".
  const Case cases[] = {{0x15, "RNR   "}, {0x19, "REJ   "}, {0x1D, "SREJ  "}, {0xF3, "TEST command "},
                        {0x1F, "UNKNOW       "}};
  connect();
  for (const Case& c : cases) {
    receive(command(c.control));
    std::string shown;
    for (int i = 0; i < static_cast<int>(std::string(c.status).size()); ++i) {
      // The status text is read back from row 23 of the emulated text screen, starting at column
      // 0.
      shown += static_cast<char>(machine.vga.text_char(23, i));
    }
    EXPECT_EQ(shown, c.status) << std::hex << int(c.control);
    EXPECT_TRUE(sent().empty()) << std::hex << int(c.control);
  }
  EXPECT_EQ(app.responder_step, 0);
}

TEST_F(ResponderTest, BadFcsIsAnsweredWithOneRrAndNotDispatched) {
  connect();
  Bytes wire_bytes = wire::encode(command(0x11));
  // The last byte is the EOF, so the one before it belongs to the FCS.
  wire_bytes[wire_bytes.size() - 2] ^= 0x01;  // spoil the FCS
  for (std::uint8_t b : wire_bytes) responder_byte(b);
  const auto frames = sent();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].bytes, (Bytes{0x5A, 0x11}));
  // The RR alone proves little, since a good poll at this step gets the same two bytes. The
  // unchanged step shows that the frame was not dispatched.
  EXPECT_EQ(app.responder_step, 0);
}

TEST_F(ResponderTest, DiscEndsTheConnectionWithUaAndBackAt9600) {
  connect();
  receive(command(0x53));
  const auto frames = sent();
  ASSERT_EQ(frames.size(), 1u);
  // Unlike the UA to an SNRM, this one ends after the two device addresses, without negotiation
  // parameters.
  Bytes expected = {0x5A, 0x73, 0x56, 0x4B, 0x53, 0x00};
  expected.insert(expected.end(), kPhone.begin(), kPhone.end());
  EXPECT_EQ(frames[0].bytes, expected);
  // The UA goes out at the connection's speed, and only then does the port return to 9600 bit/s
  // and 11 BOFs, ready for a new discovery.
  EXPECT_EQ(frames[0].bits_per_second, 115200u);
  EXPECT_EQ(app.timer_armed, 0);
  EXPECT_EQ(app.lead_bofs, 11);
  EXPECT_EQ(machine.uart(1)->bits_per_second(), 9600u);
}

}  // namespace
