// The host's picture files: .NGG/.NOL as other tools write them, PNG input.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include "host/cli/picture_files.h"
#include "host/host_test_util.h"

namespace host {
namespace {

// Checks the text bitmap bytes, the reading of PNG and NGG files, and how files are replaced on
// disk. Most tests share the picture built here, whose set pixels are the first, its neighbour,
// the last and one inside, so single byte offsets can be checked by hand. Encoders are first held
// against literal headers, then the decoder against the encoders, and where gammu is installed it
// serves as an independent reader. Failing calls are also checked for leaving the caller's picture
// unchanged.
PictureRows corners_picture() {
  PictureRows rows{};
  set_picture_pixel(rows, 0, 0, true);
  set_picture_pixel(rows, 1, 0, true);
  set_picture_pixel(rows, 71, 13, true);
  set_picture_pixel(rows, 9, 5, true);
  return rows;
}

// The header is 16 bytes, with width 0x48 = 72 and height 0x0E = 14 as little-endian words, and 72
// * 14 = 1008 characters follow row by row. Pixel (9,5) is therefore at 16 + 72 * 5 + 9 = 385, and
// (71,13) is the last byte, 1023.
TEST(TextBitmap, NggHasTheHeaderOtherToolsWriteAndOneCharacterAPixel) {
  std::vector<std::uint8_t> bytes = ngg_bytes(corners_picture());
  ASSERT_EQ(bytes.size(), 16u + 1008u);
  const std::uint8_t header[16] = {'N', 'G', 'G', 0, 1, 0, 0x48, 0, 0x0E, 0, 1, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data(), header, 16), 0);
  EXPECT_EQ(bytes[16], '1');
  EXPECT_EQ(bytes[17], '1');
  EXPECT_EQ(bytes[18], '0');
  EXPECT_EQ(bytes[16 + 72 * 5 + 9], '1');
  EXPECT_EQ(bytes[1023], '1');
  EXPECT_EQ(bytes[1022], '0');
}

// 466 is 0x01D2, stored as D2 01, and 99 is 0x63. These two words push the pixels back to offset
// 20, so the last one is at 1027.
TEST(TextBitmap, NolCarriesTheNetworkCodeAsLittleEndianWords) {
  std::vector<std::uint8_t> bytes = nol_bytes(corners_picture(), 466, 99);
  ASSERT_EQ(bytes.size(), 20u + 1008u);
  const std::uint8_t header[20] = {'N', 'O', 'L', 0, 1, 0, 0xD2, 0x01, 0x63, 0x00,
                                   0x48, 0, 0x0E, 0, 1, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data(), header, 20), 0);
  EXPECT_EQ(bytes[20], '1');
  EXPECT_EQ(bytes[1027], '1');
}

TEST(TextBitmap, DecodesWhatItWritesAndRejectsDamage) {
  PictureRows rows{};
  std::string error;
  ASSERT_TRUE(decode_text_bitmap(ngg_bytes(corners_picture()), rows, error)) << error;
  EXPECT_EQ(rows, corners_picture());
  rows = {};
  ASSERT_TRUE(decode_text_bitmap(nol_bytes(corners_picture(), 5, 1), rows, error)) << error;
  EXPECT_EQ(rows, corners_picture());

  std::vector<std::uint8_t> short_file = ngg_bytes(corners_picture());
  // One byte fewer than 1024 must be refused, and the picture passed in must keep its old
  // contents.
  short_file.pop_back();
  PictureRows untouched = corners_picture();
  EXPECT_FALSE(decode_text_bitmap(short_file, untouched, error));
  EXPECT_EQ(error, "too short for a 72x14 text bitmap (1023 bytes)");
  EXPECT_EQ(untouched, corners_picture());

  std::vector<std::uint8_t> bad = ngg_bytes(corners_picture());
  // The length stays right, so only the check of the characters can catch this. The error counts
  // pixels from 0 after the header, hence 72 and not the file offset 88.
  bad[16 + 72] = '\n';  // a line end after the first row
  EXPECT_FALSE(decode_text_bitmap(bad, rows, error));
  EXPECT_EQ(error, "pixel character 72 is neither '0' nor '1'");
}

