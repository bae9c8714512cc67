// `vekpaint convert`: round trips between every pair of formats, gammu as
// the judge of the NGG and NOL bytes and of our BMP, Pillow as the judge of
// PNG and BMP; every kind of bad input with its message and no OUT written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "host/cli/cli_convert.h"
#include "host/cli/picture_formats.h"
#include "host/host_test_util.h"

namespace host {
namespace {

using host_test::bytes_of;
using host_test::listing;
using host_test::write_bytes;

namespace fs = std::filesystem;

struct NamedPicture {
  const char* name;
  PictureRows rows;
};

std::vector<NamedPicture> test_pictures() {
  PictureRows clear{}, set{}, checks{}, edges{}, mixed{};
  set.fill(0xFF);
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 72; ++x) {
      set_picture_pixel(checks, x, y, (x + y) % 2 == 0);
      set_picture_pixel(edges, x, y, x == 0 || y == 0 || x == 71 || y == 13);
      set_picture_pixel(mixed, x, y, (x * 7 + y * 13) % 5 < 2 || (x % 8 == 7 && y == 6));
    }
  return {{"clear", clear}, {"set", set}, {"checks", checks}, {"edges", edges}, {"mixed", mixed}};
}

std::string bits_of(const PictureRows& rows) {
  std::string bits;
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 72; ++x) bits += picture_pixel(rows, x, y) ? '1' : '0';
  return bits;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Output of a shell command, "" when it fails.
std::string command_output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return {};
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
  return output;
}

bool have_gammu() { return std::system("gammu --version >/dev/null 2>&1") == 0; }

// An interpreter with Pillow: python3 on the PATH, else Debian's own.
std::string pillow_python() {
  for (const char* python : {"python3", "/usr/bin/python3"})
    if (std::system((std::string(python) + " -c 'import PIL' >/dev/null 2>&1").c_str()) == 0) return python;
  return {};
}

std::string pictures_script() { return std::string(VEK_SOURCE_DIR) + "/tests/host/cli/pictures.py"; }

// convert with these arguments; its exit status and what it said.
struct Outcome {
  int status;
  std::string message;
};
Outcome convert(const std::vector<std::string>& args) {
  ::testing::internal::CaptureStderr();
  const int status = run_convert(args);
  return {status, ::testing::internal::GetCapturedStderr()};
}

class Convert : public ::testing::Test {
 protected:
  std::string file(const std::string& name) { return dir.file(name); }
  // The picture as NGG, written by us; the other files come from convert.
  std::string ngg_of(const PictureRows& rows, const std::string& name) {
    write_bytes(file(name), ngg_bytes(rows));
    return file(name);
  }
  void make_bank(const std::string& name) {
    std::vector<std::uint8_t> bank(18 * 126);
    for (std::size_t i = 0; i < bank.size(); ++i) bank[i] = static_cast<std::uint8_t>(i * 31 + 7);
    write_bytes(file(name), bank);
  }
  host_test::ScratchDir dir;
};

