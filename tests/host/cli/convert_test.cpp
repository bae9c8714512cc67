// `vekpaint convert`: round trips between every pair of formats, gammu as
// the judge of the NGG and NOL bytes and of our BMP, Pillow as the judge of
// PNG and BMP; every kind of bad input with its message and no OUT written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "host/cli/cli_convert.h"
#include "host/cli/picture_formats.h"
#include "host/cli/picture_logo.h"
#include "host/host_test_util.h"
#include "convert_run.h"
#include "unblocked.h"

namespace host {
namespace {

using host_test::bytes_of;
using host_test::convert;
using host_test::Outcome;
using host_test::listing;
using host_test::write_bytes;

namespace fs = std::filesystem;

// The name labels a failure through SCOPED_TRACE, and the round-trip test also makes a file name
// of it, so it has to be usable as a file stem.
struct NamedPicture {
  const char* name;
  PictureRows rows;
};

// The order of this list matters: other tests take pictures by index, [3] for the bordered one and
// [4] for the mixed one. Add new pictures at the end, or those tests change their input without a
// word.
std::vector<NamedPicture> test_pictures() {
  PictureRows clear{}, set{}, checks{}, edges{}, mixed{};
  // A picture is 72 x 14 = 1008 pixels at one bit each, 126 bytes, so filling the bytes with 0xFF
  // sets each pixel. The value-initialised arrays above start out clear.
  set.fill(0xFF);
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 72; ++x) {
      set_picture_pixel(checks, x, y, (x + y) % 2 == 0);
      // A one-pixel frame: a row or column lost or shifted at one of the four sides changes it.
      set_picture_pixel(edges, x, y, x == 0 || y == 0 || x == 71 || y == 13);
      // Irregular on purpose of comparison: row 0 starts set, clear, clear, set (0, 7, 14, 21
      // modulo 5 are 0, 2, 4, 1), while column 0 starts set, clear, so swapped axes show. The
      // second term adds pixels in row 6 that the first leaves clear, such as x = 7, where 127 % 5
      // is 2.
      set_picture_pixel(mixed, x, y, (x * 7 + y * 13) % 5 < 2 || (x % 8 == 7 && y == 6));
    }
  return {{"clear", clear}, {"set", set}, {"checks", checks}, {"edges", edges}, {"mixed", mixed}};
}

// The picture as 1008 characters, row after row from the top, '1' for a set pixel. The Pillow test
// cuts its expected rows from this string and also passes it whole to the script as an argument,
// so the order must stay what both expect.
std::string bits_of(const PictureRows& rows) {
  std::string bits;
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 72; ++x) bits += picture_pixel(rows, x, y) ? '1' : '0';
  return bits;
}

// Wraps a path for the shell so that spaces and most special characters stay literal. Nothing
// inside is escaped, so the text must not hold a single quote itself.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Output of a shell command, "" when it fails.
std::string command_output(const std::string& command) {
  // The pipe is owned with pclose as its deleter, because a stream from popen has to be closed by
  // pclose, which also waits for the child. A null pipe is never handed to the deleter.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return {};
  std::string output;
  // A line longer than the buffer comes in pieces and is joined again by the appending, so 512 is
  // no limit on line length.
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
  return output;
}

// The shell gives a nonzero status when the program is not found, so a machine without gammu
// yields false and the tests that need it skip instead of failing.
bool have_gammu() { return std::system("gammu --version >/dev/null 2>&1") == 0; }

// An interpreter with Pillow: python3 on the PATH, else Debian's own.
std::string pillow_python() {
  // The import itself is tried, not just the interpreter, since a python3 found first may lack
  // Pillow while the system's has it. When neither works the result is empty, which the caller
  // takes as the sign to skip.
  for (const char* python : {"python3", "/usr/bin/python3"})
    if (std::system((std::string(python) + " -c 'import PIL' >/dev/null 2>&1").c_str()) == 0) return python;
  return {};
}

// The script is found from the source tree through the VEK_SOURCE_DIR macro, so the tests do not
// depend on the directory they are started in. It is called as "read FILE SCALE" and as "write
// FILE MODE WIDTH HEIGHT X Y BITS".
std::string pictures_script() { return std::string(VEK_SOURCE_DIR) + "/tests/host/cli/pictures.py"; }


// googletest builds a new fixture object for each test, so each has a scratch directory member of
// its own and tests can reuse names such as out.ngg. Within one test files do stay, which is why
// loops pass --force or remove them.
class Convert : public ::testing::Test {
 protected:
  std::string file(const std::string& name) { return dir.file(name); }
  // The picture as NGG, written by us; the other files come from convert.
  std::string ngg_of(const PictureRows& rows, const std::string& name) {
    write_bytes(file(name), ngg_bytes(rows));
    return file(name);
  }
  void make_bank(const std::string& name) {
    // 18 slots of 126 bytes, 2268 in all. The size matters, as convert refuses a bank of any other
    // length.
    std::vector<std::uint8_t> bank(18 * 126);
    // The low byte of i * 31 + 7 runs 7, 38, 69 and so on; as 31 is odd, no value comes back
    // within 256 bytes. A slot of 126 bytes therefore has at most one zero byte, and each of the
    // 18 slots counts as holding a picture.
    for (std::size_t i = 0; i < bank.size(); ++i) bank[i] = static_cast<std::uint8_t>(i * 31 + 7);
    write_bytes(file(name), bank);
  }
  host_test::ScratchDir dir;
};