// gammu, where installed, reads the .NGG as the same picture.
TEST(TextBitmap, GammuReadsTheNgg) {
  if (std::system("gammu --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "gammu is not installed";
  host_test::ScratchDir dir;
  std::string error;
  ASSERT_TRUE(write_file(dir.file("t.ngg"), ngg_bytes(corners_picture()), error)) << error;
  std::string command = "gammu copybitmap '" + dir.file("t.ngg") + "' 2>/dev/null";
  // The deleter closes the pipe even when an ASSERT leaves the test early.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
  std::istringstream lines(output);
  std::string line;
  std::vector<std::string> art;
  // Keeps just the lines that can be picture rows, at least 72 characters of '#' and spaces, and
  // drops whatever else gammu prints. A blank row still counts, as it consists of spaces.
  while (std::getline(lines, line))
    if (line.size() >= 72 && line.find_first_not_of("# ") == std::string::npos) art.push_back(line);
  // Must hold before the loops below, which index art by row.
  ASSERT_EQ(art.size(), 14u) << output;
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 72; ++x)
      EXPECT_EQ(art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#',
                picture_pixel(corners_picture(), x, y))
          << x << "," << y;
}

// Writes a grey+alpha PNG of the given size; `dark` lists opaque black
// pixels, `faded` transparent black ones.
void write_test_png(const std::string& path, int width, int height,
                    std::vector<std::pair<int, int>> dark, std::vector<std::pair<int, int>> faded) {
  // Two bytes a pixel, grey then alpha; the loop below makes them all opaque white.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 2));
  for (std::size_t i = 0; i < pixels.size(); i += 2) {
    pixels[i] = 255;
    pixels[i + 1] = 255;
  }
  for (auto [x, y] : dark) pixels[static_cast<std::size_t>((y * width + x) * 2)] = 0;
  for (auto [x, y] : faded) {
    pixels[static_cast<std::size_t>((y * width + x) * 2)] = 0;
    pixels[static_cast<std::size_t>((y * width + x) * 2 + 1)] = 0;
  }
  png_image image;
  // libpng's simplified API needs the structure zeroed before the version and the other fields are
  // set.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_GA;
  // A failed ASSERT returns from this helper only, and the calling test goes on. The zero stride
  // tells libpng that the rows are packed without gaps.
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr));
}

// The transparent black pixel at (6,3) must read as unset, so the wanted picture has just the two
// opaque ones.
TEST(PictureFile, ReadsPngTextBitmapsAndSaysWhatIsWrong) {
  host_test::ScratchDir dir;
  write_test_png(dir.file("p.png"), 72, 14, {{5, 3}, {71, 13}}, {{6, 3}});
  PictureRows rows{};
  std::string error;
  ASSERT_TRUE(read_picture_file(dir.file("p.png"), rows, error)) << error;
  PictureRows want{};
  set_picture_pixel(want, 5, 3, true);
  set_picture_pixel(want, 71, 13, true);
  EXPECT_EQ(rows, want);

  ASSERT_TRUE(write_file(dir.file("n.ngg"), ngg_bytes(want), error));
  // Cleared so that a match cannot be left over from the PNG read before.
  rows = {};
  ASSERT_TRUE(read_picture_file(dir.file("n.ngg"), rows, error)) << error;
  EXPECT_EQ(rows, want);

  write_test_png(dir.file("big.png"), 73, 14, {}, {});
  EXPECT_FALSE(read_picture_file(dir.file("big.png"), rows, error));
  EXPECT_EQ(error, "'" + dir.file("big.png") + "' is 73x14, not 72x14");
  EXPECT_FALSE(read_picture_file(dir.file("none.ngg"), rows, error));
  // Only the start is compared, because the reason for the failure follows the path.
  EXPECT_EQ(error.rfind("cannot open '" + dir.file("none.ngg") + "'", 0), 0u) << error;
  EXPECT_EQ(rows, want);  // failures leave the picture alone
}

// The new contents are shorter than the old, so a leftover tail would show. Missing directories
// are not created, and no .part file may remain beside the target.
TEST(PictureFile, WriteReplacesWholeOrLeavesAlone) {
  host_test::ScratchDir dir;
  std::string error;
  host_test::write_text(dir.file("old.ngg"), "precious");
  ASSERT_TRUE(write_file(dir.file("old.ngg"), {'n', 'e', 'w'}, error)) << error;
  EXPECT_EQ(host_test::read_text(dir.file("old.ngg")), "new");
  EXPECT_FALSE(write_file(dir.file("no/such/dir.ngg"), {'x'}, error));
  EXPECT_NE(error.find("cannot write"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.file("old.ngg.part")));
}

}  // namespace
}  // namespace host
