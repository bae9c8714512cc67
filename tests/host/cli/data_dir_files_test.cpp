// Ctrl+E and files dropped on the window, without the window: the names
// chosen in the data directory, the bytes written, and what is refused.
#include <gtest/gtest.h>

#include "files/bmp_import.h"
#include "host/cli/data_dir_files.h"
#include "host/cli/picture_formats.h"
#include "host/host_test_util.h"

namespace host {
namespace {

using host_test::bytes_of;
using host_test::listing;
using host_test::write_bytes;

namespace fs = std::filesystem;

PictureRows sample() {
  PictureRows rows{};
  for (int x = 0; x < 72; ++x) set_picture_pixel(rows, x, x % 14, true);
  set_picture_pixel(rows, 71, 0, true);
  return rows;
}

TEST(ExportPicture, WritesTheNextFreeVekNumberAsNggAndPng) {
  host_test::ScratchDir dir;
  const PictureRows rows = sample();
  EXPECT_EQ(export_picture(rows, dir.path()), "picture written to VEK001.NGG and VEK001.PNG");
  EXPECT_EQ(bytes_of(dir.path() / "VEK001.NGG"), ngg_bytes(rows));
  PictureFile png;
  std::string error;
  ASSERT_TRUE(read_picture({PictureFormat::Png, dir.file("VEK001.PNG")}, std::nullopt, png, error)) << error;
  EXPECT_EQ(png.rows, rows);

  // A name taken in any case, or only one of the pair, is passed over.
  host_test::write_text(dir.file("vek002.ngg"), "mine");
  host_test::write_text(dir.file("VEK003.png"), "mine too");
  EXPECT_EQ(export_picture(PictureRows{}, dir.path()), "picture written to VEK004.NGG and VEK004.PNG");
  EXPECT_EQ(host_test::read_text(dir.file("vek002.ngg")), "mine");
  EXPECT_EQ(bytes_of(dir.path() / "VEK004.NGG"), ngg_bytes(PictureRows{}));
}

TEST(DroppedFile, GetsAFreeShortName) {
  host_test::ScratchDir dir;
  for (const char* name : {"LOGOCAT.NGG", "LOGOCAT1.NGG", "PICTURE.BMP"}) host_test::write_text(dir.file(name), "x");
  for (int n = 1; n <= 9; ++n) host_test::write_text(dir.file("FULL" + std::to_string(n) + ".NOL"), "x");
  host_test::write_text(dir.file("full.nol"), "x");
  struct Case {
    const char* name;
    const char* extension;
    const char* want;
  };
  const Case cases[] = {
      {"my long picture name.ngg", ".NGG", "MYLONGPI.NGG"},
      {"Logo Cat.NGG", ".NGG", "LOGOCAT2.NGG"},  // LOGOCAT and LOGOCAT1 are taken
      {"cat.ngg", ".NGG", "CAT.NGG"},
      {"two.dots.nol", ".NOL", "TWODOTS.NOL"},
      {"\xC3\xBC" "ber.png", ".BMP", "BER.BMP"},
      {"\xE5\x9C\x96.bmp", ".BMP", "PICTURE1.BMP"},
      {"Full.nol", ".NOL", "FULL10.NOL"},
      {"a-b_c.ngg", ".NGG", "A-B_C.NGG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(free_short_name(c.name, c.extension, dir.path()), c.want);
  }
}

TEST(DroppedFile, IsCopiedAndAPngBecomesABmpTheImportTakes) {
  host_test::ScratchDir from, dir;
  const PictureRows rows = sample();
  write_bytes(from.path() / "Logo Cat.ngg", ngg_bytes(rows));
  EXPECT_EQ(take_dropped_file(from.path() / "Logo Cat.ngg", dir.path()),
            "Logo Cat.ngg is now LOGOCAT.NGG in the data directory, ready for FILE");
  EXPECT_EQ(bytes_of(dir.path() / "LOGOCAT.NGG"), ngg_bytes(rows));
  write_bytes(from.path() / "op.NOL", nol_bytes(rows, 466, 92));
  EXPECT_EQ(take_dropped_file(from.path() / "op.NOL", dir.path()),
            "op.NOL is now OP.NOL in the data directory, ready for FILE");
  EXPECT_EQ(bytes_of(dir.path() / "OP.NOL"), nol_bytes(rows, 466, 92));

  // A 300x40 PNG: a BMP of the same size, with the same pixels, that the
  // program's import accepts.
  Bitmap big;
  big.width = 300;
  big.height = 40;
  big.pixels.assign(300 * 40, 0);
  for (int i = 0; i < 300; ++i) big.pixels[static_cast<std::size_t>((i % 40) * 300 + i)] = 1;
  std::vector<std::uint8_t> png;
  std::string error;
  ASSERT_TRUE(png_bytes(big, 1, png, error));
  write_bytes(from.path() / "wide picture.png", png);
  EXPECT_EQ(take_dropped_file(from.path() / "wide picture.png", dir.path()),
            "wide picture.png is now WIDEPICT.BMP in the data directory, ready for FILE");
  const std::vector<std::uint8_t> bmp = bytes_of(dir.path() / "WIDEPICT.BMP");
  EXPECT_EQ(bmp_import_refusal(bmp.data(), static_cast<int>(bmp.size())), nullptr);
  Bitmap back;
  ASSERT_TRUE(decode_bmp(bmp, back, error)) << error;
  EXPECT_EQ(back.width, 300);
  EXPECT_EQ(back.pixels, big.pixels);
  // The same name again: a free one beside it.
  EXPECT_EQ(take_dropped_file(from.path() / "wide picture.png", dir.path()),
            "wide picture.png is now WIDEPIC1.BMP in the data directory, ready for FILE");
}

TEST(DroppedFile, WhatTheProgramCannotOpenIsRefusedAndNothingWritten) {
  host_test::ScratchDir from, dir;
  host_test::write_text((from.path() / "a.gif").string(), "GIF89a");
  host_test::write_text((from.path() / "bad.ngg").string(), "NGG");
  host_test::write_text((from.path() / "bad.png").string(), "not a png");
  host_test::write_text((from.path() / "bad.bmp").string(), "BMxx");
  // A text bitmap of another size than 72x14, as other tools make them.
  std::vector<std::uint8_t> wide{'N', 'G', 'G', 0, 1, 0, 78, 0, 14, 0, 1, 0, 1, 0, 0, 0};
  wide.resize(16 + 78 * 14, '0');
  write_bytes(from.path() / "wide.ngg", wide);
  Bitmap huge;
  huge.width = 321;
  huge.height = 10;
  huge.pixels.assign(3210, 0);
  std::vector<std::uint8_t> png;
  std::string error;
  ASSERT_TRUE(png_bytes(huge, 1, png, error));
  write_bytes(from.path() / "huge.png", png);
  const std::string f = from.path().string() + "/";
  struct Case {
    const char* name;
    std::string note;
  };
  const Case cases[] = {
      {"a.gif", "not taken: a.gif is no .ngg, .nol, .bmp or .png"},
      {"none.ngg", "not taken: cannot open '" + f + "none.ngg': No such file or directory"},
      {"bad.ngg", "not taken: '" + f + "bad.ngg': too short for a text bitmap (3 bytes, its header has 16)"},
      {"wide.ngg", "not taken: wide.ngg is 78x14; the program reads text bitmaps of 72x14 (vekpaint convert --at X,Y makes one)"},
      {"bad.png", "not taken: bad.png: not a PNG file (it lacks the PNG signature)"},
      {"bad.bmp", "not taken: bad.bmp: Not Windows .BMP file"},
      {"huge.png", "not taken: huge.png is 321x10, larger than the 320x200 the BMP import takes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(take_dropped_file(from.path() / c.name, dir.path()), c.note);
  }
  EXPECT_TRUE(listing(dir.path()).empty());
}

}  // namespace
}  // namespace host
