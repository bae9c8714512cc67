// The picture and network code in the three data frames.
#include <gtest/gtest.h>

#include "base/app_state.h"
#include "editor/picture.h"
#include "irda/payload.h"
#include "irda/templates.h"
#include "pc/machine.h"

namespace {

// The three data frames are globals that build_data_frames writes in place, so the fixture resets
// them along with app; without that, one test would see bytes left by another.
class PayloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_app_state();
    reset_data_frames();
    app.mcc = 466;
    app.mnc = 99;
  }
  pc::Machine machine;
};

// The 164 image bytes the three frames carry after their segment byte.
std::vector<std::uint8_t> message_image() {
  // Offsets 6 to 65 of the first two frames and 6 to 49 of the third: 60 + 60 + 44 = 164 bytes.
  std::vector<std::uint8_t> image(DATA_FRAME_1.begin() + 6, DATA_FRAME_1.begin() + 66);
  image.insert(image.end(), DATA_FRAME_2.begin() + 6, DATA_FRAME_2.begin() + 66);
  image.insert(image.end(), DATA_FRAME_3.begin() + 6, DATA_FRAME_3.begin() + 50);
  return image;
}

struct Layout {
  const char* name;
  std::uint16_t send_as;
  std::uint16_t phone_class;
  // The two picture offsets are inclusive. For the group graphic that makes 41 bytes in the first
  // frame, 60 in the second and 25 in the third: 126, which is 72 x 14 pixels at 8 to a byte.
  int first_picture_offset;  // in DATA_FRAME_1
  int last_picture_offset;   // in DATA_FRAME_3
  std::vector<std::uint8_t> header;  // DATA_FRAME_1 offsets 14.. before the picture (466-01)
};

// The header ends where the picture starts, except in layout B: 14 + 14 = 28, yet the picture
// begins at 33. Layout B also puts the network code last in the header, at offsets 25-27 instead
// of 21-23.
const std::vector<Layout>& layouts() {
  static const std::vector<Layout> all = {
      {"group graphic", 1, 0, 25, 30, {0x06, 0x05, 0x04, 0x15, 0x83, 0x00, 0x00, 0x00, 0x48, 0x0E, 0x01}},
      {"operator logo A (6110)", 2, 0, 28, 33,
       {0x06, 0x05, 0x04, 0x15, 0x82, 0x15, 0x82, 0x64, 0xF6, 0x10, 0x00, 0x48, 0x0E, 0x01}},
      {"operator logo A (8810)", 2, 1, 28, 33,
       {0x06, 0x05, 0x04, 0x15, 0x82, 0x15, 0x82, 0x64, 0xF6, 0x10, 0x00, 0x48, 0x0E, 0x01}},
      {"operator logo B (8210)", 2, 2, 33, 38,
       {0x06, 0x05, 0x04, 0x15, 0x82, 0x00, 0x00, 0x00, 0x48, 0x0E, 0x01, 0x64, 0xF6, 0x10}},
  };
  return all;
}

TEST_F(PayloadTest, EveryLayoutPlacesHeaderAndCornerPixels) {
  for (const Layout& layout : layouts()) {
    SCOPED_TRACE(layout.name);
    reset_data_frames();
    app.send_as = layout.send_as;
    app.phone_class = layout.phone_class;
    app.mcc = 466;
    // Replaces the fixture's 99, because the headers in the table are coded for 466-01.
    app.mnc = 1;
    picture_clear();
    picture_set_pixel(0, 0);
    picture_set_pixel(71, 13);
    build_data_frames();
    std::vector<std::uint8_t> header(DATA_FRAME_1.begin() + 14,
                                     DATA_FRAME_1.begin() + 14 + static_cast<long>(layout.header.size()));
    EXPECT_EQ(header, layout.header);
    // Pixel (0, 0) is the top bit of picture byte 0. Pixel (71, 13) falls in byte 13 * 9 + 8 =
    // 125, the last one, as its lowest bit.
    EXPECT_EQ(DATA_FRAME_1[layout.first_picture_offset], 0x80);
    EXPECT_EQ(DATA_FRAME_3[layout.last_picture_offset], 0x01);
    // Everything between the corners is clear.
    int set_bits = 0;
    // Each comparison adds 0 or 1, so this counts nonzero bytes rather than bits; the expected
    // result of 0 is the same either way.
    for (int i = layout.first_picture_offset + 1; i < 66; ++i) set_bits += DATA_FRAME_1[i] != 0;
    for (int i = 6; i < 66; ++i) set_bits += DATA_FRAME_2[i] != 0;
    for (int i = 6; i < layout.last_picture_offset; ++i) set_bits += DATA_FRAME_3[i] != 0;
    EXPECT_EQ(set_bits, 0);
  }
}

