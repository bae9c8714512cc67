// The frame check sequence: the fixed table, the register update and the
// stored check bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "irda/fcs.h"

namespace {

// Reflected CRC-16 of one byte, bit by bit: what every table entry must be.
std::uint16_t bitwise_entry(unsigned byte) {
  // Unsigned keeps the shifts free of sign bits. Byte 1 goes 0x8408, 0x4204, 0x2102, 0x1081,
  // 0x8C48, 0x4624, 0x2312 and ends at 0x1189, the entry checked below.
  unsigned crc = byte;
  for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
  return static_cast<std::uint16_t>(crc);
}

// The default starts a new check; passing an earlier result continues that one.
std::uint16_t fcs_of(std::string_view text, std::uint16_t reg = FCS_INIT) {
  return fcs16(reg, reinterpret_cast<const std::uint8_t*>(text.data()),
               static_cast<std::uint16_t>(text.size()));
}

TEST(Fcs, TableIsTheReflectedCrcOfEveryByte) {
  EXPECT_EQ(FCS_TABLE[0], 0x0000);
  EXPECT_EQ(FCS_TABLE[1], 0x1189);
  EXPECT_EQ(FCS_TABLE[5], 0x57AD);
  for (unsigned i = 0; i < 256; ++i) EXPECT_EQ(FCS_TABLE[i], bitwise_entry(i)) << "entry " << i;
}

TEST(Fcs, CheckValueOfTheNineDigits) {
  const std::uint16_t reg = fcs_of("123456789");
  EXPECT_EQ(reg, 0x6F91);
  // ~ works on a promoted int, so without the cast the high bits would be set and the comparison
  // would fail.
  EXPECT_EQ(static_cast<std::uint16_t>(~reg), 0x906E);
}

TEST(Fcs, EmptyRangeLeavesTheRegister) {
  EXPECT_EQ(fcs_of("", 0x1234), 0x1234);
}

TEST(Fcs, RegisterCarriesAcrossCalls) {
  EXPECT_EQ(fcs_of("6789", fcs_of("12345")), fcs_of("123456789"));
}

TEST(Fcs, SlotFiveDiscoveryBodyAndResidue) {
  // The last two bytes only hold room for the check; the first 14 are what it covers.
  std::array<std::uint8_t, 16> frame = {0xFF, 0x3F, 0x01, 0x00, 0x00, 0x4C, 0x1B, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0x01, 0x05, 0x00, 0x00, 0x00};
  EXPECT_EQ(static_cast<std::uint16_t>(~fcs16(FCS_INIT, frame.data(), 14)), 0xE262);

  // The complement 0xE262 goes in low byte first; running on over both stored bytes must then end
  // at FCS_GOOD.
  store_fcs(frame.data(), 0, 14);
  EXPECT_EQ(frame[14], 0x62);
  EXPECT_EQ(frame[15], 0xE2);
  EXPECT_EQ(fcs16(FCS_INIT, frame.data(), 16), FCS_GOOD);
}

TEST(Fcs, StoreFcsWritesRightAfterItsRangeOnly) {
  std::array<std::uint8_t, 8> frame = {0xC0, 0x1C, 0x11, 0xAA, 0xAA, 0xC1, 0x55, 0x55};
  // Start 1 and length 2 cover 0x1C 0x11, so the check replaces the two 0xAA at 3 and 4.
  store_fcs(frame.data(), 1, 2);
  const std::array<std::uint8_t, 8> expected = {0xC0, 0x1C, 0x11, 0x7E, 0x32, 0xC1, 0x55, 0x55};
  EXPECT_EQ(frame, expected);
}

TEST(Fcs, AnySingleBitErrorIsCaught) {
  std::array<std::uint8_t, 12> frame = {'V', 'e', 'k', 's', 't', 'a', 't', 'i', 'o', 'n', 0, 0};
  store_fcs(frame.data(), 0, 10);
  // The two check bytes are damaged too: 12 bytes of 8 bits give 96 frames, each from a fresh
  // copy.
  for (std::size_t i = 0; i < frame.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      auto damaged = frame;
      damaged[i] = static_cast<std::uint8_t>(damaged[i] ^ (1 << bit));
      EXPECT_NE(fcs16(FCS_INIT, damaged.data(), 12), FCS_GOOD) << i << ":" << bit;
    }
  }
}

}  // namespace