// Every format to every other and back, for every picture: the NGG at the
// end is the one at the start, byte for byte.
TEST_F(Convert, EveryPairOfFormatsRoundTrips) {
  // Both loops run over the whole list, so the 25 pairs include a format converted to itself.
  // "slot" is no file ending but stands for a slot in a bank, which the name lambda below turns
  // into BANK:LETTER.
  const std::vector<std::string> formats = {"ngg", "nol", "bmp", "png", "slot"};
  for (const NamedPicture& picture : test_pictures()) {
    SCOPED_TRACE(picture.name);
    const std::string start = ngg_of(picture.rows, std::string(picture.name) + ".ngg");
    for (const std::string& a : formats) {
      for (const std::string& b : formats) {
        SCOPED_TRACE(a + " -> " + b);
        // The stem keeps input and output apart even when both formats are the same: a slot to
        // slot run goes from first.14:C to second.14:R, two banks and two slots, so mixing them up
        // cannot pass unseen.
        auto name = [&](const std::string& format, const std::string& stem) {
          if (format == "slot") {
            // The bank is made once, filled with zeros, and then kept for the later pairs and
            // pictures. Its slot may hold the previous picture by then, which is one reason for
            // --force in the arguments.
            if (!fs::exists(file(stem + ".14"))) write_bytes(file(stem + ".14"), std::vector<std::uint8_t>(18 * 126));
            return file(stem + ".14") + ":" + (stem == "first" ? "C" : "R");
          }
          return file(stem + "." + format);
        };
        const std::string first = name(a, "first"), second = name(b, "second"), back = file("back.ngg");
        const std::vector<std::string> network = {"--network", "262-1"};
        // The network is added only for a .nol output, because convert demands --network there and
        // refuses it for other outputs. --force is needed because first, second and back are
        // written again on each round.
        auto args = [&](const std::string& in, const std::string& out, const std::string& format) {
          std::vector<std::string> list = {in, out, "--force"};
          if (format == "nol") list.insert(list.end(), network.begin(), network.end());
          return list;
        };
        // Three steps: the NGG to format a, a to format b, b back to NGG. A failed step ends the
        // test with ASSERT, since the next one would read a file left by an earlier pair and
        // report a misleading result.
        ASSERT_EQ(convert(args(start, first, a)).status, 0);
        ASSERT_EQ(convert(args(first, second, b)).status, 0);
        ASSERT_EQ(convert({second, back, "--force"}).status, 0);
        // The comparison is with bytes built straight from the rows, not with a file that convert
        // wrote, so an error made alike in both directions of a format would still have to survive
        // the NGG step to go unnoticed.
        EXPECT_EQ(bytes_of(back), ngg_bytes(picture.rows));
      }
    }
  }
}

