// `vekpaint show` and `convert --preview`, run as the binary so the locale
// comes from the environment as in a terminal: Unicode half blocks under a
// UTF-8 character type, '#' and '.' under any other; a picture, a bank slot,
// a whole bank with its letters, any picture as convert makes it, and text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/cli/picture_files.h"
#include "host/host_test_util.h"
#include "image/image_fixtures.h"

namespace host {
namespace {

using host_test::write_bytes;

// A small known picture: three pixels in the top two rows, two in the last two.
PictureRows known_picture() {
  PictureRows rows{};
  // Pairs are x, y. show puts two pixel rows in one cell, so column 0 (upper pixel only) gives the
  // upper half block, column 1 (lower only) the lower half and column 2 (both) the full block.
  // Rows 12 and 13 make the seventh line, and 71, 13 is the last pixel of the 72x14 picture, so a
  // lost row or column shows.
  for (auto [x, y] : {std::pair{0, 0}, {1, 1}, {2, 0}, {2, 1}, {5, 12}, {71, 13}}) set_picture_pixel(rows, x, y, true);
  return rows;
}

std::string spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// known_picture() as show draws it.
const std::vector<std::string> kHalfBlocks = {
    "\u2580\u2584\u2588" + spaces(69), spaces(72), spaces(72), spaces(72), spaces(72), spaces(72),
    spaces(5) + "\u2580" + spaces(65) + "\u2584"};
// The same picture at one character a pixel: 14 lines where the half blocks need 7. The index is
// [y][x], so pixel 5, 12 is lines[12][5].
std::vector<std::string> plain_lines() {
  std::vector<std::string> lines(14, std::string(72, '.'));
  lines[0][0] = lines[0][2] = lines[1][1] = lines[1][2] = lines[12][5] = lines[13][71] = '#';
  return lines;
}

// Puts first before the first line and rest before the others, and ends every line, the last too,
// with a newline. Lines x and y with "A " and two spaces give "A x", then "  y", which is how a
// bank's slot letter stands beside its picture.
std::string text_of(const std::vector<std::string>& lines, const std::string& first = "", const std::string& rest = "") {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? first : rest) + lines[i] + "\n";
  return text;
}

class Show : public ::testing::Test {
 protected:
  void SetUp() override {
    // fontconfig keeps a few allocations for the life of the process (text).
    host_test::write_text(dir.file("lsan.supp"), "leak:libfontconfig.so\n");
    write_bytes(dir.file("pic.ngg"), ngg_bytes(known_picture()));
  }
  // Both vectors come by value, so the binary's path and the sanitizer option are added to copies.
  // An env given by the caller replaces the UTF-8 default as a whole. The command runs in dir, so
  // tests name files without a path.
  host_test::RunResult run(std::vector<std::string> args, std::vector<std::string> env = {"LC_ALL=C.UTF-8"}) {
    args.insert(args.begin(), std::string(VEK_BINARY_DIR) + "/vekpaint");
    env.push_back("LSAN_OPTIONS=suppressions=" + dir.file("lsan.supp") + ":print_suppressions=0");
    return host_test::run_to_end(args, out.file("output.txt"), dir.path().string(), env);
  }
  // dir is the command's working directory; out takes the captured output, which so never stands
  // among the pictures.
  host_test::ScratchDir dir, out;
};

TEST_F(Show, DrawsHalfBlocksUnderUtf8AndHashesAndDotsOtherwise) {
  struct Case {
    std::vector<std::string> env;
    bool utf8;
  };
  // LC_ALL outranks LC_CTYPE, which outranks LANG, and an empty value counts as unset. The fourth
  // row is therefore UTF-8 although LANG says C, and the last is plain although LANG says UTF-8.
  const Case cases[] = {
      {{"LC_ALL=C.UTF-8"}, true},
      {{"LC_ALL=C"}, false},
      {{"LC_ALL=POSIX"}, false},
      {{"LC_ALL=", "LC_CTYPE=C.UTF-8", "LANG=C"}, true},
      {{"LC_ALL=", "LC_CTYPE=", "LANG=C.UTF-8"}, true},
      {{"LC_ALL=", "LC_CTYPE=C", "LANG=C.UTF-8"}, false},
  };
  for (const Case& c : cases) {
    std::string names;
    for (const std::string& e : c.env) names += e + " ";
    SCOPED_TRACE(names);
    const std::string want = c.utf8 ? text_of(kHalfBlocks) : text_of(plain_lines());
    const host_test::RunResult shown = run({"show", "pic.ngg"}, c.env);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.output, want);
    // --preview draws what convert wrote, the same way.
    const host_test::RunResult preview = run({"convert", "pic.ngg", "copy.png", "--force", "--preview"}, c.env);
    EXPECT_EQ(preview.status, 0);
    EXPECT_EQ(preview.output, want);
    // Reads the PNG back, so the file and not just the preview is held to the picture. copy.png is
    // still there in the next round, hence --force above.
    EXPECT_EQ(run({"show", "copy.png"}, c.env).output, want);
  }
}

