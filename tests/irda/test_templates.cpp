// The canned frames, byte for byte, and their check sequences.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "irda/fcs.h"
#include "irda/templates.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// "C0*11 FE 01 \"Vekstation\" 00": hex bytes, a byte repeated with *n, and
// quoted ASCII text.
Bytes parse(const std::string& text) {
  Bytes out;
  std::size_t i = 0;
  while (i < text.size()) {
    // The cast keeps isspace defined, since a negative char value is not a valid argument for it.
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
    } else if (text[i] == '"') {
      // Quoted text is taken as it stands, spaces included, so "Nokia 6100" gives ten bytes. The
      // closing quote must be present, as it ends the copy and sets where parsing resumes.
      const std::size_t end = text.find('"', i + 1);
      for (std::size_t k = i + 1; k < end; ++k) out.push_back(static_cast<std::uint8_t>(text[k]));
      i = end + 1;
    } else {
      // A hex byte is exactly two digits wide; the count after the star is decimal and ends at the
      // first non-digit. For "C0*11 FE", value is 0xC0, used is 2, i moves on by 3 to the space,
      // and eleven 0xC0 bytes are added.
      const auto value = static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16));
      i += 2;
      int repeat = 1;
      if (i < text.size() && text[i] == '*') {
        std::size_t used = 0;
        repeat = std::stoi(text.substr(i + 1), &used);
        i += 1 + used;
      }
      out.insert(out.end(), static_cast<std::size_t>(repeat), value);
    }
  }
  return out;
}

// Copies the bytes, because a span has no == and would also follow later changes to the frame it
// views.
Bytes bytes_of(std::span<const std::uint8_t> frame) { return Bytes(frame.begin(), frame.end()); }

// Seven groups of identifier, length and one value byte, 21 bytes in all. The offsets in the
// shared-field test rely on that length.
const std::string NEGOTIATION = "01 01 3E 82 01 07 83 01 01 84 01 01 85 01 FC 86 01 03 08 01 FF";

struct TemplateCase {
  const char* name;
  // A view of the template itself, not a copy, so a data frame shows whatever it holds when the
  // row is read.
  std::span<const std::uint8_t> frame;
  std::string expected;  // patched fields as stored: 00
  // For UA_CONNECT the range starts after 11 BOFs and spans 2 + 4 + 4 + 21 = 31 bytes.
  int fcs_first;         // the FCS covers frame[fcs_first .. fcs_first + fcs_count - 1]
  int fcs_count;
};

