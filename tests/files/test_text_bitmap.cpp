// *.NGG and *.NOL files, read into the picture as the browser's preview.
#include "files/text_bitmap.h"
#include "files_support.h"

namespace files_test {
namespace {

// Writes small picture files, loads them with load_ngg or load_nol, and checks what that leaves in
// app.picture, in app.mcc and app.mnc, and on the screen. The helpers build a file from a header
// of 16 or 20 bytes and a block with one character per pixel, row by row. Picture and codes are
// program state that outlives a load, so several tests first put in a different picture or code,
// and stale data can not pass for a result.
constexpr std::uint8_t kOn = 12, kOff = 10;

// Joins 14 rows of 72 characters with no line ends between them, so pixel (x, y) is character 72 *
// y + x.
std::string pixel_block(const Art& art) {
  std::string block;
  for (const auto& row : art) {
    for (char ch : row) block += ch == '#' ? '1' : '0';
  }
  return block;
}

Bytes ngg_file(const std::string& block) { return text_bytes(std::string(16, 'h') + block); }

// Each code takes two bytes, low byte first, the MCC at offset 6 and the MNC at offset 8; the
// pixels start at offset 20.
Bytes nol_file(std::uint8_t mcc_lo, std::uint8_t mcc_hi, std::uint8_t mnc_lo, std::uint8_t mnc_hi,
               const std::string& block) {
  Bytes file = text_bytes("NOL\0\1\0" + std::string(14, '\0'));
  file.resize(20);
  file[6] = mcc_lo;
  file[7] = mcc_hi;
  file[8] = mnc_lo;
  file[9] = mnc_hi;
  const Bytes pixels = text_bytes(block);
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

Art some_drawing() {
  Art art = blank_art();
  // One pixel every 5 columns, in row x % 14: x = 15 falls in row 1, x = 70 back in row 0. The 15
  // pixels touch every row, so a load that skips a row leaves a stale pixel behind.
  for (int x = 0; x < 72; x += 5) art[static_cast<std::size_t>(x % 14)][static_cast<std::size_t>(x)] = '#';
  return art;
}

using TextBitmapTest = FilesTest;

TEST_F(TextBitmapTest, NggWithOnlyTheLastPixelSetsOnlyPixel71_13) {
  std::string block(1008, '0');
  block[1007] = '1';  // offset 16 + 72 * 13 + 71 = 1023 of the file
  write_file("LAST.NGG", ngg_file(block));
  set_picture_art(some_drawing());
  load_ngg("LAST.NGG");
  Picture expected{};
  // The picture is stored in byte columns of 14 rows, the leftmost pixel in the highest bit: pixel
  // (71, 13) is in byte 14 * (71 / 8) + 13 = 125, bit 7 - 71 % 8 = 0.
  expected[125] = 0x01;
  EXPECT_EQ(app.picture, expected);
  Art art = blank_art();
  art[13][71] = '#';
  EXPECT_EQ(screen_art(8, 20, kOn, kOff), art) << "drawn at (8, 20)";
}

TEST_F(TextBitmapTest, FilesWrittenByGammuReadToTheirPicture) {
  const Art picture = read_art(fixture_path("picture.txt"));
  copy_fixture("gammu.ngg", "GAMMU.NGG");
  load_ngg("GAMMU.NGG");
  EXPECT_EQ(picture_art(), picture);
  EXPECT_EQ(screen_art(8, 20, kOn, kOff), picture);

  struct Case {
    const char* fixture;
    int mcc, mnc;
    const char* shown;
  };
  const Case cases[] = {
      {"gammu_466_99.nol", 466, 99, "466 - 99"},
      {"gammu_005_01.nol", 5, 1, "005 - 01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    // All these files hold the same picture, so without this a load that wrote no pixels would
    // still pass.
    app.picture.fill(0);
    copy_fixture(c.fixture, "LOGO.NOL");
    app.mcc = 1;
    app.mnc = 2;
    load_nol("LOGO.NOL");
    EXPECT_EQ(app.mcc, c.mcc);
    EXPECT_EQ(app.mnc, c.mnc);
    EXPECT_EQ(screen_text(12, 4, 8), c.shown);
    EXPECT_EQ(picture_art(), picture);
    EXPECT_EQ(screen_art(8, 20, kOn, kOff), picture);
  }
}

TEST_F(TextBitmapTest, NolCodeOutOfRangeIsRefusedAndTheCodeInEffectStays) {
  struct Case {
    const char* what;
    Bytes header_end;  // bytes 6.. of the header; fewer than 4 make a short file
    int mcc, mnc;      // the code in effect afterwards, from 466-97
    const char* shown;
  };
  // The bytes are signed 16-bit numbers: 0xE7, 0x03 is 999, 0xE8, 0x03 is 1000 and 0xFF, 0xFF is
  // -1. One bad code refuses both: MNC 100 comes with a good MCC of 5, yet 466 stays.
  const Case cases[] = {
      {"largest codes", {0xE7, 0x03, 0x63, 0x00}, 999, 99, "999 - 99"},
      {"smallest codes", {0x00, 0x00, 0x00, 0x00}, 0, 0, "000 - 00"},
      {"MCC 1000", {0xE8, 0x03, 0x05, 0x00}, 466, 97, "Bad code"},
      {"MNC 100", {0x05, 0x00, 0x64, 0x00}, 466, 97, "Bad code"},
      {"MCC 12345, MNC 678", {0x39, 0x30, 0xA6, 0x02}, 466, 97, "Bad code"},
      {"negative MCC", {0xFF, 0xFF, 0x01, 0x00}, 466, 97, "Bad code"},
      {"negative MNC", {0x05, 0x00, 0xFE, 0xFF}, 466, 97, "Bad code"},
      {"a short file with an MCC out of range", {0xE8, 0x03}, 466, 97, "Bad code"},
      {"a short file with a good MCC", {0x05, 0x00}, 5, 97, "005 - 97"},
  };
  const Art art = some_drawing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = nol_file(0, 0, 0, 0, pixel_block(art));
    if (c.header_end.size() == 4) {
      std::copy(c.header_end.begin(), c.header_end.end(), file.begin() + 6);
    } else {
      // Keeps the 6 bytes before the codes and adds two, so the file has a whole MCC but no MNC
      // and no pixels. The MNC in effect then stays, hence "005 - 97".
      file.resize(6);
      file.insert(file.end(), c.header_end.begin(), c.header_end.end());
    }
    write_file("CODE.NOL", file);
    // What a previous preview left at the code's place is covered exactly.
    pc::gotoxy(12, 4);
    pc::console_write("123 - 45");
    app.mcc = 466;
    app.mnc = 97;
    load_nol("CODE.NOL");
    EXPECT_EQ(app.mcc, c.mcc);
    EXPECT_EQ(app.mnc, c.mnc);
    EXPECT_EQ(screen_text(12, 4, 9), std::string(c.shown) + " ") << "nothing past the code's eight columns";
    // The short files carry no pixel characters, so the drawing can not be expected from them.
    if (c.header_end.size() == 4) {
      EXPECT_EQ(picture_art(), art) << "the picture of a refused code is still shown";
    }
  }
}

TEST_F(TextBitmapTest, LineEndsAfterEachRowAreReadAsPixels) {
  // A vertical line at x = 20, written with CR LF after every 72 characters:
  // row y of the picture starts 2y characters early in the file, so the line
  // turns into a diagonal, and the CR LF bytes enter the arithmetic.
  std::string block;
  for (int y = 0; y < 14; ++y) block += std::string(20, '0') + '1' + std::string(51, '0') + "\r\n";
  write_file("LINES.NGG", ngg_file(block));
  load_ngg("LINES.NGG");
  const Art art = picture_art();
  EXPECT_EQ(art[0], std::string(20, '.') + '#' + std::string(51, '.')) << "row 0 is still right";
  // Row 1: CR and LF become the first two characters; (0x0D - 0x30) << 7 and
  // (0x0A - 0x30) << 6, kept to 8 bits, both give 0x80.
  EXPECT_EQ(art[1], "#" + std::string(21, '.') + '#' + std::string(49, '.'));
  for (int y = 0; y < 14; ++y) {
    // A line takes 74 characters in the file but 72 in the picture, so the '1' of line y is
    // character 74 * y + 20, which is column 20 + 2 * y of row y: column 46 in row 13.
    EXPECT_EQ(art[static_cast<std::size_t>(y)][static_cast<std::size_t>(20 + 2 * y)], '#') << "row " << y;
    // In these rows CR and LF stand at columns 2y - 2 and 2y - 1, at most 13, so their stray bits
    // stay in the first two bytes of the row and column 20, in the third, is clear.
    if (y >= 1 && y <= 7) {
      EXPECT_EQ(art[static_cast<std::size_t>(y)][20], '.') << "row " << y;
    }
  }
}

TEST_F(TextBitmapTest, OtherCharactersSpillIntoNeighbouringBits) {
  std::string block(1008, '0');
  block[7] = '3';    // last of its group: bits 0 and 1, pixels 6 and 7
  block[72] = '2';   // first of row 1: (2 << 7) kept to 8 bits is 0
  block[80] = 'A';   // 0x11 << 7 -> 0x80: pixel 8 of row 1
  write_file("ODD.NGG", ngg_file(block));
  load_ngg("ODD.NGG");
  EXPECT_EQ(app.picture[0], 0x03);
  EXPECT_EQ(app.picture[1], 0x00);
  // Character 80 is in the second byte column, row 1: byte 14 * 1 + 1 = 15.
  EXPECT_EQ(app.picture[15], 0x80);
}

TEST_F(TextBitmapTest, ShortFilesCountTheMissingCharactersAsClear) {
  const Art full = read_art(fixture_path("picture.txt"));
  const std::string block = pixel_block(full);
  Art half = full;  // the first 500 characters: rows 0..5 and 68 pixels of row 6
  for (int i = 500; i < 1008; ++i) half[static_cast<std::size_t>(i / 72)][static_cast<std::size_t>(i % 72)] = '.';

  set_picture_art(some_drawing());
  write_file("HALF.NGG", ngg_file(block.substr(0, 500)));
  load_ngg("HALF.NGG");
  EXPECT_EQ(picture_art(), half);

  set_picture_art(some_drawing());
  // Three bytes end inside the header, so there is no pixel character at all.
  write_file("HEAD.NGG", text_bytes("NGG"));
  load_ngg("HEAD.NGG");
  EXPECT_EQ(picture_art(), blank_art()) << "all 126 bytes are written";

  set_picture_art(some_drawing());
  Bytes nol = nol_file(0x05, 0x00, 0x01, 0x00, block.substr(0, 500));
  write_file("HALF.NOL", nol);
  load_nol("HALF.NOL");
  EXPECT_EQ(picture_art(), half);
  EXPECT_EQ(app.mcc, 5);

  struct Case {
    std::size_t length;
    int mcc, mnc;
  };
  const Case cases[] = {
      {9, 5, 99},    // the country code whole, the network code not
      {7, 466, 99},  // half a country code
      {0, 466, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    app.mcc = 466;
    app.mnc = 99;
    set_picture_art(some_drawing());
    // Every cut ends before offset 20, so the picture comes out blank. At 9 bytes the low byte of
    // MNC 1 is there, but half a code is not used and 99 stays.
    write_file("CUT.NOL", Bytes(nol.begin(), nol.begin() + static_cast<long>(c.length)));
    load_nol("CUT.NOL");
    EXPECT_EQ(app.mcc, c.mcc);
    EXPECT_EQ(app.mnc, c.mnc);
    EXPECT_EQ(picture_art(), blank_art());
  }
}

TEST_F(TextBitmapTest, MissingOrReadOnlyFilesAreNotFound) {
  std::string block(1008, '1');
  write_file("LOCKED.NGG", ngg_file(block));
  // Both locked files are complete and hold set pixels, and this one the code 5 - 1, so loading
  // them by mistake would change the picture or the code.
  write_file("LOCKED.NOL", nol_file(0x05, 0x00, 0x01, 0x00, block));
  make_read_only("LOCKED.NGG");
  make_read_only("LOCKED.NOL");

  struct Case {
    const char* name;
    bool nol;
  };
  const Case cases[] = {
      {"NONE.NGG", false}, {"LOCKED.NGG", false}, {"NONE.NOL", true}, {"LOCKED.NOL", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Setting the mode clears the screen, so the message and the pixel checked below can not be
    // left from the case before.
    pc::bios_set_mode(0x13);
    set_picture_art(some_drawing());
    // The count runs on across the cases, so each one compares with its own start.
    const int bells = machine_.bell_count;
    if (c.nol) {
      load_nol(c.name);
    } else {
      load_ngg(c.name);
    }
    const std::string message = std::string(" ") + c.name + " File not found!";
    EXPECT_EQ(screen_text(1, 25, static_cast<int>(message.size())), message);
    EXPECT_EQ(machine_.bell_count, bells + 1);
    EXPECT_EQ(picture_art(), some_drawing());
    EXPECT_EQ(app.mcc, 466);
    EXPECT_EQ(app.mnc, 99);
    // Colour 0 is neither kOn nor kOff, so even a clear pixel drawn here would be noticed.
    EXPECT_EQ(screen_at(8, 20), 0) << "nothing drawn";
  }
}

}  // namespace
}  // namespace files_test