TEST_F(PayloadTest, PictureBytesAreTheRowFormInOrder) {
  // A picture whose row-form byte k is k + 1 in every layout.
  PictureRows rows{};
  // The values 1 to 126 are all different and nonzero, so a byte lost, repeated or swapped where
  // one frame gives way to the next shows up.
  for (int k = 0; k < PICTURE_BYTES; ++k) rows[k] = static_cast<std::uint8_t>(k + 1);
  for (const Layout& layout : layouts()) {
    SCOPED_TRACE(layout.name);
    reset_data_frames();
    picture_from_rows(rows);
    app.send_as = layout.send_as;
    app.phone_class = layout.phone_class;
    build_data_frames();
    std::vector<std::uint8_t> sent(DATA_FRAME_1.begin() + layout.first_picture_offset, DATA_FRAME_1.begin() + 66);
    sent.insert(sent.end(), DATA_FRAME_2.begin() + 6, DATA_FRAME_2.begin() + 66);
    sent.insert(sent.end(), DATA_FRAME_3.begin() + 6, DATA_FRAME_3.begin() + layout.last_picture_offset + 1);
    EXPECT_EQ(sent, std::vector<std::uint8_t>(rows.begin(), rows.end()));
  }
}

TEST_F(PayloadTest, EnvelopeAndTrailerNeverChange) {
  picture_clear();
  // With all pixels set, a picture running one byte too far would overwrite the envelope or
  // trailer with 0xFF.
  picture_invert();
  for (const Layout& layout : layouts()) {
    SCOPED_TRACE(layout.name);
    app.send_as = layout.send_as;
    app.phone_class = layout.phone_class;
    build_data_frames();
    const auto image = message_image();
    ASSERT_EQ(image.size(), 164u);
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + 8),
              (std::vector<std::uint8_t>{0x14, 0x7F, 0x00, 0x12, 0x00, 0x9B, 0x0C, 0x0C}));
    // Image bytes 162 and 163 are offsets 48 and 49 of DATA_FRAME_3, behind the last picture byte
    // of each layout.
    EXPECT_EQ(image[162], 0xDB);
    EXPECT_EQ(image[163], 0xA5);
  }
}

TEST_F(PayloadTest, UnwrittenBytesKeepWhatAnEarlierSendLeft) {
  // Layout B leaves DATA_FRAME_1 offsets 28-32 alone: after a group graphic
  // they still hold that send's picture bytes.
  picture_clear();
  picture_invert();
  app.send_as = SEND_AS_GROUP_GRAPHIC;
  build_data_frames();
  app.send_as = SEND_AS_OPERATOR_LOGO;
  app.phone_class = 2;
  build_data_frames();
  // The group graphic's picture covers offsets 25 to 65, hence 0xFF here.
  for (int i = 28; i <= 32; ++i) EXPECT_EQ(DATA_FRAME_1[i], 0xFF) << i;
}

TEST(NetworkCode, BcdCoding) {
  struct Case {
    std::int16_t mcc, mnc;
    std::array<std::uint8_t, 3> bytes;
  };
  // The digits of a pair are swapped: 310-26 gives 0x13 (digits 3, 1), 0xF0 (filler F, then the
  // third digit 0) and 0x62 (digits 2, 6). A one-digit network code gets a leading zero, so 1
  // becomes 0x10.
  const Case cases[] = {
      {466, 1, {0x64, 0xF6, 0x10}},
      {466, 99, {0x64, 0xF6, 0x99}},
      {262, 2, {0x62, 0xF2, 0x20}},
      {310, 26, {0x13, 0xF0, 0x62}},
      {123, 45, {0x21, 0xF3, 0x54}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_network_code(c.mcc, c.mnc), c.bytes) << c.mcc << "-" << c.mnc;
  }
}

}  // namespace