// Only XID_DISCOVERY_FINAL is expected with its check sequence filled in; the other rows hold 00
// 00 there.
std::vector<TemplateCase> template_cases() {
  return {
      {"XID_ANSWER", XID_ANSWER,
       "C0*11 FE BF 01 56 4B 53 00 00*4 01 00 00 05 00 \"Vekstation\" 00 00 00 C1", 11, 27},
      {"UA_CONNECT", UA_CONNECT, "C0*11 00 73 56 4B 53 00 00*4 " + NEGOTIATION + " 00 00 C1", 11, 31},
      {"UA_DISCONNECT", UA_DISCONNECT, "C0 00 73 56 4B 53 00 00*4 00 00 C1", 1, 10},
      {"RR_FRAME", RR_FRAME, "C0 00 11 00 00 C1", 1, 2},
      {"RD_FRAME", RD_FRAME, "C0 00 53 00 00 C1", 1, 2},
      {"LM_CONNECT_CONFIRM_IAS", LM_CONNECT_CONFIRM_IAS, "C0 00 00 83 00 81 00 00 00 C1", 1, 6},
      {"IAS_ANSWER", IAS_ANSWER, "C0 00 00 03 00 84 00 00 01 00 01 01 00 00 00 02 00 00 C1", 1, 15},
      {"LM_CONNECT_CONFIRM_DATA", LM_CONNECT_CONFIRM_DATA, "C0 00 00 80 02 81 00 00 00 C1", 1, 6},
      {"XID_DISCOVERY_SLOT", XID_DISCOVERY_SLOT, "C0*11 FF 3F 01 00 00 4C 1B FF FF FF FF 01 00 00 00 00 C1",
       11, 14},
      {"XID_DISCOVERY_FINAL", XID_DISCOVERY_FINAL,
       "C0*11 FF 3F 01 00 00 4C 1B FF FF FF FF 01 FF 00 81 01 00 \"Nokia 6100\" 00 F6 6A C1", 11, 28},
      {"SNRM_REQUEST", SNRM_REQUEST, "C0*11 FF 93 00*4 00*4 00 " + NEGOTIATION + " 00 00 C1", 11, 32},
      {"LM_CONNECT_IAS", LM_CONNECT_IAS, "C0 00 00 80 03 01 00 00 00 C1", 1, 6},
      {"IAS_QUERY", IAS_QUERY, "C0 00 00 00 03 84 05 \"IrLPT\" 12 \"IrDA:IrLMP:LsapSel\" 00 00 C1", 1, 30},
      {"LM_CONNECT_DATA", LM_CONNECT_DATA, "C0 00 00 82 02 01 00 00 00 C1", 1, 6},
      {"DISC_FRAME", DISC_FRAME, "C0 00 53 00 00 C1", 1, 2},
      {"DATA_FRAME_1", DATA_FRAME_1,
       "C0 00 00 02 02 80 14 7F 00 12 00 9B 0C 0C 06 05 04 15 00*48 00 00 C1", 1, 65},
      {"DATA_FRAME_2", DATA_FRAME_2, "C0 00 00 02 02 80 00*60 00 00 C1", 1, 65},
      {"DATA_FRAME_3", DATA_FRAME_3, "C0 00 00 02 02 00 00*42 DB A5 00 00 C1", 1, 49},
  };
}

// The data frames are writable globals. Resetting before a test shields it from earlier patches,
// and resetting afterwards keeps its own patches from reaching later tests, even when it fails.
class Templates : public ::testing::Test {
 protected:
  void SetUp() override { reset_data_frames(); }
  void TearDown() override { reset_data_frames(); }
};

TEST_F(Templates, EveryTemplateHoldsItsBytes) {
  for (const auto& c : template_cases()) {
    EXPECT_EQ(bytes_of(c.frame), parse(c.expected)) << c.name;
  }
}

TEST_F(Templates, CheckSequenceCoversAddressToLastInformationByte) {
  for (const auto& c : template_cases()) {
    SCOPED_TRACE(c.name);
    const int size = static_cast<int>(c.frame.size());
    // All bytes before the range are BOFs, and the two FCS bytes sit right
    // before the EOF.
    for (int i = 0; i < c.fcs_first; ++i) EXPECT_EQ(c.frame[i], 0xC0);
    // With the loop above, this pins fcs_first to the byte right after the last BOF.
    EXPECT_NE(c.frame[c.fcs_first], 0xC0);
    // For RR_FRAME: 1 + 2 + 2 = 5, the index of the EOF in a six-byte frame.
    EXPECT_EQ(c.fcs_first + c.fcs_count + 2, size - 1);
    EXPECT_EQ(c.frame[size - 1], 0xC1);
  }
}