TEST_F(Convert, TextBitmapsAreWrittenAsGammuWritesThem) {
  if (!have_gammu()) GTEST_SKIP() << "gammu is not installed (tools/install-deps.sh installs it)";
  for (const NamedPicture& picture : test_pictures()) {
    SCOPED_TRACE(picture.name);
    const std::string start = ngg_of(picture.rows, "start.ngg");
    // NGG to NGG also goes through convert, so ours.ngg is a file written by the command, unlike
    // start.ngg, which the test writes itself.
    ASSERT_EQ(convert({start, file("ours.ngg"), "--force"}).status, 0);
    ASSERT_EQ(convert({start, file("ours.nol"), "--network", "466-92", "--force"}).status, 0);
    ASSERT_EQ(convert({start, file("ours.bmp"), "--force"}).status, 0);
    // gammu copies each: the same bytes back; our BMP is its picture too.
    const std::string gammu = "gammu copybitmap ";
    ASSERT_EQ(std::system((gammu + quoted(file("ours.ngg")) + " " + quoted(file("g.ngg")) + " >/dev/null 2>&1").c_str()), 0);
    // The word OPERATOR tells gammu which kind of bitmap to write, so that the .nol comes out as
    // an operator logo again.
    ASSERT_EQ(std::system((gammu + quoted(file("ours.nol")) + " " + quoted(file("g.nol")) + " OPERATOR >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system((gammu + quoted(file("ours.bmp")) + " " + quoted(file("gb.ngg")) + " >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(bytes_of(file("g.ngg")), bytes_of(file("ours.ngg")));
    EXPECT_EQ(bytes_of(file("g.nol")), bytes_of(file("ours.nol")));
    // The BMP cannot be compared with gammu's own byte for byte, so it is turned into an NGG by
    // gammu and compared as that.
    EXPECT_EQ(bytes_of(file("gb.ngg")), bytes_of(file("ours.ngg")));
    // A BMP that gammu writes reads as the same picture.
    ASSERT_EQ(std::system((gammu + quoted(start) + " " + quoted(file("g.bmp")) + " >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(convert({file("g.bmp"), file("from_gammu.ngg"), "--force"}).status, 0);
    EXPECT_EQ(bytes_of(file("from_gammu.ngg")), ngg_bytes(picture.rows));
    // A .nol read keeps its network code when no other is given.
    ASSERT_EQ(convert({file("g.nol"), file("again.nol"), "--force"}).status, 0);
    // The code 466-92 was given once, for ours.nol, and has come through gammu's copy. Equal bytes
    // here show that it was read from the file and written again without --network.
    EXPECT_EQ(bytes_of(file("again.nol")), bytes_of(file("g.nol")));
  }
}

TEST_F(Convert, PillowReadsOurPngAndBmpAndWeReadItsPictures) {
  const std::string python = pillow_python();
  if (python.empty()) GTEST_SKIP() << "Pillow is not installed (python3-pil, tools/install-deps.sh)";
  // The interpreter is left bare because it is the command word; the script's path is quoted
  // because the source tree may lie under a path with spaces.
  const std::string script = python + " " + quoted(pictures_script());
  for (const NamedPicture& picture : test_pictures()) {
    SCOPED_TRACE(picture.name);
    const std::string start = ngg_of(picture.rows, "start.ngg");
    const std::string bits = bits_of(picture.rows);
    // What the script should print on "read": a line with the size of the image, then 14 rows of
    // 72 characters. The rows stay the same at each scale and only the first line changes, so a
    // PNG at scale 3 gives "216 42" (72 x 3, 14 x 3) over the same rows.
    auto art = [&](int w, int h) {
      std::string text = std::to_string(w) + " " + std::to_string(h) + "\n";
      // Row y starts at character y * 72 of the bits, for example row 2 at 144.
      for (int y = 0; y < 14; ++y) text += bits.substr(static_cast<std::size_t>(y * 72), 72) + "\n";
      return text;
    };
    ASSERT_EQ(convert({start, file("ours.png"), "--force"}).status, 0);
    ASSERT_EQ(convert({start, file("big.png"), "--scale", "3", "--force"}).status, 0);
    ASSERT_EQ(convert({start, file("ours.bmp"), "--force"}).status, 0);
    EXPECT_EQ(command_output(script + " read " + quoted(file("ours.png")) + " 1"), art(72, 14));
    EXPECT_EQ(command_output(script + " read " + quoted(file("big.png")) + " 3"), art(216, 42));
    EXPECT_EQ(command_output(script + " read " + quoted(file("ours.bmp")) + " 1"), art(72, 14));

    // Pillow's pictures: the picture inside a larger image, at X,Y, in all
    // its modes; and one of exactly 72x14 without --at.
    struct Made {
      const char* name;
      const char* mode;
      int width, height, x, y;
    };
    // Each region lies wholly inside its image, and several end exactly at its edge: 8 + 72 = 80
    // and 6 + 14 = 20 for the L image, 228 + 72 = 300 and 186 + 14 = 200 for the RGB one. An
    // offset wrong by one then loses a row or column.
    const Made made[] = {
        {"p1.png", "1", 100, 30, 5, 9},   {"pl.png", "L", 80, 20, 8, 6},  {"prgb.png", "RGB", 300, 200, 228, 186},
        {"pla.png", "LA", 72, 14, 0, 0},  {"pp.png", "P", 90, 40, 0, 26}, {"b1.bmp", "1", 320, 200, 248, 0},
        {"b1small.bmp", "1", 72, 14, 0, 0},
    };
    for (const Made& m : made) {
      SCOPED_TRACE(m.name);
      const std::string path = file(m.name);
      const std::string command = script + " write " + quoted(path) + " " + m.mode + " " + std::to_string(m.width) +
                                  " " + std::to_string(m.height) + " " + std::to_string(m.x) + " " +
                                  std::to_string(m.y) + " " + bits;
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      std::vector<std::string> args = {path, file("taken.ngg"), "--force"};
      // A larger image needs --at, for without it the picture is fitted into 72x14 instead of cut
      // out. The images of exactly 72x14 go without, which shows that their size alone is enough.
      if (m.width != 72 || m.height != 14) {
        args.push_back("--at");
        args.push_back(std::to_string(m.x) + "," + std::to_string(m.y));
      }
      const Outcome outcome = convert(args);
      ASSERT_EQ(outcome.status, 0) << outcome.message;
      EXPECT_EQ(bytes_of(file("taken.ngg")), ngg_bytes(picture.rows));
    }
  }
}

TEST_F(Convert, SmallPicturesSitAtTheTopLeftAndRegionsMayRunPastTheEdge) {
  // A 10x3 PNG: its pixels at the top left, the rest clear.
  Bitmap small;
  small.width = 10;
  small.height = 3;
  // One element for each pixel, row after row, so 10 x 3 gives 30.
  small.pixels.assign(30, 0);
  // Index is y * 10 + x: 0 is (0,0), 12 is (2,1) and 29 is (9,2), the last pixel. The three
  // expected pixels below are these positions, unchanged by the move to a picture 72 wide.
  small.pixels[0] = small.pixels[29] = small.pixels[12] = 1;
  std::vector<std::uint8_t> png;
  std::string error;
  ASSERT_TRUE(png_bytes(small, 1, png, error)) << error;
  write_bytes(file("small.png"), png);
  ASSERT_EQ(convert({file("small.png"), file("small.ngg")}).status, 0);
  PictureRows want{};
  set_picture_pixel(want, 0, 0, true);
  set_picture_pixel(want, 9, 2, true);
  set_picture_pixel(want, 2, 1, true);
  EXPECT_EQ(bytes_of(file("small.ngg")), ngg_bytes(want));

  // --at 9,2 on it: its last pixel becomes the top-left one.
  ASSERT_EQ(convert({file("small.png"), file("corner.ngg"), "--at", "9,2"}).status, 0);
  PictureRows corner{};
  // The region starts on the small picture's last pixel, so 71 columns and 13 rows of it lie
  // outside. Those must come out clear and not make the command fail; an --at that starts outside
  // is the error.
  set_picture_pixel(corner, 0, 0, true);
  EXPECT_EQ(bytes_of(file("corner.ngg")), ngg_bytes(corner));
}

TEST_F(Convert, BankSlotIsWrittenInPlaceAndAFullSlotOnlyWithForce) {
  make_bank("BANK.14");
  const std::vector<std::uint8_t> before = bytes_of(file("BANK.14"));
  const PictureRows picture = test_pictures()[4].rows;
  const std::string start = ngg_of(picture, "p.ngg");

  // The slot letter may be given in lower case; the message names it as C. Without --force a full
  // slot is refused and the bank keeps its bytes.
  const Outcome refused = convert({start, file("BANK.14") + ":c"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.message, "vekpaint convert: slot C of '" + file("BANK.14") + "' holds a picture (--force replaces it)\n");
  EXPECT_EQ(bytes_of(file("BANK.14")), before);

  ASSERT_EQ(convert({start, file("BANK.14") + ":c", "--force"}).status, 0);
  std::vector<std::uint8_t> want = before;
  // Slot C is the third, so it starts at 2 x 126 = 252 and ends before 378. Comparing the whole
  // bank shows that the neighbouring slots are untouched and that a slot holds the picture's rows
  // as they are.
  std::copy(picture.begin(), picture.end(), want.begin() + 2 * 126);
  EXPECT_EQ(bytes_of(file("BANK.14")), want);

  // An empty slot needs no --force; reading a slot gives what was written.
  std::vector<std::uint8_t> empty(18 * 126);
  write_bytes(file("EMPTY.14"), empty);
  ASSERT_EQ(convert({file("BANK.14") + ":C", file("EMPTY.14") + ":R"}).status, 0);
  // R is the last slot: it starts at 17 x 126 = 2142 and ends with the file at 2268.
  std::copy(picture.begin(), picture.end(), empty.begin() + 17 * 126);
  EXPECT_EQ(bytes_of(file("EMPTY.14")), empty);
}

// One bad input each: the message, status 2, and nothing written.
TEST_F(Convert, BadInputsSayWhatIsWrongAndWriteNothing) {
  const PictureRows picture = test_pictures()[4].rows;
  std::vector<std::uint8_t> ngg = ngg_bytes(picture);
  write_bytes(file("good.ngg"), ngg);
  // One character short of 1008, so the header and the length disagree by one.
  write_bytes(file("short.ngg"), std::vector<std::uint8_t>(ngg.begin(), ngg.end() - 1));
  std::vector<std::uint8_t> damaged = ngg;
  // The NGG header has 16 bytes and a row 72 characters, so this is the first pixel of the second
  // row. The length stays right, which leaves the character itself as the error, reported as
  // number 72 counted from 0.
  damaged[16 + 72] = '\n';
  write_bytes(file("lines.ngg"), damaged);
  write_bytes(file("far.nol"), nol_bytes(picture, 1000, 5));
  std::vector<std::uint8_t> negative = nol_bytes(picture, 0, 0);
  // Bytes 8 and 9 of a .nol are the MNC, low byte first, after six bytes of signature and version
  // and two of MCC. 0xFFFF is read as a signed number, hence the -1 in the message.
  negative[8] = 0xFF;
  negative[9] = 0xFF;
  write_bytes(file("negative.nol"), negative);
  const std::vector<std::uint8_t> bmp = bmp_bytes(bitmap_from_rows(picture));
  // Overwrites bytes of a good BMP from the given offset, so each file has one field wrong and the
  // rest intact. The base has 230 bytes: 62 before the pixels and 14 rows of 9 bytes padded to 12.
  // Values are written low byte first, and offset plus length must stay inside the file.
  auto bmp_with = [&](int at, std::vector<std::uint8_t> value) {
    std::vector<std::uint8_t> b = bmp;
    std::copy(value.begin(), value.end(), b.begin() + at);
    return b;
  };
  write_bytes(file("notbm.bmp"), bmp_with(0, {'X', 'M'}));
  // With a header size of 12 the width and height are 16-bit fields at 18 and 20. The height is
  // then the upper half of the old 32-bit width of 72, which is 0, and that is what the message
  // reports.
  write_bytes(file("os2.bmp"), bmp_with(14, {12, 0}));
  // 0x0141 is 321 pixels: 41 bytes a row, padded to 44. The 675 bytes in the message are 62 + 13 x
  // 44 + 41, so the padding of the last row is not asked for.
  write_bytes(file("wide.bmp"), bmp_with(18, {0x41, 0x01}));
  // Offset 28 is the bits per pixel. At 4 bits a row of 72 takes 36 bytes, and 62 + 14 x 36 = 566
  // is the length the message wants.
  write_bytes(file("colours.bmp"), bmp_with(28, {4, 0}));
  write_bytes(file("packed.bmp"), bmp_with(30, {1}));
  // Only the low two bytes of the 32-bit height are replaced, so the field reads 0x0000FFF2,
  // 65522, and not -14. The message accordingly speaks of 72x65522.
  write_bytes(file("topdown.bmp"), bmp_with(22, {0xF2, 0xFF}));
  write_bytes(file("tiny.bmp"), {'B', 'M'});
  std::vector<std::uint8_t> png;
  std::string error;
  // At scale 2 the PNG is 144x28, which gives the --at cases below a picture larger than 72x14.
  ASSERT_TRUE(png_bytes(bitmap_from_rows(picture), 2, png, error));
  write_bytes(file("double.png"), png);
  // Forty bytes hold the 8-byte signature, the 25-byte IHDR chunk and 7 bytes of what follows, so
  // the file is recognised as a PNG and then breaks off inside a chunk.
  write_bytes(file("cut.png"), std::vector<std::uint8_t>(png.begin(), png.begin() + 40));
  write_bytes(file("text.png"), {'h', 'e', 'l', 'l', 'o'});
  host_test::write_text(file("exists.png"), "precious");
  host_test::write_text(file("picture.gif"), "GIF89a");
  host_test::write_text(file("unnamed"), "some notes");
  fs::create_directory(file("folder.ngg"));
  make_bank("FULL.14");
  // The bank is empty and of the right size, so slot A would be free to take a picture and only
  // the file's mode stands in the way.
  write_bytes(file("RO.14"), std::vector<std::uint8_t>(18 * 126));
  ::chmod(file("RO.14").c_str(), 0444);

  const std::string g = file("good.ngg");
  const std::string out = file("out.png");
  struct Case {
    std::vector<std::string> args;
    std::string message;  // what follows "vekpaint convert: "
  };
  // Messages are compared whole, so a change of wording in convert has to be made here too. Limits
  // are tried just past their end: --at 144,0 is the first column outside a picture 144 wide,
  // --scale 0 and 33 enclose 1 .. 32, and MCC 1000 follows 999.
  const std::vector<Case> cases = {
      {{}, "wants IN and OUT (vekpaint convert --help)"},
      {{g}, "wants IN and OUT (vekpaint convert --help)"},
      {{g, out, "--bogus"}, "unknown option '--bogus' (vekpaint convert --help)"},
      {{g, out, "--scale"}, "option --scale needs a value"},
      {{g, out, "--at", "1,2", "--at", "3,4"}, "option --at is given twice"},
      {{file("none.ngg"), out}, "cannot open '" + file("none.ngg") + "': No such file or directory"},
      {{file("folder.ngg"), out}, "'" + file("folder.ngg") + "' is a directory"},
      {{file("picture.gif"), out}, "'" + file("picture.gif") + "': the GIF file cannot be read: No screen descriptor detected"},
      {{file("unnamed"), out}, "'" + file("unnamed") + "': neither its name nor its first bytes tell a picture (.ngg, .nol, .bmp, .png, .jpg, .gif)"},
      {{g, file("out.jpg")}, "'" + file("out.jpg") + "': not a picture name (.ngg, .nol, .bmp, .png or BANK:A .. BANK:R)"},
      {{file("short.ngg"), out}, "'" + file("short.ngg") + "': its header says 72x14 (1008 pixel characters), but 1007 follow it"},
      {{file("lines.ngg"), out}, "'" + file("lines.ngg") + "': pixel character 72 is neither '0' nor '1'"},
      {{file("far.nol"), out}, "'" + file("far.nol") + "': its network code (MCC 1000, MNC 5) is out of range (0..999, 0..99)"},
      {{file("negative.nol"), out}, "'" + file("negative.nol") + "': its network code (MCC 0, MNC -1) is out of range (0..999, 0..99)"},
      // A BMP the program's import refuses is read by the image library,
      // whose messages these are.
      {{file("notbm.bmp"), out}, "'" + file("notbm.bmp") + "': not a picture file that is read here (PNG, JPEG, GIF or BMP)"},
      {{file("os2.bmp"), out}, "'" + file("os2.bmp") + "': the BMP file gives a height of 0"},
      {{file("wide.bmp"), out}, "'" + file("wide.bmp") + "': the BMP file is shorter than its picture (321x14 pixels need 675 bytes, the file has 230)"},
      {{file("colours.bmp"), out}, "'" + file("colours.bmp") + "': the BMP file is shorter than its picture (72x14 pixels need 566 bytes, the file has 230)"},
      {{file("packed.bmp"), out}, "'" + file("packed.bmp") + "': the BMP file is RLE8 compressed with 1 bits a pixel"},
      {{file("topdown.bmp"), out}, "'" + file("topdown.bmp") + "': the BMP picture is 72x65522 pixels; at most 16384 pixels a side and 67108864 pixels in all are read"},
      {{file("tiny.bmp"), out}, "'" + file("tiny.bmp") + "': the BMP file ends early or is no BMP file"},
      {{file("cut.png"), out}, "'" + file("cut.png") + "': the PNG file ends early"},
      {{file("text.png"), out}, "'" + file("text.png") + "': not a picture file that is read here (PNG, JPEG, GIF or BMP)"},
      {{file("double.png"), out, "--at", "144,0"}, "'" + file("double.png") + "': --at 144,0 lies outside the 144x28 picture"},
      {{file("double.png"), out, "--at", "-1,0"}, "--at wants X,Y (0 or more), not '-1,0'"},
      {{file("double.png"), out, "--at", "7"}, "--at wants X,Y (0 or more), not '7'"},
      {{g, out, "--scale", "0"}, "--scale wants 1 .. 32, not '0'"},
      {{g, out, "--scale", "33"}, "--scale wants 1 .. 32, not '33'"},
      {{g, file("out.bmp"), "--scale", "2"}, "--scale is for a PNG written"},
      {{g, file("out.nol")}, "an operator logo (.nol) needs its network: --network MCC-MNC"},
      {{g, file("out.nol"), "--network", "1000-1"}, "--network wants MCC-MNC (0..999, 0..99), not '1000-1'"},
      {{g, file("out.nol"), "--network", "466"}, "--network wants MCC-MNC (0..999, 0..99), not '466'"},
      {{g, out, "--network", "466-1"}, "--network is for a .nol written"},
      {{g, file("exists.png")}, "'" + file("exists.png") + "' exists (--force replaces it)"},
      {{g, file("no/such/dir.png")}, "cannot write '" + file("no/such/dir.png") + "': No such file or directory"},
      {{g, file("folder.ngg")}, "'" + file("folder.ngg") + "' is a directory"},
      {{g, file("folder.ngg"), "--force"}, "'" + file("folder.ngg") + "' is a directory"},
      {{g, file("FULL.14") + ":B"}, "slot B of '" + file("FULL.14") + "' holds a picture (--force replaces it)"},
      {{file("NONE.14") + ":A", out}, "cannot open the bank '" + file("NONE.14") + "': No such file or directory"},
  };
  // Taken after the input files are made and before the first case. A case that leaves an output
  // or a temporary file behind changes the list, and the trace names the case.
  const std::vector<std::string> files_before = listing(dir.path());
  const std::vector<std::uint8_t> full_before = bytes_of(file("FULL.14"));
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const Outcome outcome = convert(c.args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.message, "vekpaint convert: " + c.message + "\n");
    EXPECT_EQ(listing(dir.path()), files_before);
  }
  // The listing compares names, not contents, so the two existing outputs that cases tried to
  // replace without --force are checked by their bytes as well.
  EXPECT_EQ(host_test::read_text(file("exists.png")), "precious");
  EXPECT_EQ(bytes_of(file("FULL.14")), full_before);
  // Root may write a read-only file; anyone else is refused.
  if (::geteuid() != 0) {
    // Kept out of the table because its result depends on the user running the tests. Just a part
    // of the message is looked for, the system's own text.
    const Outcome outcome = convert({g, file("RO.14") + ":A"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.message.find("Permission denied"), std::string::npos) << outcome.message;
  }
}

TEST_F(Convert, ReplacingLeavesNoTemporaryFileAndAFailedWriteKeepsTheOldFile) {
  // The source lies in a second directory so that old.png is the single entry in the first, and
  // the listing at the end can be compared with that one name.
  host_test::ScratchDir elsewhere;
  const std::string clear = elsewhere.file("clear.ngg");
  write_bytes(clear, ngg_bytes(PictureRows{}));
  host_test::write_text(file("old.png"), "precious");
  if (::geteuid() != 0) {
    // No room for the temporary file: the old file stays as it was.
    ::chmod(dir.path().c_str(), 0555);
    // A directory of mode 0555 takes no new names, yet old.png in it could still be written in
    // place. The refusal therefore shows that the new contents go to a separate file first. The
    // mode is put back before the checks, as the conversion further down has to succeed in the
    // same directory.
    const Outcome refused = convert({clear, file("old.png"), "--force"});
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.message.find("Permission denied"), std::string::npos) << refused.message;
    EXPECT_EQ(host_test::read_text(file("old.png")), "precious");
  }
  ASSERT_EQ(convert({clear, file("old.png"), "--force"}).status, 0);
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"old.png"});
  std::vector<std::uint8_t> png;
  std::string error;
  // The expected PNG is built at scale 1, the size convert writes when --scale is not given.
  ASSERT_TRUE(png_bytes(bitmap_from_rows(PictureRows{}), 1, png, error));
  EXPECT_EQ(bytes_of(file("old.png")), png);
}


// A text bitmap of any size as other tools write one: "NGG" or "NOL" (with
// 262-1), version 1, the width and height, one plane, then `pixel(x, y)`.
template <typename Pixel>
std::vector<std::uint8_t> text_bitmap(bool nol, int width, int height, Pixel pixel) {
  // The letters are chosen at run time, and a char that is no constant may not be narrowed inside
  // braces; writing each as std::uint8_t keeps the list valid.
  std::vector<std::uint8_t> out{'N', nol ? std::uint8_t{'O'} : std::uint8_t{'G'}, nol ? std::uint8_t{'L'} : std::uint8_t{'G'}, 0, 1, 0};
  // Header numbers are 16 bits, low byte first: 78 becomes 4E 00 and 262 becomes 06 01.
  auto word = [&out](int v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
  };
  // The network code adds two words before the size, so a NOL header has 20 bytes where an NGG has
  // 16, and its width stands at byte 10 instead of 6.
  if (nol) {
    word(262);
    word(1);
  }
  word(width);
  word(height);
  for (int v : {1, 1, 0}) word(v);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.push_back(pixel(x, y) ? '1' : '0');
  return out;
}

// The first term repeats after 7 columns or rows, so a region shifted by 7 would look alike; the
// diagonal breaks that. For example (3,3) and (10,3) both give 3 in the first term, but (3,3) is
// set by x == y and (10,3) is clear.
bool pattern(int x, int y) { return (x * 5 + y * 3) % 7 < 3 || x == y; }

// The 72x14 region of the pattern at X,Y of a WIDTHxHEIGHT picture.
PictureRows pattern_region(int width, int height, int x0, int y0) {
  // Starts clear, so cells that fall beyond the picture's right or lower edge stay clear, the same
  // rule convert has to follow for regions and for small pictures.
  PictureRows rows{};
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 72; ++x)
      if (x0 + x < width && y0 + y < height) set_picture_pixel(rows, x, y, pattern(x0 + x, y0 + y));
  return rows;
}

// A text bitmap's size comes from its header: the region of a larger one is
// taken at --at as a BMP's or PNG's is (without --at it is fitted, below), a
// smaller one sits at the top left, and a header whose size disagrees with
// the file's length is refused.
TEST_F(Convert, TextBitmapsOfOtherSizesAreReadAtTheSizeTheirHeaderGives) {
  write_bytes(file("big.ngg"), text_bitmap(false, 78, 21, pattern));
  write_bytes(file("big.nol"), text_bitmap(true, 78, 21, pattern));
  write_bytes(file("small.ngg"), text_bitmap(false, 60, 10, pattern));
  struct Good {
    std::vector<std::string> args;
    PictureRows want;
  };
  // At 6,7 the region ends exactly in the lower right corner (6 + 72 = 78, 7 + 14 = 21). At 77,20
  // a single source pixel is left, and the pattern has it clear (445 % 7 is 4), so the picture
  // wanted there is wholly clear.
  const Good good[] = {
      {{file("big.ngg"), file("out.ngg"), "--at", "6,7", "--force"}, pattern_region(78, 21, 6, 7)},
      {{file("big.ngg"), file("out.ngg"), "--at", "77,20", "--force"}, pattern_region(78, 21, 77, 20)},
      {{file("big.nol"), file("out.ngg"), "--at", "0,0", "--force"}, pattern_region(78, 21, 0, 0)},
      {{file("small.ngg"), file("out.ngg"), "--force"}, pattern_region(60, 10, 0, 0)},
  };
  for (const Good& c : good) {
    // The value of --at is the fourth argument when it is given; the case without it has three,
    // hence the check of the size before args[3] is read.
    SCOPED_TRACE(c.args[0] + (c.args.size() > 3 ? " --at " + c.args[3] : std::string()));
    const Outcome outcome = convert(c.args);
    ASSERT_EQ(outcome.status, 0) << outcome.message;
    EXPECT_EQ(bytes_of(file("out.ngg")), ngg_bytes(c.want));
  }
  // The .nol's network code goes along.
  ASSERT_EQ(convert({file("big.nol"), file("out.nol"), "--at", "3,2"}).status, 0);
  // No --network is given, so 262-1 can come from nowhere but the header of big.nol.
  EXPECT_EQ(bytes_of(file("out.nol")), nol_bytes(pattern_region(78, 21, 3, 2), 262, 1));

  std::vector<std::uint8_t> trailing = ngg_bytes(pattern_region(72, 14, 0, 0));
  // A single line end after the pixels is enough to be refused: 1009 characters follow a header
  // that says 1008.
  trailing.push_back('\n');
  std::vector<std::uint8_t> claims_more = ngg_bytes(pattern_region(72, 14, 0, 0));
  // Bytes 6 and 8 are the low bytes of width and height in an NGG. The header now claims 78 x 21 =
  // 1638 characters over the 1008 that are there.
  claims_more[6] = 78;
  claims_more[8] = 21;
  std::vector<std::uint8_t> no_size = ngg_bytes(pattern_region(72, 14, 0, 0));
  // With 0x0 the header asks for no characters while 1008 follow. The message expected is the one
  // about the size, so the size must be judged before the length is compared.
  no_size[6] = no_size[8] = 0;
  std::vector<std::uint8_t> nol_short = text_bitmap(true, 78, 21, pattern);
  // Takes off exactly one row of 78, leaving 1638 - 78 = 1560 characters. A whole row missing must
  // be noticed as well as a broken one, even though the region at 0,0 lies inside what is left.
  nol_short.resize(nol_short.size() - 78);
  write_bytes(file("trailing.ngg"), trailing);
  write_bytes(file("claims.ngg"), claims_more);
  write_bytes(file("nosize.ngg"), no_size);
  write_bytes(file("short.nol"), nol_short);
  write_bytes(file("header.ngg"), {'N', 'G', 'G', 0, 1, 0, 72});
  struct Bad {
    std::vector<std::string> args;
    std::string message;
  };
  const Bad bad[] = {
      {{file("big.ngg"), file("x.ngg"), "--at", "78,0"}, "'" + file("big.ngg") + "': --at 78,0 lies outside the 78x21 picture"},
      {{file("trailing.ngg"), file("x.ngg")},
       "'" + file("trailing.ngg") + "': its header says 72x14 (1008 pixel characters), but 1009 follow it"},
      {{file("claims.ngg"), file("x.ngg")},
       "'" + file("claims.ngg") + "': its header says 78x21 (1638 pixel characters), but 1008 follow it"},
      {{file("nosize.ngg"), file("x.ngg")}, "'" + file("nosize.ngg") + "': its header says 0x0, a picture without pixels"},
      {{file("short.nol"), file("x.ngg"), "--at", "0,0"},
       "'" + file("short.nol") + "': its header says 78x21 (1638 pixel characters), but 1560 follow it"},
      {{file("header.ngg"), file("x.ngg")}, "'" + file("header.ngg") + "': too short for a text bitmap (7 bytes, its header has 16)"},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.args[0]);
    const Outcome outcome = convert(c.args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.message, "vekpaint convert: " + c.message + "\n");
    // x.ngg is never made by a good case, so its absence after each case shows that the refused
    // input wrote nothing, and no --force is needed.
    EXPECT_FALSE(fs::exists(file("x.ngg")));
  }
}

// gammu makes text bitmaps of the size of the BMP it is given.
TEST_F(Convert, GammusLargerTextBitmapsAreReadWithAt) {
  if (!have_gammu()) GTEST_SKIP() << "gammu is not installed (tools/install-deps.sh installs it)";
  struct Size {
    int width, height, x, y;
  };
  // The first region lies inside the picture on all four sides, the second ends at its lower edge
  // (51 + 14 = 65), and the third picture is smaller than 72x14 in both directions and so goes
  // without --at.
  for (const Size size : {Size{78, 21, 5, 6}, Size{96, 65, 20, 51}, Size{40, 9, 0, 0}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    Bitmap big;
    big.width = size.width;
    big.height = size.height;
    for (int y = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x) big.pixels.push_back(pattern(x, y) ? 1 : 0);
    write_bytes(file("big.bmp"), bmp_bytes(big));
    // The size checked below must be that of the file gammu makes in this round, not of one left
    // by the round before.
    fs::remove(file("g.ngg"));
    ASSERT_EQ(std::system(("gammu copybitmap " + quoted(file("big.bmp")) + " " + quoted(file("g.ngg")) + " >/dev/null 2>&1").c_str()), 0);
    // Makes sure that gammu kept the BMP's size before convert is judged by it: 78x21 gives 16 +
    // 1638 = 1654 bytes.
    ASSERT_EQ(fs::file_size(file("g.ngg")), 16u + static_cast<std::uintmax_t>(size.width * size.height));
    std::vector<std::string> args = {file("g.ngg"), file("out.ngg"), "--force"};
    if (size.width > 72 || size.height > 14) args.insert(args.end(), {"--at", std::to_string(size.x) + "," + std::to_string(size.y)});
    const Outcome outcome = convert(args);
    ASSERT_EQ(outcome.status, 0) << outcome.message;
    EXPECT_EQ(bytes_of(file("out.ngg")), ngg_bytes(pattern_region(size.width, size.height, size.x, size.y)));
  }
}

// The BMP's width, height, header size and row offset are 32-bit fields;
// read whole, a size the program's import would take by its low half is
// not taken as the import would take it (decode_bmp, the window's drop uses
// it too), and so is a bitmap without pixels. Such a file then goes to the
// image library, which reads the fields whole as well and refuses it.
TEST_F(Convert, BmpFieldsAreReadWhole) {
  const std::vector<std::uint8_t> bmp = bmp_bytes(bitmap_from_rows(pattern_region(72, 14, 0, 0)));
  const std::string too_large = " pixels; at most 16384 pixels a side and 67108864 pixels in all are read";
  // Each case replaces four bytes at offset `at` and names two messages: the one decode_bmp gives
  // directly, and the one convert prints after the image library has had its turn.
  struct Case {
    const char* name;
    int at;
    std::vector<std::uint8_t> value;
    std::string import_message, convert_message;
  };
  // Most values keep a low half that would pass alone: 65608 is 65536 + 72, 65576 is 65536 + 40,
  // 65598 is 65536 + 62, and 0xFFFF000E is -65522 with 14 below. The two readers treat the sign
  // differently: decode_bmp reports -65522 and -2147483648, while the library's messages give the
  // size without the minus.
  const Case cases[] = {
      {"h2p31.bmp", 22, {0, 0, 0, 0x80}, "its size, 72x-2147483648, is out of range (1..320 by 1..200, bottom row first)",
       "the BMP picture is 72x2147483648" + too_large},
      {"h0.bmp", 22, {0, 0, 0, 0}, "its size, 72x0, is out of range (1..320 by 1..200, bottom row first)",
       "the BMP file gives a height of 0"},
      {"h65536.bmp", 22, {0, 0, 1, 0}, "its size, 72x65536, is out of range (1..320 by 1..200, bottom row first)",
       "the BMP picture is 72x65536" + too_large},
      {"hneg.bmp", 22, {0x0E, 0, 0xFF, 0xFF}, "its size, 72x-65522, is out of range (1..320 by 1..200, bottom row first)",
       "the BMP picture is 72x65522" + too_large},
      {"w0.bmp", 18, {0, 0, 0, 0}, "its size, 0x14, is out of range (1..320 by 1..200, bottom row first)",
       "the BMP file gives a width of 0"},
      {"wide.bmp", 18, {72, 0, 1, 0}, "its size, 65608x14, is out of range (1..320 by 1..200, bottom row first)",
       "the BMP picture is 65608x14" + too_large},
      {"info.bmp", 14, {40, 0, 1, 0}, "Not Windows .BMP file", "the BMP file has a header of 65576 bytes, which is not read"},
      {"offset.bmp", 10, {62, 0, 1, 0}, "its rows start at byte 65598, beyond the file", "the BMP file ends before its pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> b = bmp;
    std::copy(c.value.begin(), c.value.end(), b.begin() + c.at);
    Bitmap ignored;
    std::string error;
    // Called directly because convert falls back on the image library and would hide this message.
    // The text has no file name in it; convert puts that in front of its own.
    EXPECT_FALSE(decode_bmp(b, ignored, error));
    EXPECT_EQ(error, c.import_message);
    write_bytes(file(c.name), b);
    const Outcome outcome = convert({file(c.name), file("out.ngg")});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.message, "vekpaint convert: '" + file(c.name) + "': " + c.convert_message + "\n");
    EXPECT_FALSE(fs::exists(file("out.ngg")));
  }
}

// A bank is a regular file of exactly 2268 bytes: any other file named as a
// bank is refused, read or written, and stays as it was; a directory, a
// fifo or a device is refused at once.
TEST_F(Convert, OnlyABankIsTakenAsABank) {
  const std::string g = ngg_of(test_pictures()[4].rows, "good.ngg");
  host_test::write_text(file("notes.dat"), std::string(100, 'n'));
  host_test::write_text(file("long.dat"), std::string(5000, 'l'));
  // One byte short of 18 x 126 = 2268, so a check that only asks for roughly a bank's length would
  // let it through.
  write_bytes(file("short.14"), std::vector<std::uint8_t>(2267));
  fs::create_directory(file("folder.14"));
  ASSERT_EQ(::mkfifo(file("pipe.14").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(file("pipe.ngg").c_str(), 0644), 0);
  // /dev/zero never ends, so a reader that went for its contents before looking at the kind of
  // file would not come back.
  fs::create_symlink("/dev/zero", file("zero.ngg"));
  fs::create_symlink("/dev/null", file("null.14"));
  // The target is never created. The link must be reported and not taken for a missing bank, which
  // convert would otherwise make when it is OUT.
  fs::create_symlink(file("gone.14"), file("dangling.14"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string out = file("out.png");
  const std::string not_bank = " is not a picture bank (";
  const Case cases[] = {
      {{g, file("notes.dat") + ":R"}, "'" + file("notes.dat") + "'" + not_bank + "100 bytes; a bank has 2268)"},
      {{g, file("notes.dat") + ":A", "--force"}, "'" + file("notes.dat") + "'" + not_bank + "100 bytes; a bank has 2268)"},
      {{g, file("long.dat") + ":R", "--force"}, "'" + file("long.dat") + "'" + not_bank + "5000 bytes; a bank has 2268)"},
      {{g, file("short.14") + ":A"}, "'" + file("short.14") + "'" + not_bank + "2267 bytes; a bank has 2268)"},
      {{file("notes.dat") + ":A", out}, "'" + file("notes.dat") + "'" + not_bank + "100 bytes; a bank has 2268)"},
      {{file("long.dat") + ":B", out}, "'" + file("long.dat") + "'" + not_bank + "5000 bytes; a bank has 2268)"},
      {{file("folder.14") + ":A", out}, "'" + file("folder.14") + "' is a directory, not a picture bank"},
      {{g, file("folder.14") + ":A"}, "'" + file("folder.14") + "' is a directory, not a picture bank"},
      {{file("pipe.14") + ":A", out}, "'" + file("pipe.14") + "' is not a regular file, not a picture bank"},
      {{g, file("pipe.14") + ":A"}, "'" + file("pipe.14") + "' is not a regular file, not a picture bank"},
      {{file("null.14") + ":A", out}, "'" + file("null.14") + "' is not a regular file, not a picture bank"},
      {{g, file("null.14") + ":A", "--force"}, "'" + file("null.14") + "' is not a regular file, not a picture bank"},
      {{file("dangling.14") + ":A", out}, "the bank '" + file("dangling.14") + "' is a link that leads nowhere"},
      {{g, file("dangling.14") + ":A"}, "the bank '" + file("dangling.14") + "' is a link that leads nowhere"},
      {{file("pipe.ngg"), out}, "'" + file("pipe.ngg") + "' is not a regular file"},
      {{file("zero.ngg"), out}, "'" + file("zero.ngg") + "' is not a regular file"},
  };
  const std::vector<std::string> files_before = listing(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    ::testing::internal::CaptureStderr();
    // Opening a fifo whose other end nobody holds can wait for ever, so the call goes through
    // unblocked with both fifos named. That is why run_convert is called here without the convert
    // helper, and the capture of standard error is written out; it has to be collected on each
    // round before the next one begins.
    const int status = host_test::unblocked({file("pipe.14"), file("pipe.ngg")}, [&] { return run_convert(c.args); });
    EXPECT_EQ(status, 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "vekpaint convert: " + c.message + "\n");
    EXPECT_EQ(listing(dir.path()), files_before);
  }
  // The list of names cannot show a file changed in place, so the wrong-sized files that were
  // offered as OUT are compared by content.
  EXPECT_EQ(host_test::read_text(file("notes.dat")), std::string(100, 'n'));
  EXPECT_EQ(host_test::read_text(file("long.dat")), std::string(5000, 'l'));
  EXPECT_EQ(bytes_of(file("short.14")), std::vector<std::uint8_t>(2267));
}

// A bank named that is not there is made: the program's empty bank of 18
// slots with the picture in its slot. An existing bank is found without
// regard to case, as the program finds its files; so is a picture file read.
TEST_F(Convert, AMissingBankIsMadeAndNamesAreFoundWithoutCase) {
  const PictureRows picture = test_pictures()[4].rows;
  const std::string start = ngg_of(picture, "p.ngg");
  // No --force is needed: the slot of a bank just made is empty.
  ASSERT_EQ(convert({start, file("mybank.14") + ":C"}).status, 0);
  std::vector<std::uint8_t> want(2268, 0);
  std::copy(picture.begin(), picture.end(), want.begin() + 2 * 126);
  EXPECT_EQ(bytes_of(file("mybank.14")), want);
  // The new bank is an ordinary file, no temporary file is left.
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"mybank.14", "p.ngg"}));
  // A temporary file is often made with narrow permissions; the finished bank must at least be
  // writable by its owner, or the next picture could not be put into it.
  EXPECT_NE(fs::status(file("mybank.14")).permissions() & fs::perms::owner_write, fs::perms::none);

  make_bank("VEK.14");
  std::vector<std::uint8_t> bank = bytes_of(file("VEK.14"));
  const Outcome full = convert({start, file("vek.14") + ":c"});
  EXPECT_EQ(full.status, 2);
  // The message gives the name found on disk, VEK.14, and not the vek.14 that was asked for, so
  // the user sees which file is meant.
  EXPECT_EQ(full.message, "vekpaint convert: slot C of '" + file("VEK.14") + "' holds a picture (--force replaces it)\n");
  ASSERT_EQ(convert({start, file("vek.14") + ":c", "--force"}).status, 0);
  std::copy(picture.begin(), picture.end(), bank.begin() + 2 * 126);
  EXPECT_EQ(bytes_of(file("VEK.14")), bank);
  // Still one bank of that name: writing to vek.14 replaced VEK.14 and made no second file. The
  // list is in byte order, where capitals come before small letters.
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"VEK.14", "mybank.14", "p.ngg"}));

  // Read back under other cases; of two names alike but for case, the first
  // in byte order.
  ASSERT_EQ(convert({file("Vek.14") + ":C", file("back.ngg")}).status, 0);
  EXPECT_EQ(bytes_of(file("back.ngg")), ngg_bytes(picture));
  ASSERT_EQ(convert({file("P.NGG"), file("again.nol"), "--network", "1-1"}).status, 0);
  EXPECT_EQ(bytes_of(file("again.nol")), nol_bytes(picture, 1, 1));
  // The second bank is empty, so the result tells which was read. 'V' (0x56) sorts before 'v'
  // (0x76), so VEK.14 must be taken and twin.ngg holds the picture; the other bank would give a
  // clear one.
  write_bytes(file("vEK.14"), std::vector<std::uint8_t>(2268, 0));
  ASSERT_EQ(convert({file("vek.14") + ":C", file("twin.ngg")}).status, 0);
  EXPECT_EQ(bytes_of(file("twin.ngg")), ngg_bytes(picture));
}