// Every format to every other and back, for every picture: the NGG at the
// end is the one at the start, byte for byte.
TEST_F(Convert, EveryPairOfFormatsRoundTrips) {
  const std::vector<std::string> formats = {"ngg", "nol", "bmp", "png", "slot"};
  for (const NamedPicture& picture : test_pictures()) {
    SCOPED_TRACE(picture.name);
    const std::string start = ngg_of(picture.rows, std::string(picture.name) + ".ngg");
    for (const std::string& a : formats) {
      for (const std::string& b : formats) {
        SCOPED_TRACE(a + " -> " + b);
        auto name = [&](const std::string& format, const std::string& stem) {
          if (format == "slot") {
            if (!fs::exists(file(stem + ".14"))) write_bytes(file(stem + ".14"), std::vector<std::uint8_t>(18 * 126));
            return file(stem + ".14") + ":" + (stem == "first" ? "C" : "R");
          }
          return file(stem + "." + format);
        };
        const std::string first = name(a, "first"), second = name(b, "second"), back = file("back.ngg");
        const std::vector<std::string> network = {"--network", "262-1"};
        auto args = [&](const std::string& in, const std::string& out, const std::string& format) {
          std::vector<std::string> list = {in, out, "--force"};
          if (format == "nol") list.insert(list.end(), network.begin(), network.end());
          return list;
        };
        ASSERT_EQ(convert(args(start, first, a)).status, 0);
        ASSERT_EQ(convert(args(first, second, b)).status, 0);
        ASSERT_EQ(convert({second, back, "--force"}).status, 0);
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
    ASSERT_EQ(convert({start, file("ours.ngg"), "--force"}).status, 0);
    ASSERT_EQ(convert({start, file("ours.nol"), "--network", "466-92", "--force"}).status, 0);
    ASSERT_EQ(convert({start, file("ours.bmp"), "--force"}).status, 0);
    // gammu copies each: the same bytes back; our BMP is its picture too.
    const std::string gammu = "gammu copybitmap ";
    ASSERT_EQ(std::system((gammu + quoted(file("ours.ngg")) + " " + quoted(file("g.ngg")) + " >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system((gammu + quoted(file("ours.nol")) + " " + quoted(file("g.nol")) + " OPERATOR >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system((gammu + quoted(file("ours.bmp")) + " " + quoted(file("gb.ngg")) + " >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(bytes_of(file("g.ngg")), bytes_of(file("ours.ngg")));
    EXPECT_EQ(bytes_of(file("g.nol")), bytes_of(file("ours.nol")));
    EXPECT_EQ(bytes_of(file("gb.ngg")), bytes_of(file("ours.ngg")));
    // A BMP that gammu writes reads as the same picture.
    ASSERT_EQ(std::system((gammu + quoted(start) + " " + quoted(file("g.bmp")) + " >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(convert({file("g.bmp"), file("from_gammu.ngg"), "--force"}).status, 0);
    EXPECT_EQ(bytes_of(file("from_gammu.ngg")), ngg_bytes(picture.rows));
    // A .nol read keeps its network code when no other is given.
    ASSERT_EQ(convert({file("g.nol"), file("again.nol"), "--force"}).status, 0);
    EXPECT_EQ(bytes_of(file("again.nol")), bytes_of(file("g.nol")));
  }
}

TEST_F(Convert, PillowReadsOurPngAndBmpAndWeReadItsPictures) {
  const std::string python = pillow_python();
  if (python.empty()) GTEST_SKIP() << "Pillow is not installed (python3-pil, tools/install-deps.sh)";
  const std::string script = python + " " + quoted(pictures_script());
  for (const NamedPicture& picture : test_pictures()) {
    SCOPED_TRACE(picture.name);
    const std::string start = ngg_of(picture.rows, "start.ngg");
    const std::string bits = bits_of(picture.rows);
    auto art = [&](int w, int h) {
      std::string text = std::to_string(w) + " " + std::to_string(h) + "\n";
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
  small.pixels.assign(30, 0);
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
  set_picture_pixel(corner, 0, 0, true);
  EXPECT_EQ(bytes_of(file("corner.ngg")), ngg_bytes(corner));
}

TEST_F(Convert, BankSlotIsWrittenInPlaceAndAFullSlotOnlyWithForce) {
  make_bank("BANK.14");
  const std::vector<std::uint8_t> before = bytes_of(file("BANK.14"));
  const PictureRows picture = test_pictures()[4].rows;
  const std::string start = ngg_of(picture, "p.ngg");

  const Outcome refused = convert({start, file("BANK.14") + ":c"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.message, "vekpaint convert: slot C of '" + file("BANK.14") + "' holds a picture (--force replaces it)\n");
  EXPECT_EQ(bytes_of(file("BANK.14")), before);

  ASSERT_EQ(convert({start, file("BANK.14") + ":c", "--force"}).status, 0);
  std::vector<std::uint8_t> want = before;
  std::copy(picture.begin(), picture.end(), want.begin() + 2 * 126);
  EXPECT_EQ(bytes_of(file("BANK.14")), want);

  // An empty slot needs no --force; reading a slot gives what was written.
  std::vector<std::uint8_t> empty(18 * 126);
  write_bytes(file("EMPTY.14"), empty);
  ASSERT_EQ(convert({file("BANK.14") + ":C", file("EMPTY.14") + ":R"}).status, 0);
  std::copy(picture.begin(), picture.end(), empty.begin() + 17 * 126);
  EXPECT_EQ(bytes_of(file("EMPTY.14")), empty);
}

// One bad input each: the message, status 2, and nothing written.
TEST_F(Convert, BadInputsSayWhatIsWrongAndWriteNothing) {
  const PictureRows picture = test_pictures()[4].rows;
  std::vector<std::uint8_t> ngg = ngg_bytes(picture);
  write_bytes(file("good.ngg"), ngg);
  write_bytes(file("short.ngg"), std::vector<std::uint8_t>(ngg.begin(), ngg.end() - 1));
  std::vector<std::uint8_t> damaged = ngg;
  damaged[16 + 72] = '\n';
  write_bytes(file("lines.ngg"), damaged);
  write_bytes(file("far.nol"), nol_bytes(picture, 1000, 5));
  std::vector<std::uint8_t> negative = nol_bytes(picture, 0, 0);
  negative[8] = 0xFF;
  negative[9] = 0xFF;
  write_bytes(file("negative.nol"), negative);
  const std::vector<std::uint8_t> bmp = bmp_bytes(bitmap_from_rows(picture));
  auto bmp_with = [&](int at, std::vector<std::uint8_t> value) {
    std::vector<std::uint8_t> b = bmp;
    std::copy(value.begin(), value.end(), b.begin() + at);
    return b;
  };
  write_bytes(file("notbm.bmp"), bmp_with(0, {'X', 'M'}));
  write_bytes(file("os2.bmp"), bmp_with(14, {12, 0}));
  write_bytes(file("wide.bmp"), bmp_with(18, {0x41, 0x01}));
  write_bytes(file("colours.bmp"), bmp_with(28, {4, 0}));
  write_bytes(file("packed.bmp"), bmp_with(30, {1}));
  write_bytes(file("topdown.bmp"), bmp_with(22, {0xF2, 0xFF}));
  write_bytes(file("cut.bmp"), std::vector<std::uint8_t>(bmp.begin(), bmp.end() - 1));
  write_bytes(file("tiny.bmp"), {'B', 'M'});
  std::vector<std::uint8_t> png;
  std::string error;
  ASSERT_TRUE(png_bytes(bitmap_from_rows(picture), 2, png, error));
  write_bytes(file("double.png"), png);
  write_bytes(file("cut.png"), std::vector<std::uint8_t>(png.begin(), png.begin() + 40));
  write_bytes(file("text.png"), {'h', 'e', 'l', 'l', 'o'});
  host_test::write_text(file("exists.png"), "precious");
  host_test::write_text(file("picture.gif"), "GIF89a");
  fs::create_directory(file("folder.ngg"));
  make_bank("FULL.14");
  write_bytes(file("RO.14"), std::vector<std::uint8_t>(18 * 126));
  ::chmod(file("RO.14").c_str(), 0444);

  const std::string g = file("good.ngg");
  const std::string out = file("out.png");
  struct Case {
    std::vector<std::string> args;
    std::string message;  // what follows "vekpaint convert: "
  };
  const std::vector<Case> cases = {
      {{}, "wants IN and OUT (vekpaint convert --help)"},
      {{g}, "wants IN and OUT (vekpaint convert --help)"},
      {{g, out, "--bogus"}, "unknown option '--bogus' (vekpaint convert --help)"},
      {{g, out, "--scale"}, "option --scale needs a value"},
      {{g, out, "--at", "1,2", "--at", "3,4"}, "option --at is given twice"},
      {{file("none.ngg"), out}, "cannot open '" + file("none.ngg") + "': No such file or directory"},
      {{file("folder.ngg"), out}, "'" + file("folder.ngg") + "' is a directory"},
      {{file("picture.gif"), out}, "'" + file("picture.gif") + "': not a picture name (.ngg, .nol, .bmp, .png or BANK:A .. BANK:R)"},
      {{g, file("out.jpg")}, "'" + file("out.jpg") + "': not a picture name (.ngg, .nol, .bmp, .png or BANK:A .. BANK:R)"},
      {{file("short.ngg"), out}, "'" + file("short.ngg") + "': too short for a 72x14 text bitmap (1023 bytes)"},
      {{file("lines.ngg"), out}, "'" + file("lines.ngg") + "': pixel character 72 is neither '0' nor '1'"},
      {{file("far.nol"), out}, "'" + file("far.nol") + "': its network code (MCC 1000, MNC 5) is out of range (0..999, 0..99)"},
      {{file("negative.nol"), out}, "'" + file("negative.nol") + "': its network code (MCC 0, MNC -1) is out of range (0..999, 0..99)"},
      {{file("notbm.bmp"), out}, "'" + file("notbm.bmp") + "': Not .BMP file"},
      {{file("os2.bmp"), out}, "'" + file("os2.bmp") + "': Not Windows .BMP file"},
      {{file("wide.bmp"), out}, "'" + file("wide.bmp") + "': Image size out of range (320x200)"},
      {{file("colours.bmp"), out}, "'" + file("colours.bmp") + "': Only 2 colors .BMP files can be import"},
      {{file("packed.bmp"), out}, "'" + file("packed.bmp") + "': Can not import compressed file"},
      {{file("topdown.bmp"), out}, "'" + file("topdown.bmp") + "': Bad .BMP file, can not import"},
      {{file("cut.bmp"), out}, "'" + file("cut.bmp") + "': Bad .BMP file, can not import"},
      {{file("tiny.bmp"), out}, "'" + file("tiny.bmp") + "': Not Windows .BMP file"},
      {{file("cut.png"), out}, "'" + file("cut.png") + "': not a readable PNG (read beyond end of data)"},
      {{file("text.png"), out}, "'" + file("text.png") + "': not a PNG file (it lacks the PNG signature)"},
      {{file("double.png"), out}, "'" + file("double.png") + "': the picture is 144x28, larger than 72x14 (--at X,Y takes the 72x14 region at X,Y)"},
      {{file("double.png"), out, "--at", "144,0"}, "'" + file("double.png") + "': --at 144,0 lies outside the 144x28 picture"},
      {{file("double.png"), out, "--at", "-1,0"}, "--at wants X,Y (0 or more), not '-1,0'"},
      {{file("double.png"), out, "--at", "7"}, "--at wants X,Y (0 or more), not '7'"},
      {{g, out, "--at", "1,1"}, "--at is for a BMP or PNG picture, not '" + g + "'"},
      {{g, out, "--scale", "0"}, "--scale wants 1 .. 32, not '0'"},
      {{g, out, "--scale", "33"}, "--scale wants 1 .. 32, not '33'"},
      {{g, file("out.bmp"), "--scale", "2"}, "--scale is for a PNG written"},
      {{g, file("out.nol")}, "an operator logo (.nol) needs its network: --network MCC-MNC"},
      {{g, file("out.nol"), "--network", "1000-1"}, "--network wants MCC-MNC (0..999, 0..99), not '1000-1'"},
      {{g, file("out.nol"), "--network", "466"}, "--network wants MCC-MNC (0..999, 0..99), not '466'"},
      {{g, out, "--network", "466-1"}, "--network is for a .nol written"},
      {{g, file("exists.png")}, "'" + file("exists.png") + "' exists (--force replaces it)"},
      {{g, file("no/such/dir.png")}, "cannot write '" + file("no/such/dir.png") + "': No such file or directory"},
      {{g, file("folder.ngg"), "--force"}, "'" + file("folder.ngg") + "' is a directory"},
      {{g, file("NONE.14") + ":A"}, "cannot open the bank '" + file("NONE.14") + "' for writing: No such file or directory (a bank is never created; copy VEK.14)"},
      {{g, file("FULL.14") + ":B"}, "slot B of '" + file("FULL.14") + "' holds a picture (--force replaces it)"},
      {{file("NONE.14") + ":A", out}, "cannot open the bank '" + file("NONE.14") + "': No such file or directory"},
  };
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
  EXPECT_EQ(host_test::read_text(file("exists.png")), "precious");
  EXPECT_EQ(bytes_of(file("FULL.14")), full_before);
  // Root may write a read-only file; anyone else is refused.
  if (::geteuid() != 0) {
    const Outcome outcome = convert({g, file("RO.14") + ":A"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.message.find("Permission denied"), std::string::npos) << outcome.message;
  }
}

TEST_F(Convert, ReplacingLeavesNoTemporaryFileAndAFailedWriteKeepsTheOldFile) {
  host_test::ScratchDir elsewhere;
  const std::string clear = elsewhere.file("clear.ngg");
  write_bytes(clear, ngg_bytes(PictureRows{}));
  host_test::write_text(file("old.png"), "precious");
  if (::geteuid() != 0) {
    // No room for the temporary file: the old file stays as it was.
    ::chmod(dir.path().c_str(), 0555);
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
  ASSERT_TRUE(png_bytes(bitmap_from_rows(PictureRows{}), 1, png, error));
  EXPECT_EQ(bytes_of(file("old.png")), png);
}

}  // namespace
}  // namespace host
