// The page renderer, the help screen with its two pages, the network code
// page's text and the viewer for received content.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/network_code_entry.h"
#include "help/glyph_font.h"
#include "help/help_fixture.h"
#include "help/help_screen.h"
#include "shell/program.h"

using namespace help_test;

namespace {

// High byte the scan code, low byte the ASCII code; F1 has no character, so its low byte is 0.
constexpr std::uint16_t kEsc = 0x011B;
constexpr std::uint16_t kF1 = 0x3B00;

// Expectations on one row (1-based row and column, as the pages count).
class RowCheck {
 public:
  // The row is read once here, and later checks look at this copy even if the screen changes. Row
  // 1 of a page is row 0 of the reader.
  RowCheck(const ScreenReader& screen, int row) : cells_(screen.row(row - 1)), row_(row) {}

  // BIOS characters from `column`.
  void text(int column, const std::string& expected) const {
    for (std::size_t k = 0; k < expected.size(); ++k) {
      // at() throws when the expected text runs past column 80, so it must fit the row.
      const Cell& c = cells_.at(static_cast<std::size_t>(column - 1) + k);
      // Without the cast a byte such as 0xA4 could be a negative char and never equal the unsigned
      // ch.
      EXPECT_TRUE(c.kind == Cell::Bios && c.ch == static_cast<std::uint8_t>(expected[k]))
          << "row " << row_ << " column " << column + static_cast<int>(k) << ": want '"
          << expected[k] << "'";
    }
  }
  // Font glyphs from `column`, given as their Big5 bytes.
  void glyphs(int column, const std::string& big5) const {
    // A glyph takes two bytes and two columns, so k counts both: four bytes from column 66 check
    // cells 66 and 68. Only the left halves are compared, and an odd last byte is left out.
    for (std::size_t k = 0; k + 1 < big5.size(); k += 2) {
      const auto code = static_cast<std::uint16_t>(static_cast<std::uint8_t>(big5[k]) << 8 |
                                                   static_cast<std::uint8_t>(big5[k + 1]));
      const Cell& c = cells_.at(static_cast<std::size_t>(column - 1) + k);
      EXPECT_TRUE(c.kind == Cell::GlyphLeft && c.code == code)
          << "row " << row_ << " column " << column + static_cast<int>(k) << ": want glyph "
          << std::hex << code;
    }
  }
  void blank_from(int column) const {
    for (std::size_t k = static_cast<std::size_t>(column - 1); k < cells_.size(); ++k) {
      EXPECT_TRUE(cells_[k].kind == Cell::Bios && cells_[k].ch == ' ')
          << "row " << row_ << " column " << k + 1 << " is not blank";
    }
  }

 private:
  std::vector<Cell> cells_;
  int row_;
};

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += s;
  return out;
}

// One glyph and 28 more are 58 bytes, so the bar ends at column 58 and the text after it starts at
// 59.
const std::string kBar = "\x9d\xbe" + repeat("\x9f\x78", 28);

// The bytes of a literal, zero bytes inside it included.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

