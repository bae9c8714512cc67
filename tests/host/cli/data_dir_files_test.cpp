// Ctrl+E and files dropped on the window, without the window: the names
// chosen in the data directory, the bytes written, and what is refused.
#include <gtest/gtest.h>

#include "files/bmp_import.h"
#include "host/cli/data_dir_files.h"
#include "host/cli/picture_formats.h"
#include "host/cli/picture_logo.h"
#include "host/host_test_util.h"
#include "image/image_fixtures.h"

namespace host {
namespace {

using host_test::bytes_of;
using host_test::listing;
using host_test::write_bytes;

namespace fs = std::filesystem;

// Runs picture export and the handling of dropped files against scratch directories, comparing the
// returned message as well as the bytes on disk. Dropped files start in one directory and are
// taken into another, so the second holds just what the code under test wrote. Expected bytes come
// from ngg_bytes, nol_bytes and read_picture, and the results are read back through decode_bmp and
// bmp_import_refusal. The picture built here is a diagonal that starts again every 14 columns,
// plus the top right pixel, so a shifted, flipped or cut copy would not compare equal.
PictureRows sample() {
  PictureRows rows{};
  for (int x = 0; x < 72; ++x) set_picture_pixel(rows, x, x % 14, true);
  set_picture_pixel(rows, 71, 0, true);
  return rows;
}

// Export looks for one number that is free for both extensions, so the two files of a picture
// always share a stem. The NGG is compared byte by byte, the PNG by the pixels it decodes to.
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
  // With 001 exported, 002 held by a lower-case NGG and 003 by a PNG alone, the next export must
  // land on 004. A blank picture is exported like any other.
  host_test::write_text(dir.file("VEK003.png"), "mine too");
  EXPECT_EQ(export_picture(PictureRows{}, dir.path()), "picture written to VEK004.NGG and VEK004.PNG");
  EXPECT_EQ(host_test::read_text(dir.file("vek002.ngg")), "mine");
  EXPECT_EQ(bytes_of(dir.path() / "VEK004.NGG"), ngg_bytes(PictureRows{}));
}

// The stem is put in upper case, loses spaces, dots and non-ASCII bytes, and is cut to eight
// characters; a number is added while the name is taken. The extension comes from the argument,
// not from the dropped name, which is why a .png can ask for .BMP.
TEST(DroppedFile, GetsAFreeShortName) {
  host_test::ScratchDir dir;
  for (const char* name : {"LOGOCAT.NGG", "LOGOCAT1.NGG", "PICTURE.BMP"}) host_test::write_text(dir.file(name), "x");
  // FULL1 to FULL9 and a lower-case full.nol are all taken, so the search has to reach a two-digit
  // number, FULL10, and has to ignore case.
  for (int n = 1; n <= 9; ++n) host_test::write_text(dir.file("FULL" + std::to_string(n) + ".NOL"), "x");
  host_test::write_text(dir.file("full.nol"), "x");
  struct Case {
    const char* name;
    const char* extension;
    const char* want;
  };
  // A name with nothing usable left falls back to PICTURE, here PICTURE1 because PICTURE.BMP
  // exists. The literal for the u-umlaut is split in two because a hex escape would otherwise
  // swallow the following b and e as further digits.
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

// Files that can be used as they are keep their size: NGG and NOL are copied byte for byte, and
// two-colour images are rewritten as BMP. When WIDEPICT is taken, the stem gives up its last
// letter for the number, WIDEPIC1, to stay within eight characters.
TEST(DroppedFile, IsCopiedAndATwoColourPngOrBmpBecomesABmpTheImportTakes) {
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
  // Sets one pixel per column, in row i % 40. Column 41, for example, falls in row 1, index 341.
  for (int i = 0; i < 300; ++i) big.pixels[static_cast<std::size_t>((i % 40) * 300 + i)] = 1;
  std::vector<std::uint8_t> png;
  std::string error;
  ASSERT_TRUE(png_bytes(big, 1, png, error));
  write_bytes(from.path() / "wide picture.png", png);
  EXPECT_EQ(take_dropped_file(from.path() / "wide picture.png", dir.path()),
            "wide picture.png is now WIDEPICT.BMP in the data directory, ready for FILE");
  const std::vector<std::uint8_t> bmp = bytes_of(dir.path() / "WIDEPICT.BMP");
  // A null result means the import accepts the file; otherwise it is the reason for refusing it.
  EXPECT_EQ(bmp_import_refusal(bmp.data(), static_cast<int>(bmp.size())), nullptr);
  Bitmap back;
  ASSERT_TRUE(decode_bmp(bmp, back, error)) << error;
  EXPECT_EQ(back.width, 300);
  EXPECT_EQ(back.pixels, big.pixels);
  // The same name again: a free one beside it.
  EXPECT_EQ(take_dropped_file(from.path() / "wide picture.png", dir.path()),
            "wide picture.png is now WIDEPIC1.BMP in the data directory, ready for FILE");

  // A 24-bit top-down BMP of two colours, which the import does not take:
  // the same, a BMP of its own size that it takes, the darker colour set.
  const auto two_colour = image_test::make_bmp(
      {.width = 300, .height = -40, .bits = 24, .pixels = image_test::bmp_rows(300, 40, 24, true, [&](int x, int y) {
         return big.pixels[static_cast<std::size_t>(y * 300 + x)] != 0 ? 0x5A0000u : 0xE0FFFFu;
       })});
  write_bytes(from.path() / "two.bmp", two_colour);
  // Makes sure the input is refused as it stands; without this the test would also pass if the
  // file were merely copied.
  ASSERT_NE(bmp_import_refusal(two_colour.data(), static_cast<int>(two_colour.size())), nullptr);
  EXPECT_EQ(take_dropped_file(from.path() / "two.bmp", dir.path()),
            "two.bmp is now TWO.BMP in the data directory, ready for FILE");
  const std::vector<std::uint8_t> taken = bytes_of(dir.path() / "TWO.BMP");
  EXPECT_EQ(bmp_import_refusal(taken.data(), static_cast<int>(taken.size())), nullptr);
  ASSERT_TRUE(decode_bmp(taken, back, error)) << error;
  // Equal pixels also prove the row order: column 0 is set in row 0, and a flipped image would
  // have it in row 39.
  EXPECT_EQ(back.pixels, big.pixels);
}

// What the program cannot open as it is becomes the 72x14 picture convert
// makes of it by default (read_picture with no options), as an NGG (a NOL
// keeps its network code), and the title says from what size.
TEST(DroppedFile, APictureTheProgramCannotOpenBecomesThe72x14PictureConvertMakes) {
  host_test::ScratchDir from, dir;
  using image_test::Rgba;
  // A colour logo with alpha, small enough for the BMP import but colour.
  const auto logo = image_test::make_png({.width = 90, .height = 30, .colour_type = PNG_COLOR_TYPE_RGBA,
                                          .pixel = [](int x, int y) {
                                            // The ring is an ellipse band where the sum lies
                                            // between 350 and 850. On the middle row, y = 15, that
                                            // is 19 to 29 pixels either side of x = 45, since 19 *
                                            // 19 = 361 and 29 * 29 = 841.
                                            const bool ring = std::abs((x - 45) * (x - 45) + (y - 15) * (y - 15) * 9 - 600) < 250;
                                            // Outside the ring the colour is black but wholly or
                                            // mostly transparent, so a reader that ignored alpha
                                            // would see a dark background.
                                            return ring ? Rgba{200, 20, 20, 255} : Rgba{0, 0, 0, static_cast<std::uint8_t>(x % 7 == 0 ? 40 : 0)};
                                          }});
  const auto photo = image_test::make_jpeg({.width = 640, .height = 480, .pixel = [](int x, int y) {
                                              // Brightness of the red channel runs from 0 at the
                                              // top left to 255 at the bottom right while green
                                              // runs the other way, giving the conversion a smooth
                                              // gradient instead of two colours.
                                              const auto v = static_cast<std::uint8_t>((x * 255 / 639 + y * 255 / 479) / 2);
                                              return Rgba{v, static_cast<std::uint8_t>(255 - v), 128, 255};
                                            }});
  // Palette entry 1 is the dark blue, so this frame is a checker of 10x5 cells and the next one is
  // dark throughout. That difference shows later which frame was used.
  image_test::GifFrame first{.width = 100, .height = 20, .index = [](int x, int y) { return (x / 10 + y / 5) % 2; }};
  image_test::GifFrame second{.width = 100, .height = 20, .index = [](int, int) { return 1; }};
  const auto animation = image_test::make_gif(
      {.width = 100, .height = 20, .palette = {{255, 255, 255, 255}, {0, 0, 90, 255}}, .frames = {first, second}});
  Bitmap one_bit;
  // Two colours alone are not enough to keep a picture's size: the 300x40 one in the test before
  // stays as it is, this 321x10 one is scaled down.
  one_bit.width = 321;
  one_bit.height = 10;
  one_bit.pixels.assign(3210, 0);
  for (int x = 0; x < 321; ++x) one_bit.pixels[static_cast<std::size_t>((x % 10) * 321 + x)] = 1;
  std::vector<std::uint8_t> huge;
  std::string error;
  ASSERT_TRUE(png_bytes(one_bit, 1, huge, error));
  // Text bitmaps of another size than 72x14, as other tools make them.
  std::vector<std::uint8_t> wide{'N', 'G', 'G', 0, 1, 0, 78, 0, 14, 0, 1, 0, 1, 0, 0, 0};
  for (int i = 0; i < 78 * 14; ++i) wide.push_back(i % 78 < 40 ? '1' : '0');
  // The words are little-endian: 0xD2 0x01 is 466 and 0x5C is 92, followed by the width 144 and
  // the height 28. The NOL header is four bytes longer than the NGG one because of the code.
  std::vector<std::uint8_t> nol{'N', 'O', 'L', 0, 1, 0, 0xD2, 0x01, 0x5C, 0, 144, 0, 28, 0, 1, 0, 1, 0, 0, 0};
  for (int i = 0; i < 144 * 28; ++i) nol.push_back(i % 144 < 72 ? '1' : '0');
  write_bytes(from.path() / "Red Ring.png", logo);
  write_bytes(from.path() / "photo.JPG", photo);
  write_bytes(from.path() / "anim.gif", animation);
  write_bytes(from.path() / "huge.png", huge);
  write_bytes(from.path() / "wide.ngg", wide);
  write_bytes(from.path() / "op.nol", nol);
  write_bytes(from.path() / "no name", photo);  // told by its first bytes
  struct Case {
    const char* name;
    const char* written;
    std::string note;
  };
  const std::string ready = " picture, ready for FILE";
  const Case cases[] = {
      {"Red Ring.png", "REDRING.NGG", "Red Ring.png is now REDRING.NGG in the data directory, made 72x14 from its 90x30" + ready},
      {"photo.JPG", "PHOTO.NGG", "photo.JPG is now PHOTO.NGG in the data directory, made 72x14 from its 640x480" + ready},
      {"anim.gif", "ANIM.NGG", "anim.gif is now ANIM.NGG in the data directory, made 72x14 from its 100x20" + ready},
      {"huge.png", "HUGE.NGG", "huge.png is now HUGE.NGG in the data directory, made 72x14 from its 321x10" + ready},
      {"wide.ngg", "WIDE.NGG", "wide.ngg is now WIDE.NGG in the data directory, made 72x14 from its 78x14" + ready},
      {"op.nol", "OP.NOL", "op.nol is now OP.NOL in the data directory, made 72x14 from its 144x28" + ready},
      {"no name", "NONAME.NGG", "no name is now NONAME.NGG in the data directory, made 72x14 from its 640x480" + ready},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(take_dropped_file(from.path() / c.name, dir.path()), c.note);
    PictureTarget source;
    // The expected picture is read straight from the source file, with the format found from its
    // name or first bytes, so the dropped copy must match what read_picture gives for the same
    // file.
    ASSERT_TRUE(parse_source_target((from.path() / c.name).string(), source, error));
    PictureFile want;
    ASSERT_TRUE(read_picture(source, std::nullopt, want, error)) << error;
    // A network code is present just when the source carried one, and it decides between NOL and
    // NGG bytes.
    EXPECT_EQ(bytes_of(dir.path() / c.written), want.code ? nol_bytes(want.rows, want.code->mcc, want.code->mnc)
                                                          : ngg_bytes(want.rows));
  }
  // The NOL's own code, 466-92, went with it; its left half set, halved.
  PictureRows left{};
  // Columns 0 to 71 of 144 were set, so after halving they are columns 0 to 35 of 72.
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 36; ++x) set_picture_pixel(left, x, y, true);
  EXPECT_EQ(bytes_of(dir.path() / "OP.NOL"), nol_bytes(left, 466, 92));
  // The GIF's first frame, a checker, not the second, all dark.
  PictureFile gif;
  ASSERT_TRUE(read_picture({PictureFormat::Ngg, dir.file("ANIM.NGG")}, std::nullopt, gif, error)) << error;
  int dark = 0;
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 72; ++x) dark += picture_pixel(gif.rows, x, y) ? 1 : 0;
  // Of 72 * 14 = 1008 pixels a checker darkens about half. The limits work out to 302 and 705,
  // wide enough for scaling and narrow enough to rule out a frame of one colour.
  EXPECT_GT(dark, 1008 * 3 / 10);
  EXPECT_LT(dark, 1008 * 7 / 10);
}

