// Smart messages as the phone builds and reads them.
#include <gtest/gtest.h>

#include "line/phone/phone_message.h"
#include "phone_test_support.h"

namespace {

using line::Bytes;
using line::phone::LogoLayout;
using phone_test::Kind;

// Matches a fragment of the text, so a test need not repeat the full message. One match is enough:
// other errors in the list are tolerated, and an empty list gives false.
bool has_error(const std::vector<std::string>& errors, const std::string& part) {
  for (const auto& e : errors) {
    if (e.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(PhoneMessage, ReadsEveryPictureThePcProgramSends) {
  const auto rows = phone_test::test_rows();
  struct Case {
    const char* name;
    Kind kind;
    LogoLayout phone;
    int mcc, mnc;
  };
  // Group graphics carry no network code, so their rows pass 0, 0 and the decoded picture must
  // report zeros too.
  const Case cases[] = {
      {"group graphic, layout A phone", Kind::GroupGraphic, LogoLayout::A, 0, 0},
      {"group graphic, layout B phone", Kind::GroupGraphic, LogoLayout::B, 0, 0},
      {"logo A", Kind::LogoA, LogoLayout::A, 466, 1},
      {"logo B", Kind::LogoB, LogoLayout::B, 262, 2},
      {"logo A, 310-26", Kind::LogoA, LogoLayout::A, 310, 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = line::phone::decode_message(phone_test::pc_message(c.kind, rows, c.mcc, c.mnc), c.phone);
    EXPECT_TRUE(m.errors.empty()) << m.errors.front();
    // The fatal assert leaves the test here, because the lines below dereference the optional.
    ASSERT_TRUE(m.picture);
    EXPECT_EQ(m.picture->rows, rows);
    EXPECT_EQ(m.picture->operator_logo, c.kind != Kind::GroupGraphic);
    EXPECT_EQ(m.picture->mcc, c.mcc);
    EXPECT_EQ(m.picture->mnc, c.mnc);
  }
}

TEST(PhoneMessage, WrongMessagesAreErrorsAndNotStored) {
  const auto rows = phone_test::test_rows();
  const Bytes logo_a = phone_test::pc_message(Kind::LogoA, rows, 466, 99);
  const Bytes gg = phone_test::pc_message(Kind::GroupGraphic, rows, 0, 0);
  struct Case {
    const char* name;
    Bytes message;
    LogoLayout phone;
    const char* error;
    // Whether a picture must still come back alongside the error.
    bool stored;
  };
  Bytes bad_digit = logo_a;
  // Offset 15 starts the packed network code, 64 F6 99 for 466-99. The low nibble holds the first
  // digit, so 6A turns the leading 4 into 10.
  bad_digit[15] = 0x6A;  // digit 10
  Bytes no_filler = logo_a;
  // The high nibble of the second code byte must be F; 06 keeps the third digit, 6, and loses the
  // filler.
  no_filler[16] = 0x06;
  Bytes bad_trailer = gg;
  // The last of the 164 bytes, so the trailer reads 00 DB 00.
  bad_trailer[163] = 0x00;
  Bytes bad_length = gg;
  // 9C is 156, one more than the 155 the message holds: 164 bytes less the first 6 and the 3 of
  // the trailer.
  bad_length[5] = 0x9C;
  Bytes bad_ota = gg;
  bad_ota[16] = 0x50;  // 80 pixels wide
  Bytes cut = gg;
  // The length field still says 155, which 100 bytes cannot hold.
  cut.resize(100);
  // Drops the 8 bytes before the user data header and the 3-byte trailer.
  Bytes bare(gg.begin() + 8, gg.end() - 3);
  Bytes other_port = gg;
  // Low byte of the port; the high byte 15 before it stays, giving 1581.
  other_port[12] = 0x81;
  const Case cases[] = {
      {"layout A to a layout B phone", logo_a, LogoLayout::B, "layout A, but this phone reads layout B", false},
      {"layout B to a layout A phone", phone_test::pc_message(Kind::LogoB, rows, 466, 99), LogoLayout::A,
       "layout B, but this phone reads layout A", false},
      {"network code digit", bad_digit, LogoLayout::A, "not 0-9", false},
      {"network code filler", no_filler, LogoLayout::A, "F filler", false},
      {"OTA header", bad_ota, LogoLayout::A, "OTA bitmap header", false},
      {"cut short", cut, LogoLayout::A, "envelope length 155", false},
      {"port", other_port, LogoLayout::A, "port 1581", false},
      // Envelope faults are reported, but the picture inside is still good.
      {"trailer", bad_trailer, LogoLayout::A, "00 DB A5", true},
      {"length", bad_length, LogoLayout::A, "envelope length 156", true},
      {"no envelope", bare, LogoLayout::A, "does not begin with the envelope", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = line::phone::decode_message(c.message, c.phone);
    EXPECT_TRUE(has_error(m.errors, c.error)) << (m.errors.empty() ? "no error" : m.errors.front());
    EXPECT_EQ(m.picture.has_value(), c.stored);
  }
  // Nothing at all, or a lone byte, is an error, never a crash.
  EXPECT_FALSE(line::phone::decode_message(Bytes{}, LogoLayout::A).errors.empty());
  EXPECT_FALSE(line::phone::decode_message(Bytes{0x14}, LogoLayout::A).errors.empty());
}

TEST(PhoneMessage, NetworkCodeInPackedBcd) {
  struct Case {
    int mcc, mnc;
    std::array<std::uint8_t, 3> bytes;
  };
  // Each byte holds two digits, the earlier one in the low nibble. For 310-26, 3 and 1 give 13, 0
  // with the F filler gives F0, and 2 and 6 give 62. A one-digit network is padded in front: 1
  // becomes 01, stored as 10.
  const Case cases[] = {{466, 1, {0x64, 0xF6, 0x10}}, {466, 99, {0x64, 0xF6, 0x99}},
                        {262, 2, {0x62, 0xF2, 0x20}}, {310, 26, {0x13, 0xF0, 0x62}},
                        {123, 45, {0x21, 0xF3, 0x54}}};
  for (const Case& c : cases) {
    EXPECT_EQ(line::phone::encode_network_code(c.mcc, c.mnc), c.bytes);
    std::string problem;
    const auto back = line::phone::decode_network_code(c.bytes, problem);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, std::pair(c.mcc, c.mnc));
  }
}

TEST(PhoneMessage, WhatThePhoneBeams) {
  const auto rows = phone_test::test_rows();
  // A group graphic is byte for byte the message the PC program sends.
  EXPECT_EQ(line::phone::group_graphic_message(rows), phone_test::pc_message(Kind::GroupGraphic, rows, 0, 0));
  const Bytes bare = line::phone::text_message(0xE2, "Anna", false);
  EXPECT_EQ(bare, (Bytes{0x04, 0x04, 0x02, 0xE2, 0x00, 'A', 'n', 'n', 'a'}));
  const Bytes wrapped = line::phone::text_message(0xE4, "Hi", true);
  // Both lengths follow from the two-letter text: 12 is the whole message, 18 bytes, and 09 counts
  // 0C 0C, the five header bytes and the text, without the trailer.
  EXPECT_EQ(wrapped, (Bytes{0x14, 0x7F, 0x00, 0x12, 0x00, 0x09, 0x0C, 0x0C, 0x04, 0x04, 0x02, 0xE4, 0x00, 'H', 'i',
                            0x00, 0xDB, 0xA5}));
  // The phone reads its own text messages back as text, not as a picture.
  const auto m = line::phone::decode_message(wrapped, LogoLayout::A);
  EXPECT_TRUE(m.errors.empty());
  EXPECT_FALSE(m.picture);
}

}  // namespace
