// The import road from the editor: FILE, a kind, the browser, and what the
// chosen file becomes: the current bank, the picture, or the BMP picker's
// source. And SEND opening "Send as ?".
#include <string>
#include <vector>

#include "dialogs_support.h"
#include "files/bank.h"
#include "files/bmp_builder.h"

namespace dialogs_test {
namespace {

// Mouse positions of the editor's buttons and the import dialog's choices.
constexpr int kFileX = 560, kFileY = 160;
constexpr int kSendX = 560, kSendY = 100;
// The x values are in mouse units, two for a screen pixel, so the bank choice is clicked at pixel
// (111, 90).
constexpr std::pair<int, int> kBank{222, 90}, kNgg{326, 90}, kBmp{438, 90}, kNol{326, 106};

// Drives the import from the editor's own button. choose merely puts a click on the timeline;
// nothing happens until file_button, which returns when the dialog, the browser and any picker
// have closed. All input therefore has to be queued before it, and the results are read
// afterwards.
class ImportRoadTest : public DialogsTest {
 protected:
  void choose(std::pair<int, int> kind) { input.click(kind.first, kind.second); }
  void file_button() { button_click(kFileX, kFileY); }
  Art editor_preview() const { return screen_art(screen(), 1, 60, 12, 10); }
  // The grid as a picture: the centre pixel of each cell.
  Art editor_grid() const {
    const Screen s = screen();
    Art art(14, std::string(72, '?'));
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 72; ++x) {
        // A grid cell is 4 pixels wide and high, and its centre avoids the cell's border: cell
        // (71, 13) is read at (286, 54). Any other colour gives '?', which matches no picture.
        const int p = pixel(s, 4 * x + 2, 4 * y + 2);
        art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = p == 12 ? '#' : p == 10 ? '.' : '?';
      }
    return art;
  }
};

// The bank has its full 2268 bytes however few pictures are given, and the slots left over are
// clear. Bits run from the left, highest first: pixel (71, 13) is the last byte of its slot, 125,
// under mask 0x01.
std::string bank_with(const std::vector<Art>& slots) {
  std::string bank(18 * 126, '\0');
  for (std::size_t s = 0; s < slots.size(); ++s)
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 72; ++x)
        if (slots[s][static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#')
          bank[s * 126 + static_cast<std::size_t>(y * 9 + x / 8)] = static_cast<char>(
              bank[s * 126 + static_cast<std::size_t>(y * 9 + x / 8)] | (0x80 >> (x % 8)));
  return bank;
}

TEST_F(ImportRoadTest, AChosenBankBecomesTheCurrentBankAndThePictureStays) {
  std::vector<Art> slots;
  for (int s = 0; s < 18; ++s) slots.push_back(test_art(100 + s));
  write("OTHER.14", bank_with(slots));  // listed before VEK.14
  const Art original = test_art(40);
  set_picture(original);
  choose(kBank);
  input.key(ENTER);
  file_button();
  EXPECT_STREQ(app.bank_path, "OTHER.14");
  EXPECT_EQ(picture_art(), original);
  EXPECT_EQ(machine.vga.mode(), 0x13);
  // The editor was drawn again, with the new bank's thumbnails.
  const Screen s = screen();
  // The editor shows the thumbnails three to a row, unlike the browser's two: slot 17 is at (168,
  // 156).
  for (int slot = 0; slot < 18; ++slot)
    EXPECT_EQ(screen_art(s, 80 * (slot % 3) + 8, 16 * (slot / 3) + 76, 12, 10), slots[static_cast<std::size_t>(slot)])
        << slot;
  EXPECT_EQ(editor_grid(), original);
  EXPECT_EQ(machine.mouse.visibility, 0);
}

TEST_F(ImportRoadTest, ATextBitmapChosenWithEnterBecomesThePictureAndEscKeepsTheOldOne) {
  for (int i = 1; i <= 3; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.NGG", i);
    write(name, ngg_file(test_art(i)));
  }
  const Art original = test_art(40);
  for (std::uint16_t last : {ENTER, ESC}) {
    SCOPED_TRACE(last == ENTER ? "Enter" : "ESC");
    set_picture(original);
    // The screen is drawn for the picture just set, so the copy taken next is a true reference.
    // After ESC the whole screen must equal it, pixel for pixel.
    redraw_editor();
    const Screen editor = screen();
    choose(kNgg);
    input.keys(DOWN, 2).key(last);
    file_button();
    settle();
    const Art expected = last == ENTER ? test_art(3) : original;
    EXPECT_EQ(picture_art(), expected);
    EXPECT_EQ(editor_grid(), expected);
    EXPECT_EQ(editor_preview(), expected);
    if (last == ESC) {
      EXPECT_EQ(screen(), editor);
    }
    EXPECT_STREQ(app.bank_path, "VEK.14");
  }
}

TEST_F(ImportRoadTest, AnOperatorLogoFileBringsItsCodeToTheOperatorLogoDialog) {
  write("TW.NOL", nol_file(test_art(5), 466, 97));
  choose(kNol);
  input.key(ENTER);
  file_button();
  settle();
  EXPECT_EQ(picture_art(), test_art(5));
  EXPECT_EQ(app.mcc, 466);
  EXPECT_EQ(app.mnc, 97);

  std::string code;
  // The click picks the operator logo in the dialog that the SEND button opens, and ESC leaves it
  // after the code has been read. The choice is remembered, but no action is left pending. 97
  // differs from the start value 99, so the code must have come from the file.
  input.click(340, 106).then([&] { code = text(18, 14, 8); }).key(ESC);
  button_click(kSendX, kSendY);
  EXPECT_EQ(code, "466 - 97");
  EXPECT_EQ(app.send_as, SEND_AS_OPERATOR_LOGO);
  EXPECT_EQ(app.pending_action, ACTION_NONE);
}

TEST_F(ImportRoadTest, AnOperatorLogoFileWithACodeOutOfRangeKeepsTheCodeInEffect) {
  // The dialog's code line as it stands with the start code 466-99.
  std::string before;
  // The code itself takes 8 characters. Reading 12 takes in the cells after it, where digits of a
  // longer code could be left behind.
  input.click(340, 106).then([&] { before = text(18, 14, 12); }).key(ESC);
  button_click(kSendX, kSendY);
  settle();
  ASSERT_EQ(before.substr(0, 8), "466 - 99");

  // Both numbers fit the file's two-byte fields but have more digits than the dialog's three and
  // two, so it is their range that is refused.
  write("BAD.NOL", nol_file(test_art(6), 12345, 678));
  std::string shown;
  choose(kNol);
  input.then([&] { shown = text(12, 4, 9); }).key(ENTER);
  file_button();
  settle();
  EXPECT_EQ(shown, "Bad code ");
  EXPECT_EQ(picture_art(), test_art(6)) << "the picture is taken, the code is not";
  EXPECT_EQ(app.mcc, 466);
  EXPECT_EQ(app.mnc, 99);

  std::string code;
  input.click(340, 106).then([&] { code = text(18, 14, 12); }).key(ESC);
  button_click(kSendX, kSendY);
  EXPECT_EQ(code, before) << "no digits of the refused code on the dialog";
}

TEST_F(ImportRoadTest, ABmpChosenWithEnterGoesToThePickerAndAPickBecomesThePicture) {
  files_test::BmpRecipe desc;
  const Art art = test_art(9);
  // The test of x keeps the columns right of the art clear and avoids reading past the 72
  // characters of a row.
  desc.bit = [&art](int x, int y) { return x < 72 && art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#'; };
  const std::vector<std::uint8_t> bmp = files_test::make_bmp(desc);
  write("PIC.BMP", std::string(bmp.begin(), bmp.end()));
  set_picture(test_art(40));

  Screen picker;
  choose(kBmp);
  input.key(ENTER).then([&] { picker = screen_of(machine); });
  // The bitmap's top-left corner under the frame's top-left corner.
  input.click(142, 13);
  // Mouse position (142, 13) is pixel (71, 13), the last column and row of a 72x14 frame whose
  // corner is at (0, 0).
  file_button();
  EXPECT_EQ(picture_art(), art);
  EXPECT_EQ(editor_grid(), art);
  // The picker showed the bitmap in white on black.
  ASSERT_FALSE(picker.empty());
  EXPECT_EQ(pixel(picker, 0, 0), art[0][0] == '#' ? 15 : 0);
  EXPECT_EQ(machine.vga.mode(), 0x13);
}

TEST_F(ImportRoadTest, EscInTheBmpBrowserRedrawsTheEditorWithThePictureUnchanged) {
  const std::vector<std::uint8_t> bmp = files_test::make_bmp({});
  write("PIC.BMP", std::string(bmp.begin(), bmp.end()));
  const Screen editor = screen();
  const Picture before = app.picture;
  choose(kBmp);
  input.key(ESC);
  file_button();
  EXPECT_EQ(app.picture, before);
  EXPECT_EQ(screen(), editor);
}

TEST_F(ImportRoadTest, LongNamedFilesAreListedUnderAliasesAndImportedThroughThem) {
  write("my long picture name.ngg", ngg_file(test_art(21)));
  // This name and the next shorten to the same LOGOCA stem, so they need different numbers. Upper
  // case L comes before lower case l in byte order, which gives ~1 to this file and ~2 to the
  // other.
  write("Logo Cat.NGG", ngg_file(test_art(22)));
  write("logo cat.ngg", ngg_file(test_art(23)));
  write("A.NGG", ngg_file(test_art(24)));
  write("My Pictures.14", bank_with({test_art(25)}));
  const Art original = test_art(40);
  set_picture(original);

  // Down to the third alias; the list shows every file under its 8.3 name.
  std::vector<std::string> rows;
  ListState first;
  choose(kNgg);
  input.then([&] {
         first = list_state();
         // Row 0 is left out because it is highlighted and its blanks read as solid cells; its
         // name is checked through the list state. The fourth row read here must be blank, which
         // shows that the list has ended.
         for (int r = 1; r < 5; ++r) rows.push_back(text(25, 4 + r, 15));
       })
      .keys(DOWN, 2)
      .key(ENTER);
  file_button();
  settle();
  EXPECT_EQ(first, (ListState{0, "A.NGG", "A.NGG"}));
  EXPECT_EQ(rows, (std::vector<std::string>{"LOGOCA~1.NGG   ", "LOGOCA~2.NGG   ", "MYLONG~1.NGG   ",
                                            std::string(15, ' ')}));
  EXPECT_EQ(picture_art(), test_art(23)) << "the second alias is the file second in byte order";
  EXPECT_EQ(editor_grid(), test_art(23));

  choose(kNgg);
  // Three steps from A.NGG reach MYLONG~1.NGG, past the two LOGOCA names.
  input.keys(DOWN, 3).key(ENTER);
  file_button();
  settle();
  EXPECT_EQ(picture_art(), test_art(21));
  EXPECT_EQ(editor_preview(), test_art(21));

  // A long-named bank becomes the current bank under its alias, and its
  // slots load through it.
  choose(kBank);
  input.key(ENTER);  // MYPICT~1.14 comes before VEK.14
  file_button();
  settle();
  EXPECT_STREQ(app.bank_path, "MYPICT~1.14");
  EXPECT_EQ(screen_art(screen(), 8, 76, 12, 10), test_art(25));
  // The picture is cleared first, so what is found afterwards must have been loaded from the bank.
  // The key for slot A is queued before load_slot, which takes it as its choice.
  app.picture.fill(0);
  input.key('a');
  load_slot();
  EXPECT_EQ(picture_art(), test_art(25));
}

TEST_F(ImportRoadTest, SendButtonOpensSendAs) {
  const Screen editor = screen();
  input.click(340, 90);
  button_click(kSendX, kSendY);
  EXPECT_EQ(app.send_as, SEND_AS_GROUP_GRAPHIC);
  // The button leaves the sending as a pending action and returns with the editor's screen
  // restored, in contrast to leaving the dialog with ESC, which leaves no action.
  EXPECT_EQ(app.pending_action, ACTION_SEND);
  EXPECT_EQ(screen(), editor);
}

}  // namespace
}  // namespace dialogs_test