TEST_F(Templates, SharedFieldGroupsMatchTheirConstants) {
  EXPECT_EQ(bytes_of(NEGOTIATION_PARAMETERS), parse(NEGOTIATION));
  // The parameters start after 11 BOFs and 10 bytes of address, control and device addresses; the
  // SNRM has one more byte before them, hence 22.
  EXPECT_EQ(Bytes(UA_CONNECT.begin() + 21, UA_CONNECT.begin() + 42), bytes_of(NEGOTIATION_PARAMETERS));
  EXPECT_EQ(Bytes(SNRM_REQUEST.begin() + 22, SNRM_REQUEST.begin() + 43),
            bytes_of(NEGOTIATION_PARAMETERS));
  EXPECT_EQ(Bytes(XID_ANSWER.begin() + 14, XID_ANSWER.begin() + 18), bytes_of(RESPONDER_DEVICE_ADDRESS));
  EXPECT_EQ(Bytes(UA_DISCONNECT.begin() + 3, UA_DISCONNECT.begin() + 7),
            bytes_of(RESPONDER_DEVICE_ADDRESS));
  EXPECT_EQ(Bytes(XID_DISCOVERY_SLOT.begin() + 14, XID_DISCOVERY_SLOT.begin() + 18),
            bytes_of(INITIATOR_DEVICE_ADDRESS));
  // The two discovery frames agree up to byte 22; byte 23 is where they part, 00 in the slot
  // template and FF in the final one.
  EXPECT_EQ(Bytes(XID_DISCOVERY_FINAL.begin(), XID_DISCOVERY_FINAL.begin() + 23),
            Bytes(XID_DISCOVERY_SLOT.begin(), XID_DISCOVERY_SLOT.begin() + 23));
}

TEST_F(Templates, DiscoverySlotFiveChecksAs62E2) {
  // auto makes a copy, so patching the slot number leaves the shared template as it was.
  auto slot = XID_DISCOVERY_SLOT;
  slot[23] = 5;
  // The range ends at byte 24, so the check sequence lands in bytes 25 and 26. It must be stored
  // after the slot number is set, because byte 23 is part of the sum.
  store_fcs(slot.data(), 11, 14);
  EXPECT_EQ(slot[25], 0x62);
  EXPECT_EQ(slot[26], 0xE2);
  EXPECT_EQ(slot[23], 5);
  EXPECT_EQ(XID_DISCOVERY_SLOT[23], 0) << "the stored template is left alone";
}

TEST_F(Templates, FinalDiscoveryFrameIsSentAsStored) {
  EXPECT_EQ(XID_DISCOVERY_FINAL[39], 0xF6);
  EXPECT_EQ(XID_DISCOVERY_FINAL[40], 0x6A);
  // Runs over the 28 covered bytes plus the two stored FCS bytes; a matching sequence leaves the
  // fixed remainder FCS_GOOD.
  EXPECT_EQ(fcs16(FCS_INIT, XID_DISCOVERY_FINAL.data() + 11, 30), FCS_GOOD);
}

TEST_F(Templates, ReceiveReadyForAddress1C) {
  Frame6 rr = RR_FRAME;
  rr[1] = 0x1C;
  // N(r) sits in the top three bits; with 0 the control byte stays 0x11.
  rr[2] = static_cast<std::uint8_t>((0 << 5) | 0x11);
  store_fcs(rr.data(), 1, 2);
  EXPECT_EQ(bytes_of(rr), parse("C0 1C 11 7E 32 C1"));
}

TEST_F(Templates, DataFramesArePatchedInPlaceAndResetRestoresThem) {
  // Taken before the patches as real copies, so they still hold the original bytes for the
  // comparison after the reset.
  const Bytes stored1 = bytes_of(DATA_FRAME_1);
  const Bytes stored3 = bytes_of(DATA_FRAME_3);
  DATA_FRAME_1[30] = 0xAB;
  DATA_FRAME_2[6] = 0xCD;
  DATA_FRAME_3[6] = 0xEF;
  EXPECT_EQ(DATA_FRAME_1[30], 0xAB);
  reset_data_frames();
  EXPECT_EQ(bytes_of(DATA_FRAME_1), stored1);
  // Byte 6 is the first of this frame's 60 zeros, so no saved copy is needed.
  EXPECT_EQ(DATA_FRAME_2[6], 0x00);
  EXPECT_EQ(bytes_of(DATA_FRAME_3), stored3);
  // The 42 zeros fill bytes 6 to 47, which puts the two closing data bytes at 48 and 49.
  EXPECT_EQ(DATA_FRAME_3[48], 0xDB);
  EXPECT_EQ(DATA_FRAME_3[49], 0xA5);
}

}  // namespace