TEST_F(Show, DrawsASlotOrAWholeBankWithItsLetters) {
  // 18 slots, A to R, of 126 bytes each: 72 * 14 pixels at 8 to a byte. A slot of zeros is an
  // empty one.
  std::vector<std::uint8_t> bank(2268, 0);
  const PictureRows picture = known_picture();
  std::copy(picture.begin(), picture.end(), bank.begin());
  // Slot C is index 2, bytes 252 to 377; B stays zero between the two pictures.
  std::copy(picture.begin(), picture.end(), bank.begin() + 2 * 126);
  write_bytes(dir.file("MY.14"), bank);
  EXPECT_EQ(run({"show", "MY.14:C"}).output, text_of(kHalfBlocks));
  EXPECT_EQ(run({"show", "my.14:a"}, {"LC_ALL=C"}).output, text_of(plain_lines()));
  std::string want = text_of(kHalfBlocks, "A ", "  ") + "\nB (empty)\n\n" + text_of(kHalfBlocks, "C ", "  ");
  // D to R are the other 15 slots. Each has a blank line before it, and none follows the last.
  for (char slot = 'D'; slot <= 'R'; ++slot) want += "\n" + std::string(1, slot) + " (empty)\n";
  const host_test::RunResult shown = run({"show", "MY.14"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.output, want);
  // The options shape every slot's picture; an empty slot stays empty.
  const host_test::RunResult inverted = run({"show", "MY.14", "--invert"}, {"LC_ALL=C"});
  std::vector<std::string> lines = plain_lines();
  for (std::string& line : lines)
    for (char& c : line) c = c == '#' ? '.' : '#';
  // Compares only as much of the output as slot A fills. B has to read empty still, as inverting
  // its zeros would draw a full picture.
  EXPECT_EQ(inverted.output.substr(0, text_of(lines, "A ", "  ").size()), text_of(lines, "A ", "  "));
  EXPECT_NE(inverted.output.find("\nB (empty)\n"), std::string::npos);
}

// Any picture is drawn as convert makes it, with the same options; text
// too, end to end: written, read back, drawn.
TEST_F(Show, DrawsAnyPictureAndTextAsConvertMakesThem) {
  using image_test::Rgba;
  write_bytes(dir.file("photo.jpg"), image_test::make_jpeg({.width = 320, .height = 240, .pixel = [](int x, int y) {
                                                               // x + y ends at 319 + 239 = 558, so v runs from 0 to
                                                               // 255 along the diagonal and fits the byte.
                                                               const auto v = static_cast<std::uint8_t>((x + y) * 255 / 558);
                                                               return Rgba{v, v, static_cast<std::uint8_t>(255 - v), 255};
                                                             }}));
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--dither", "atkinson"}, {"--fit", "stretch", "--invert"}}) {
    std::vector<std::string> show = {"show", "photo.jpg"}, convert = {"convert", "photo.jpg", "photo.ngg", "--force", "--preview"};
    show.insert(show.end(), options.begin(), options.end());
    convert.insert(convert.end(), options.begin(), options.end());
    const host_test::RunResult shown = run(show);
    EXPECT_EQ(shown.status, 0) << shown.output;
    EXPECT_EQ(std::count(shown.output.begin(), shown.output.end(), '\n'), 7) << "two rows a line";
    EXPECT_EQ(run(convert).output, shown.output);
    // No options here: photo.ngg has them applied already, and a second --invert would turn the
    // picture back.
    EXPECT_EQ(run({"show", "photo.ngg"}).output, shown.output);
  }

  const host_test::RunResult written = run({"convert", "--text", "ACME GSM", "acme.png", "--scale", "2", "--preview"});
  ASSERT_EQ(written.status, 0) << written.output;
  EXPECT_EQ(run({"show", "--text", "ACME GSM"}).output, written.output);
  EXPECT_EQ(run({"show", "acme.png"}).output, written.output) << "the PNG at twice the size, fitted back";
  // Equal outputs could all be blank, so the drawn cells are counted. Each is three bytes in
  // UTF-8, yet searching on from at + 1 is enough, as no match can begin inside a character.
  std::size_t blocks = 0;
  for (const char* cell : {"\u2580", "\u2584", "\u2588"})
    for (std::size_t at = written.output.find(cell); at != std::string::npos; at = written.output.find(cell, at + 1)) ++blocks;
  EXPECT_GT(blocks, 30u) << written.output;

  const host_test::RunResult long_text = run({"convert", "--text", "ACME GSM INTERNATIONAL LIMITED", "long.ngg"});
  EXPECT_EQ(long_text.status, 2);
  EXPECT_EQ(long_text.output, "vekpaint convert: the text does not fit in 72x14 at any size\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("long.ngg")));
}

TEST_F(Show, RefusesWithAMessage) {
  host_test::write_text(dir.file("notes"), std::string(100, 'n'));
  // The letter n is 0x6E, so width and height each read 0x6E6E = 28270, and 28270 * 28270 =
  // 799192900. Of the 2268 bytes, 2252 are left after 16 of header. The size is that of a bank,
  // but the name .ngg decides how it is read.
  host_test::write_text(dir.file("big.ngg"), std::string(2268, 'n'));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"show"}, "vekpaint show: wants IN (vekpaint show --help)\n"},
      {{"show", "pic.ngg", "pic.ngg"}, "vekpaint show: wants IN (vekpaint show --help)\n"},
      {{"show", "pic.ngg", "--scale", "2"}, "vekpaint show: unknown option '--scale' (vekpaint show --help)\n"},
      {{"show", "pic.ngg", "--dither", "x"}, "vekpaint show: --dither wants floyd, atkinson, ordered or none, not 'x'\n"},
      {{"show", "pic.ngg", "--text", "A"}, "vekpaint show: --text makes the picture: give no IN (vekpaint show --help)\n"},
      {{"show", "none.png"}, "vekpaint show: cannot open 'none.png': No such file or directory\n"},
      {{"show", "notes"},
       "vekpaint show: 'notes': neither its name nor its first bytes tell a picture (.ngg, .nol, .bmp, .png, .jpg, .gif)\n"},
      {{"show", "big.ngg"}, "vekpaint show: 'big.ngg': its header says 28270x28270 (799192900 pixel characters), but 2252 follow it\n"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const host_test::RunResult result = run(c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, c.message);
  }
}

}  // namespace
}  // namespace host