std::string snapshot_path(const std::string& name) {
  // Kept with the build, since the fixture deletes the test's own directory when the test ends.
  const std::filesystem::path dir = std::filesystem::path(VEK_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

void check_bottom_rows(const ScreenReader& screen) {
  const std::string copyright(COPYRIGHT_LINE);
  const std::string contact(CONTACT_LINE);
  RowCheck(screen, 29).text(1, copyright.substr(0, 80));
  RowCheck(screen, 30).text(1, contact.substr(0, 80));
}

// What the English page shows at the places its layout names.
void check_english_page(const ScreenReader& screen) {
  RowCheck r1(screen, 1);
  r1.glyphs(1, kBar);
  r1.text(59, "    F1 ");
  r1.glyphs(66, "\xa4\xa4\xa4\xe5");
  r1.text(70, "  ESC Back");
  RowCheck(screen, 2).text(1, "Vekpaint for Nokia 6110/6150/8810(SEND)/8210(SEND)/8850(SEND)");
  RowCheck(screen, 3).text(1, "    This program allowed user");
  RowCheck r5(screen, 5);
  r5.glyphs(5, "\xa1\xb0");
  r5.text(7, " System requirements:");
  const char* items[] = {". IBM PC compatible", ". VGA display card", ". IR device", ". Mouse",
                         ". MS-DOS or PC-DOS"};
  for (int k = 0; k < 5; ++k) {
    RowCheck r(screen, 6 + k);
    r.text(1, "        ");
    // The five glyphs are the consecutive codes 0xC6A1 to 0xC6A5 on rows 6 to 10, each after eight
    // blanks.
    r.glyphs(9, std::string("\xc6") + static_cast<char>(0xA1 + k));
    r.text(11, items[k]);
  }
  RowCheck r14(screen, 14);
  r14.glyphs(9, "\xc6\xa3");
  r14.text(11, ". On screen \x11 \x10 is move left and right");
  RowCheck r15(screen, 15);
  r15.glyphs(23, "\xa2\xe1\xa2\xd3\xa2\xdc\xa2\xd2");
  RowCheck(screen, 19).text(1, "             via IR");
  RowCheck r21(screen, 21);
  r21.text(1, std::string(13, ' '));
  r21.glyphs(14, "\xa1\xf7\xa1\x79");
  r21.text(18, "Group graphic");
  RowCheck r26(screen, 26);
  r26.glyphs(5, "\xa1\xb0");
  r26.text(7, " If you are in DOS mode of Win95/98, please disable 'Infrared monitor'.");
  for (int row = 27; row <= 28; ++row) RowCheck(screen, row).blank_from(1);
  check_bottom_rows(screen);
}

void check_chinese_page(const ScreenReader& screen) {
  RowCheck r1(screen, 1);
  r1.glyphs(1, kBar);
  // 17 characters from column 59 end at 75, the two glyphs take 76 to 79, and only column 80 is
  // left to be blank.
  r1.text(59, " F1 english  ESC ");
  r1.glyphs(76, "\xaa\xf0\xa6\x5e");  // "back"
  r1.blank_from(80);
  RowCheck(screen, 2).text(1, "Vekpaint for Nokia");
  RowCheck r5(screen, 5);
  r5.text(1, "    ");
  r5.glyphs(5, "\xa1\xb0");
  for (int k = 0; k < 5; ++k) {
    RowCheck r(screen, 6 + k);
    r.text(1, "        ");  // the tab's own column and the seven it moves on
    r.glyphs(9, std::string("\xc6") + static_cast<char>(0xA1 + k));
    r.text(11, ". ");
  }
  RowCheck r14(screen, 14);
  r14.text(11, ". ");
  r14.text(19, " \x11 \x10 ");
  RowCheck r19(screen, 19);
  r19.glyphs(9, "\xc6\xa2");
  RowCheck r20(screen, 20);
  r20.text(1, std::string(13, ' '));
  r20.glyphs(14, "\xa1\xf7\xa1\x79");
  RowCheck(screen, 23).glyphs(9, "\xc6\xa5");
  // The English page reaches row 26, this one only 23. After a flip, these rows show whether the
  // old page was wiped.
  for (int row = 24; row <= 28; ++row) RowCheck(screen, row).blank_from(1);
  check_bottom_rows(screen);
}

class ShowTextTest : public HelpTest {
 protected:
  void SetUp() override {
    // The base resets the program state and must run first. No font is opened, so show_text draws
    // each byte as a BIOS character.
    HelpTest::SetUp();
    graphics_mode();
  }
};

TEST_F(ShowTextTest, LinesGoToSuccessiveRows) {
  show_text("one\n\nthree\n");
  // The empty second line must still use up a row, and the last newline must draw nothing.
  ScreenReader screen(machine_->vga);
  EXPECT_EQ(screen.text(0).substr(0, 6), "one   ");
  EXPECT_EQ(screen.text(1), std::string(80, ' '));
  EXPECT_EQ(screen.text(2).substr(0, 6), "three ");
  EXPECT_EQ(screen.text(3), std::string(80, ' '));
}

TEST_F(ShowTextTest, CarriageReturnLineFeedDrawsLikeLineFeed) {
  show_text("Name: Wang\r\nTel\t123\r\n\r\nEnd");
  const auto with_cr = all_pixels(machine_->vga);
  // Setting the mode again clears the screen, so the second drawing cannot pass on pixels of the
  // first.
  pc::bios_set_mode(0x12);
  show_text("Name: Wang\nTel\t123\n\nEnd");
  EXPECT_TRUE(all_pixels(machine_->vga) == with_cr);
  EXPECT_EQ(ScreenReader(machine_->vga).text(3).substr(0, 4), "End ");
}

TEST_F(ShowTextTest, OverlongLineIsCutAndTheNextLineKeepsItsRow) {
  std::string text(300, 'X');
  text += "\nY\n";
  show_text(text.c_str());
  ScreenReader screen(machine_->vga);
  EXPECT_EQ(screen.text(0), std::string(80, 'X'));
  EXPECT_EQ(screen.text(1), "Y" + std::string(79, ' '));
  EXPECT_EQ(screen.text(2), std::string(80, ' '));
}

TEST_F(ShowTextTest, RowsPastTheThirtiethAreNotDrawn) {
  std::string text;
  for (int k = 1; k <= 40; ++k) text += "L" + std::to_string(k) + "\n";
  show_text(text.c_str());
  ScreenReader screen(machine_->vga);
  // Had the screen scrolled by ten rows, L11 would be here; the blank after L1 tells them apart.
  EXPECT_EQ(screen.text(0).substr(0, 3), "L1 ");
  EXPECT_EQ(screen.text(29).substr(0, 4), "L30 ");
}

class PageTest : public HelpTest {
 protected:
  void SetUp() override {
    HelpTest::SetUp();
    install_shipped_font();
    // font_open looks in the current directory, so the font must be copied there first. A missing
    // file brings up a message that waits for a key.
    font_open("VEK.15");
    graphics_mode();
  }
  void TearDown() override { font_close(); }
};

TEST_F(PageTest, PageTextsAreAsLong) {
  // 1214 bytes with a 43-character address; the address the page gives is 49.
  EXPECT_EQ(std::strlen(network_code_page) + 1, 1220u);
  for (const char* page : {chinese_help_page, english_help_page, network_code_page}) {
    const std::string text(page);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
  }
  EXPECT_EQ(std::string(english_help_page).find('\t'), std::string::npos);
}

TEST_F(PageTest, ShippedFontHoldsEveryCodeThePagesUse) {
  const auto font = shipped_font();
  for (const char* page : {chinese_help_page, english_help_page, network_code_page}) {
    const auto* p = reinterpret_cast<const unsigned char*>(page);
    for (; *p != 0; ++p) {
      // Below 0x80 a byte is a character of its own. The test on p[1] keeps the walk from stepping
      // over the terminator after a lone lead byte.
      if (*p < 0x80 || p[1] == 0) continue;
      const auto code = static_cast<std::uint16_t>(*p << 8 | p[1]);
      EXPECT_TRUE(font.count(code)) << std::hex << code;
      // With the loop's own step this moves two bytes. A second byte may look like a lead byte or
      // like ASCII, as in 0x9D44, and must not be read again.
      ++p;
    }
  }
}

TEST_F(PageTest, EnglishPage) {
  show_help_page(0);
  check_english_page(ScreenReader(machine_->vga, shipped_font()));
  EXPECT_TRUE(pc::write_png(machine_->vga, snapshot_path("help-english.png")));
}

TEST_F(PageTest, ChinesePage) {
  show_help_page(1);
  check_chinese_page(ScreenReader(machine_->vga, shipped_font()));
  EXPECT_TRUE(pc::write_png(machine_->vga, snapshot_path("help-chinese.png")));
}

TEST_F(PageTest, NetworkCodePage) {
  // As the network code entry draws it: the bottom lines, then the page.
  text_at(1, 29, COPYRIGHT_LINE);
  text_at(1, 30, CONTACT_LINE);
  show_text(network_code_page);
  ScreenReader screen(machine_->vga, shipped_font());
  RowCheck r1(screen, 1);
  r1.glyphs(1, "\x9d\xbe" + repeat("\x9f\x78", 39));
  RowCheck r4(screen, 4);
  r4.text(1, std::string(54, ' '));
  r4.glyphs(55, "\xa8\x74\xb2\xce");  // network
  r4.glyphs(66, "\xa5\x4e\xbd\x58");  // code
  RowCheck(screen, 5).glyphs(52, repeat("\xa2\x77", 11));
  RowCheck r7(screen, 7);
  r7.text(1, "https://en.wikipedia.org/wiki/Mobile_country_code     ");
  r7.glyphs(55, "\xaa\x46\xba\x61");
  r7.text(59, "      466-06");
  RowCheck r10(screen, 10);
  r10.glyphs(27, "\x9d\x44");
  r10.text(65, "466-93");
  RowCheck r11(screen, 11);
  r11.glyphs(9, "\xa2\x7a");
  r11.glyphs(41, "\xa2\x7b");
  r11.text(65, "466-97");
  RowCheck r14(screen, 14);
  r14.glyphs(9, "\xa2\x74");
  r14.glyphs(41, "\xa2\x75");
  RowCheck r15(screen, 15);
  r15.glyphs(9, "\xa2\x78");
  // 14 blanks, the dash at column 25 and 15 blanks fill columns 11 to 40 between the two glyphs.
  r15.text(11, std::string(14, ' ') + "-" + std::string(15, ' '));
  r15.glyphs(41, "\xa2\x78");
  RowCheck r17(screen, 17);
  r17.text(1, "          Please key in 5 number ");
  r17.glyphs(34, "\x9d\x43");
  RowCheck(screen, 25).text(1, "https://en.wikipedia.org/wiki/Mobile_country_code ");
  for (int row = 26; row <= 28; ++row) RowCheck(screen, row).blank_from(1);
  check_bottom_rows(screen);
  EXPECT_TRUE(pc::write_png(machine_->vga, snapshot_path("network-code.png")));
}

class HelpScreenTest : public HelpTest {
 protected:
  // The rows of the screen as they stand, read with the shipped font.
  void capture(std::vector<std::vector<Cell>>& rows) {
    rows.clear();
    ScreenReader screen(machine_->vga, shipped_font());
    for (int r = 0; r < 30; ++r) rows.push_back(screen.row(r));
  }
  // What show_help must leave behind: no index, no open file, no heap in use and text mode 3. The
  // heap can be compared with 0 because the tests allocate nothing from it themselves.
  void expect_closed() {
    EXPECT_EQ(app.glyph_font.head, nullptr);
    EXPECT_EQ(app.glyph_font.file, -1);
    EXPECT_EQ(machine_->heap.in_use, 0u);
    EXPECT_EQ(machine_->vga.mode(), 0x03);
  }
};

TEST_F(HelpScreenTest, ChineseFirstAndF1FlipsOnAWipedScreen) {
  install_shipped_font();
  // Seconds apart, so that each page is complete when it is looked at.
  bool english = false, chinese_first = false, chinese_again = false;
  // show_help() blocks until it is ended, so the checks are set up beforehand and run at machine
  // times while it waits. Each one ends with the key that brings on the next step: F1, F1, Esc.
  at_ms(4000, [&] {
    check_chinese_page(ScreenReader(machine_->vga, shipped_font()));
    // HasFailure() covers the whole test so far, so a failed check here also keeps the later flags
    // false. A callback that never ran leaves its flag false too.
    chinese_first = !HasFailure();
    machine_->keyboard.push(kF1);
  });
  at_ms(8000, [&] {
    check_english_page(ScreenReader(machine_->vga, shipped_font()));
    // Where the Chinese page had " F1 english", the English page has blanks.
    RowCheck(ScreenReader(machine_->vga), 1).text(59, "    ");
    english = !HasFailure();
    machine_->keyboard.push(kF1);
  });
  at_ms(12000, [&] {
    check_chinese_page(ScreenReader(machine_->vga, shipped_font()));  // rows 24..28 blank again
    chinese_again = !HasFailure();
    machine_->keyboard.push(kEsc);
  });
  show_help();
  EXPECT_TRUE(chinese_first);
  EXPECT_TRUE(english);
  EXPECT_TRUE(chinese_again);
  EXPECT_TRUE(machine_->keyboard.empty());
  expect_closed();
}

TEST_F(HelpScreenTest, OtherKeysAreIgnoredAndEscEnds) {
  install_shipped_font();
  bool still_chinese = false;
  // Queued before the help starts, so these are the first keys it sees. An empty queue at four
  // seconds with the same page up shows they were read and dropped.
  machine_->keyboard.push(0x1E61);  // 'a'
  machine_->keyboard.push(0x3C00);  // F2
  machine_->keyboard.push(0x1C0D);  // Enter
  at_ms(4000, [&] {
    EXPECT_TRUE(machine_->keyboard.empty());
    check_chinese_page(ScreenReader(machine_->vga, shipped_font()));
    still_chinese = !HasFailure();
    machine_->keyboard.push(kEsc);
  });
  show_help();
  EXPECT_TRUE(still_chinese);
  expect_closed();
}

TEST_F(HelpScreenTest, ArrivingByteEndsTheHelpAndStaysQueued) {
  install_shipped_font();
  // No key is sent in this test, so only the received byte can end the help.
  at_ms(3000, [&] {
    // What the serial handler does with a received byte.
    app.rx_queue[0] = 0xC0;
    app.rx_count = 1;
  });
  show_help();
  EXPECT_EQ(app.rx_count, 1);
  EXPECT_EQ(app.rx_queue[0], 0xC0);
  EXPECT_GE(machine_->clock.now(), 3 * pc::kSecond);
  expect_closed();
}

TEST_F(HelpScreenTest, WithoutTheFontThePagesComeOutAsBiosCharacters) {
  machine_->keyboard.push(0x1C0D);  // answers the missing-file message
  bool seen = false;
  at_ms(4000, [&] {
    ScreenReader screen(machine_->vga, shipped_font());
    RowCheck r6(screen, 6);
    // 0xC6A1 comes out as two characters at columns 9 and 10, which keeps the rest in the columns
    // it has with the font.
    r6.text(9, "\xc6\xa1. IBM PC ");
    r6.text(20, "\xac\xdb\xae\x65");  // the two characters for "compatible", as bytes
    RowCheck(screen, 2).text(1, "Vekpaint");
    seen = !HasFailure();
    machine_->keyboard.push(kEsc);
  });
  show_help();
  EXPECT_TRUE(seen);
  expect_closed();
}

// One run of the viewer: what lies in the buffer and how the rows from 1 on must begin. The row
// after the last one listed must be blank.
struct ViewerCase {
  std::uint16_t kind;
  std::string buffer;  // the ContentBuffer's first bytes
  std::vector<std::string> rows;  // what rows 1.. show (BIOS characters)
};

class ViewerTest : public HelpTest, public ::testing::WithParamInterface<ViewerCase> {};

TEST_P(ViewerTest, ShowsTheTextUntilAKey) {
  const ViewerCase& c = GetParam();
  install_shipped_font();  // present, but the viewer does not open it
  app.content_kind = c.kind;
  // Only these bytes are set; the rest of the buffer is zero from SetUp and ends the text, except
  // where the case fills it.
  std::memcpy(app.content_buffer.data(), c.buffer.data(), c.buffer.size());
  // Starts in another graphics mode, so that finding 0x12 afterwards shows the viewer switched by
  // itself.
  pc::bios_set_mode(0x13);
  const int hides = machine_->mouse.hide_calls;
  bool shown = false;
  at_ms(3000, [&] {
    ScreenReader screen(machine_->vga);
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
      RowCheck(screen, static_cast<int>(r + 1)).text(1, c.rows[r]);
    }
    // With no rows listed this is row 1, so the whole check is that the screen's first row is
    // empty.
    RowCheck(screen, static_cast<int>(c.rows.size() + 1)).blank_from(1);
    shown = !HasFailure();
    machine_->keyboard.push(0x1E61);
  });
  show_received_content();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(machine_->keyboard.empty());
  EXPECT_EQ(machine_->vga.mode(), 0x12);
  EXPECT_EQ(machine_->mouse.hide_calls, hides + 1);
  EXPECT_EQ(app.glyph_font.head, nullptr);
  EXPECT_EQ(app.content_kind, c.kind);
}

// In the first case the tab after TEL covers columns 4 to 11, its own and seven more, so the 12
// stands at column 12. A blank at the end of an expected row shows that nothing follows the text.
// The 256 x's are one line cut at column 80, with row 2 blank.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ViewerTest,
    ::testing::Values(
        // A name card: the text starts after the kind bytes and one more.
        ViewerCase{CONTENT_NAME_CARD, bytes("\x01\x02\x03\x04\x05N:Wang\r\nTEL\t12\r\n\xa4\xa4"),
                   {"N:Wang ", "TEL" + std::string(8, ' ') + "12 ", "\xa4\xa4 "}},
        ViewerCase{CONTENT_CALENDAR, bytes("ABCDEDATE:19990601\nMeeting"),
                   {"DATE:19990601 ", "Meeting "}},
        // Print data from its first byte.
        ViewerCase{CONTENT_PRINT_DATA, bytes("Hello\n  printer\n"), {"Hello ", "  printer "}},
        // Nothing after the first five bytes: a blank screen.
        ViewerCase{CONTENT_NAME_CARD, bytes("\x10\x20\x30\x40\x50"), {}},
        // A buffer full to its last byte with no terminator.
        ViewerCase{CONTENT_PRINT_DATA, std::string(256, 'x'), {std::string(80, 'x')}}));

TEST_F(HelpTest, ViewerShowsNothingForAGroupGraphicOrNoContent) {
  for (const std::uint16_t kind : {CONTENT_NONE, CONTENT_GROUP_GRAPHIC}) {
    SCOPED_TRACE(kind);
    app.content_kind = kind;
    std::memcpy(app.content_buffer.data(), "ABCDEFGH", 8);
    pc::bios_set_mode(0x13);
    const auto before = all_pixels(machine_->vga);
    const int hides = machine_->mouse.hide_calls;
    // A viewer that waited for a key would take this one; the count of 1 below shows it returned
    // without reading.
    machine_->keyboard.push(0x1E61);
    show_received_content();
    EXPECT_EQ(machine_->vga.mode(), 0x13);
    EXPECT_TRUE(all_pixels(machine_->vga) == before);
    EXPECT_EQ(machine_->keyboard.size(), 1u);
    EXPECT_EQ(machine_->mouse.hide_calls, hides);
    // The unread key must go, or the next pass would count two.
    machine_->keyboard.clear();
  }
}

}  // namespace