// Each file fails at a different point: a GIF that ends after its signature, a file that does not
// exist, an NGG shorter than its header, contents that do not fit the name, and a text file with
// no picture signs at all.
TEST(DroppedFile, WhatTheProgramCannotOpenIsRefusedAndNothingWritten) {
  host_test::ScratchDir from, dir;
  host_test::write_text((from.path() / "a.gif").string(), "GIF89a");
  host_test::write_text((from.path() / "bad.ngg").string(), "NGG");
  host_test::write_text((from.path() / "bad.png").string(), "not a png");
  host_test::write_text((from.path() / "bad.bmp").string(), "BMxx");
  host_test::write_text((from.path() / "notes.txt").string(), "some notes");
  // The message for a file that cannot be opened quotes the whole path, while the others give the
  // bare name, so the expected text needs the directory.
  const std::string f = from.path().string() + "/";
  struct Case {
    const char* name;
    std::string note;
  };
  const Case cases[] = {
      {"a.gif", "not taken: a.gif: the GIF file cannot be read: No screen descriptor detected"},
      {"none.ngg", "not taken: cannot open '" + f + "none.ngg': No such file or directory"},
      {"bad.ngg", "not taken: bad.ngg: too short for a text bitmap (3 bytes, its header has 16)"},
      {"bad.png", "not taken: bad.png: not a picture file that is read here (PNG, JPEG, GIF or BMP)"},
      {"bad.bmp", "not taken: bad.bmp: the BMP file ends early or is no BMP file"},
      {"notes.txt", "not taken: notes.txt: neither its name nor its first bytes tell a picture (.ngg, .nol, .bmp, .png, .jpg, .gif)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(take_dropped_file(from.path() / c.name, dir.path()), c.note);
  }
  // Checked once after all the cases, so a partly written file left by any of them would show.
  EXPECT_TRUE(listing(dir.path()).empty());
}

}  // namespace
}  // namespace host