// OUT may have any name its directory takes, and a directory is never OUT.
TEST_F(Convert, LongNamesAreWrittenAndADirectoryIsNoOut) {
  const std::string start = ngg_of(test_pictures()[3].rows, "p.ngg");
  // 255 bytes is the longest name common Linux file systems take. A temporary name made longer
  // than OUT's would fail near that limit although OUT itself fits, which is what these lengths
  // try.
  for (std::size_t length : {247u, 248u, 251u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'n') + ".png";
    const Outcome outcome = convert({start, file(name)});
    ASSERT_EQ(outcome.status, 0) << outcome.message;
    EXPECT_TRUE(fs::is_regular_file(file(name)));
    fs::remove(file(name));
  }
  // 252 + 4 = 256, one byte past the limit. The error must name OUT as the user gave it, not a
  // temporary file.
  const std::string too_long = file(std::string(252, 'n') + ".png");
  const Outcome refused = convert({start, too_long});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.message, "vekpaint convert: cannot write '" + too_long + "': File name too long\n");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"p.ngg"});

  fs::create_directory(file("shelf.png"));
  // --force allows a file to be replaced but not a directory, so both calls must end with the same
  // message.
  for (const std::vector<std::string>& args : {std::vector<std::string>{start, file("shelf.png")},
                                               std::vector<std::string>{start, file("shelf.png"), "--force"}}) {
    const Outcome outcome = convert(args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.message, "vekpaint convert: '" + file("shelf.png") + "' is a directory\n");
  }
  // Nothing may have been put inside the directory either, as a move onto a directory's name could
  // do.
  EXPECT_TRUE(fs::is_empty(file("shelf.png")));
}

}  // namespace
}  // namespace host
