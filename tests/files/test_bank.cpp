// Picture banks (load, save, thumbnails, the slot prompt) and VEK.DAT.
#include <algorithm>
#include <filesystem>

#include "editor/editor_screen.h"
#include "files/bank.h"
#include "files_support.h"
#include "shell/main_loop.h"

namespace files_test {
namespace {

// Both prompts are padded with spaces to 38 characters. The tests compare them with 38 cells of
// the screen, so trailing blanks count too.
constexpr char kLoadPrompt[] = "Load from where ( A - R ) :           ";
constexpr char kSavePrompt[] = "Save to where ( A - R ) :             ";
// What the 38 cells of the prompt line must read once a key has been taken.
const std::string kBlankLine(38, ' ');
// The same colours that FilesTest::SetUp puts in app.color_on and app.color_off. Neither is 0, so
// a drawn thumbnail pixel, set or clear, can be told from an untouched black screen.
constexpr std::uint8_t kOn = 12, kOff = 10;

// A picture that differs in every slot: a diagonal starting at column
// `slot`, and the slot's number in binary along the top row.
Art slot_art(int slot) {
  Art art = blank_art();
  // Two columns to the right per row: slot 17 ends at column 17 + 26 = 43, so the diagonal stays
  // clear of the number in columns 60..64.
  for (int y = 0; y < PICTURE_HEIGHT; ++y) art[y][static_cast<std::size_t>(slot + 2 * y)] = '#';
  // Five bits are enough for slots 0..17. Slot 5 (binary 101) sets columns 60 and 62, lowest bit
  // first.
  for (int bit = 0; bit < 5; ++bit) {
    if (slot & (1 << bit)) art[0][static_cast<std::size_t>(60 + bit)] = '#';
  }
  // The last bit of the last byte in every slot, so a copy that stops short of byte 125 shows.
  art[13][71] = '#';
  return art;
}

// The slots follow each other without a header, 126 bytes of row form each, so slot s starts at
// byte 126 * s and the whole bank is 18 * 126 = 2268 bytes.
Bytes bank_of_slots() {
  Bytes bank;
  for (int s = 0; s < BANK_SLOTS; ++s) {
    const Bytes rows = rows_of(slot_art(s));
    bank.insert(bank.end(), rows.begin(), rows.end());
  }
  return bank;
}

// A small drawing that shares some pixels with slot_art(2).
Art drawing() {
  Art art = blank_art();
  for (int x = 0; x < 10; ++x) art[0][static_cast<std::size_t>(x)] = '#';  // (2, 0) is shared
  // Slot 2 has column 2 + 2 * 5 = 12 in row 5, so this pixel is the drawing's own and must survive
  // the load.
  art[5][40] = '#';
  return art;
}

// The expected result of loading one picture over another. The size is taken from a, so b must
// have at least as many rows and columns.
Art xor_art(const Art& a, const Art& b) {
  Art out = a;
  for (std::size_t y = 0; y < out.size(); ++y) {
    for (std::size_t x = 0; x < out[y].size(); ++x) out[y][x] = (a[y][x] == '#') != (b[y][x] == '#') ? '#' : '.';
  }
  return out;
}

using BankTest = FilesTest;

TEST_F(BankTest, LoadCombinesTheSlotIntoThePictureByExclusiveOr) {
  write_file("VEK.14", bank_of_slots());
  // The prompt waits for a key, so the answer is queued before the call.
  press_key(0x2E43);  // 'C'
  load_slot();
  EXPECT_EQ(picture_art(), slot_art(2)) << "loaded into a clear picture, the slot itself";
  EXPECT_EQ(screen_art(1, 60, kOn, kOff), slot_art(2)) << "the preview is redrawn";

  // Exclusive or with the same slot a second time cancels the first load, which is why the picture
  // ends up clear and not merely unchanged.
  press_key(0x2E63);  // 'c': lower case selects the same slot
  load_slot();
  EXPECT_EQ(picture_art(), blank_art()) << "the same slot twice gives the picture back";

  set_picture_art(drawing());
  press_key(0x2E43);
  load_slot();
  EXPECT_EQ(picture_art(), xor_art(drawing(), slot_art(2)));
  EXPECT_EQ(picture_art()[0][2], '.') << "a pixel set in both is cleared";
}

TEST_F(BankTest, LoadFromAShortBankReadsTheMissingBytesAsClear) {
  Bytes bank = bank_of_slots();
  // Slot E starts at 4 * 126 = 504, so the file ends at byte 524.
  bank.resize(126 * 4 + 20);  // slot E has only its first 20 bytes
  write_file("VEK.14", bank);
  press_key(0x1245);  // 'E'
  load_slot();
  // Bytes 0..19: rows 0 and 1 whole (18 bytes) and the first two bytes of row 2.
  Art expected = blank_art();
  expected[0] = slot_art(4)[0];
  expected[1] = slot_art(4)[1];
  // Bytes 18 and 19 are the first 16 pixels of row 2. The diagonal of slot 4 is at column 4 + 2 *
  // 2 = 8 there and is kept, while the pixel in the bottom right corner is lost with the tail.
  expected[2] = slot_art(4)[2].substr(0, 16) + std::string(56, '.');
  EXPECT_EQ(picture_art(), expected);

  // Slot R would start at 2142, far past byte 524. It reads as zeros, and exclusive or with zeros
  // leaves what slot E put there.
  press_key(0x1352);  // 'R': wholly beyond the end
  load_slot();
  EXPECT_EQ(picture_art(), expected) << "a slot the file does not hold changes nothing";
}

TEST_F(BankTest, SaveWritesTheSlotAndItsThumbnailOnly) {
  // A filler that is neither zero nor part of the picture, so a stray write anywhere in the first
  // 17 slots shows up.
  const Bytes before(2268, 0xA5);
  write_file("VEK.14", before);
  set_picture_art(slot_art(7));
  press_key(0x1372);  // 'r'
  save_slot();

  const Bytes after = read_file("VEK.14");
  ASSERT_EQ(after.size(), 2268u);
  EXPECT_EQ(Bytes(after.begin(), after.begin() + 2142), Bytes(before.begin(), before.begin() + 2142));
  EXPECT_EQ(Bytes(after.begin() + 2142, after.end()), rows_of(slot_art(7))) << "slot R is bytes 2142..2267";
  EXPECT_EQ(screen_art(168, 156, kOn, kOff), slot_art(7)) << "the thumbnail of R at (168, 156)";
  // Only the top left pixel of each other thumbnail is looked at. Drawn from the 0xA5 filler it
  // would have colour 12, so 0 means that the area was not touched.
  for (int s = 0; s < BANK_SLOTS - 1; ++s) {
    EXPECT_EQ(screen_at(80 * (s % 3) + 8, 16 * (s / 3) + 76), 0) << "thumbnail " << s << " is not redrawn";
  }
  EXPECT_EQ(picture_art(), slot_art(7));

  Art dot = blank_art();
  // One pixel at the top left pins the bit order: it must come out as 0x80 in the first byte, with
  // the other 125 bytes zero.
  dot[0][0] = '#';
  set_picture_art(dot);
  press_key(0x1E61);  // 'a'
  save_slot();
  const Bytes bank = read_file("VEK.14");
  Bytes expected(126, 0);
  expected[0] = 0x80;
  EXPECT_EQ(Bytes(bank.begin(), bank.begin() + 126), expected);
}

TEST_F(BankTest, SaveBeyondTheEndOfAShortBankLengthensIt) {
  // Ten bytes do not even fill slot A, so the write for slot B begins well past the end of the
  // file.
  write_file("VEK.14", Bytes(10, 0x11));
  set_picture_art(slot_art(1));
  press_key(0x3042);  // 'B'
  save_slot();
  const Bytes after = read_file("VEK.14");
  // Slot B covers bytes 126..251, so the file ends right after it at 252 and is not filled up to a
  // full bank.
  ASSERT_EQ(after.size(), 252u);
  EXPECT_EQ(Bytes(after.begin() + 126, after.end()), rows_of(slot_art(1)));
}

TEST_F(BankTest, SlotPromptShowsItsTextTakesOneKeyAndBlanksTheLine) {
  std::string shown;
  // The text can only be seen while prompt_slot is waiting, because the line is blank again when
  // it returns. The callback therefore runs 1 ms of machine time into the wait, reads the line and
  // then presses the key that ends it.
  machine_.scheduler.at(machine_.clock.now() + pc::kMillisecond, [&] {
    shown = screen_text(1, 24, 38);
    press_key(0x1071);  // 'q'
  });
  EXPECT_EQ(prompt_slot(kSavePrompt), 16);
  EXPECT_EQ(shown, kSavePrompt);
  EXPECT_EQ(screen_text(1, 24, 38), kBlankLine);

  struct Case {
    std::uint16_t key_word;
    int slot;
  };
  // A letter gives its distance from A in either case, so R is 17. Other keys give -1 and end the
  // prompt as well; it does not ask again.
  const Case cases[] = {
      {0x1E41, 0},   // 'A'
      {0x1372, 17},  // 'r'
      {0x1F53, -1},  // 'S' is past R
      {0x0231, -1},  // '1'
      {0x011B, -1},  // ESC
      {0x1C0D, -1},  // Enter
  };
  // The keys go in one at a time. A prompt that took more or less than one key would spoil the
  // answer of the next case.
  for (const Case& c : cases) {
    press_key(c.key_word);
    EXPECT_EQ(prompt_slot(kLoadPrompt), c.slot) << std::hex << c.key_word;
  }
}

TEST_F(BankTest, AnExtendedKeyAtThePromptIsTakenWhole) {
  // Up arrow: character 0, scan code 0x48 ('H'). The scan code must not
  // answer the next prompt as slot H.
  press_key(0x4800);
  EXPECT_EQ(prompt_slot(kLoadPrompt), -1);
  press_key(0x3062);  // 'b'
  // Had 0x48 stayed in the queue, this call would answer 7 for H and leave the b unread.
  EXPECT_EQ(prompt_slot(kLoadPrompt), 1);
}

TEST_F(BankTest, AKeyOutsideTheSlotsChangesNothing) {
  write_file("VEK.14", bank_of_slots());
  set_picture_art(drawing());
  // S is the first letter after R, so it tests the upper edge of the range.
  press_key(0x1F53);  // 'S'
  load_slot();
  press_key(0x011B);  // ESC
  save_slot();
  EXPECT_EQ(picture_art(), drawing());
  EXPECT_EQ(read_file("VEK.14"), bank_of_slots());
  // One key per call was enough, so a refused slot does not bring up a message that waits for
  // another key.
  EXPECT_TRUE(machine_.keyboard.empty());
}

TEST_F(BankTest, MissingOrReadOnlyBankIsReportedAndNeverCreated) {
  set_picture_art(drawing());
  // The missing bank has to come first, because the second pass writes the file that the first one
  // expects not to exist.
  for (const bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read-only bank" : "no bank");
    if (read_only) {
      write_file("VEK.14", bank_of_slots());
      make_read_only("VEK.14");
    }
    // The counter runs on through both passes, so the checks compare with its value here: one more
    // bell after the load, two after the save.
    const int bells = machine_.bell_count;
    press_key(0x1E41);  // 'A' for the prompt
    press_key(0x3920);  // the key that ends the message
    load_slot();
    EXPECT_EQ(machine_.bell_count, bells + 1);
    EXPECT_TRUE(machine_.keyboard.empty()) << "the message waits for a key";
    EXPECT_EQ(picture_art(), drawing());

    press_key(0x1E41);
    press_key(0x3920);
    save_slot();
    EXPECT_EQ(machine_.bell_count, bells + 2);
    EXPECT_TRUE(machine_.keyboard.empty());
    if (read_only) {
      EXPECT_EQ(read_file("VEK.14"), bank_of_slots());
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir_ / "VEK.14")) << "save never creates the bank";
    }
  }
}

TEST_F(BankTest, AfterAMissingBankAtLoadOrSaveTheEditorIsDrawnAgainWhereItsButtonsReact) {
  // Copies the 64000 pixels out, because the screen is drawn over before the two states are
  // compared.
  const auto linear = [this] {
    const std::uint8_t* v = machine_.vga.linear();
    return std::vector<std::uint8_t>(v, v + 320 * 200);
  };
  // Compares rows y0 up to but not including y1.
  const auto rows_equal = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int y0, int y1) {
    return std::equal(a.begin() + 320 * y0, a.begin() + 320 * y1, b.begin() + 320 * y0);
  };
  set_picture_art(drawing());
  for (const bool read_only : {false, true}) {
    for (const bool loading : {true, false}) {
      SCOPED_TRACE(std::string(read_only ? "read-only bank, " : "no bank, ") + (loading ? "load" : "save"));
      std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
      // The bank left by a read-only pass can not be opened for writing, so it is removed first
      // and written anew with normal permissions.
      std::filesystem::remove(dir_ / "VEK.14");
      // The bank is there for the first drawing even in the passes without one. Otherwise
      // redraw_editor would run into the missing bank itself and there would be no complete screen
      // to compare with.
      write_file("VEK.14", bank_of_slots());
      redraw_editor();
      const std::vector<std::uint8_t> editor = linear();
      if (read_only) {
        make_read_only("VEK.14");
      } else {
        std::filesystem::remove(dir_ / "VEK.14");
      }
      const int bells = machine_.bell_count;
      // Hiding and showing the pointer must balance over the whole call, including the path
      // through the message.
      const int visibility = machine_.mouse.visibility;
      press_key(0x1E41);  // 'A' for the prompt
      press_key(0x3920);  // the key that ends the message
      loading ? load_slot() : save_slot();
      EXPECT_EQ(machine_.bell_count, bells + 1) << "told once";
      EXPECT_TRUE(machine_.keyboard.empty());
      EXPECT_EQ(machine_.mouse.visibility, visibility);
      const std::vector<std::uint8_t> after = linear();
      // Grid, preview and buttons stand where they stood, and so does the
      // key hint at the bottom; the thumbnails left of x = 248 are gone
      // with the bank.
      EXPECT_TRUE(rows_equal(after, editor, 0, 76));
      EXPECT_TRUE(rows_equal(after, editor, 192, 200));
      int thumbnail_pixels = 0, moved_button_pixels = 0;
      // These rows also hold text row 24 (y = 184..191), where the prompt stood. Its 38 cells
      // reach x = 303, so a leftover of it would be counted on either side of x = 248.
      for (int y = 76; y < 192; ++y) {
        for (int x = 0; x < 320; ++x) {
          const std::size_t i = static_cast<std::size_t>(320 * y + x);
          if (x < 248 && after[i] != 0) ++thumbnail_pixels;
          if (x >= 248 && after[i] != editor[i]) ++moved_button_pixels;
        }
      }
      EXPECT_EQ(thumbnail_pixels, 0);
      EXPECT_EQ(moved_button_pixels, 0);
      EXPECT_EQ(picture_art(), drawing());
    }
  }
}

TEST_F(BankTest, ThumbnailsShowEverySlotUnderItsLetter) {
  write_file("VEK.14", bank_of_slots());
  // A picture that matches none of the slots, so that leaving any slot's pixels in app.picture
  // would fail the last check.
  set_picture_art(drawing());
  draw_bank_thumbnails();
  for (int s = 0; s < BANK_SLOTS; ++s) {
    const int i = s / 3, k = s % 3;
    SCOPED_TRACE(s);
    // The letter stands in the 8 pixels left of its thumbnail. For F (slot 5, i = 1, k = 2) that
    // is cell (21, 13), which is pixel (160, 96), beside the thumbnail at (168, 92).
    EXPECT_EQ(screen_text(10 * k + 1, 2 * i + 11, 1), std::string(1, static_cast<char>('A' + s)));
    EXPECT_EQ(screen_art(80 * k + 8, 16 * i + 76, kOn, kOff), slot_art(s));
  }
  // Repeats the last slot with plain numbers, so a mistake in the formulas above can not hide
  // itself.
  EXPECT_EQ(screen_art(168, 156, kOn, kOff), slot_art(17)) << "R at (168, 156)";
  EXPECT_EQ(picture_art(), drawing()) << "the picture is given back";
}

TEST_F(BankTest, ThumbnailsOfAShortBankAreClearWhereTheFileEnds) {
  Bytes bank = bank_of_slots();
  // Only A and B are left. C is the first slot without bytes, R the last.
  bank.resize(126 * 2);
  write_file("VEK.14", bank);
  draw_bank_thumbnails();
  EXPECT_EQ(screen_art(88, 76, kOn, kOff), slot_art(1));
  // blank_art means that every pixel has colour 10 and not 0: the missing slots are drawn as clear
  // thumbnails, not left out.
  EXPECT_EQ(screen_art(168, 76, kOn, kOff), blank_art());
  EXPECT_EQ(screen_art(168, 156, kOn, kOff), blank_art());
  EXPECT_EQ(screen_text(21, 21, 1), "R");
}

TEST_F(BankTest, ThumbnailsWithoutABankReportItAndDrawNothing) {
  const int bells = machine_.bell_count;
  // One key is enough here, since no slot is asked for: it ends the message.
  press_key(0x3920);
  draw_bank_thumbnails();
  EXPECT_EQ(machine_.bell_count, bells + 1);
  EXPECT_TRUE(machine_.keyboard.empty());
  for (int s = 0; s < BANK_SLOTS; ++s) {
    EXPECT_EQ(screen_at(80 * (s % 3) + 8, 16 * (s / 3) + 76), 0) << s;
  }
}

TEST_F(BankTest, EditorKeysAndButtonsLoadAndSave) {
  write_file("VEK.14", bank_of_slots());
  redraw_editor();
  main_loop_init();

  // Both keys are queued before one pass. The loop takes the l as its command, and load_slot,
  // called within the same pass, finds the b.
  press_key(0x266C);  // 'l'
  press_key(0x3062);  // 'b' at the prompt
  main_loop_pass();
  EXPECT_EQ(picture_art(), slot_art(1));

  // The same letter means two things: as an editor key S saves, while at the prompt it would be
  // past R.
  press_key(0x1F53);  // 'S'
  press_key(0x1372);  // 'r'
  main_loop_pass();
  Bytes bank = read_file("VEK.14");
  EXPECT_EQ(Bytes(bank.begin() + 2142, bank.end()), rows_of(slot_art(1)));

  // After a click the letter comes once the prompt is up, not before the
  // loop polls the keyboard.
  const auto key_later = [this](std::uint16_t key_word) {
    // key_word is captured by value because the callback runs after key_later has returned.
    machine_.scheduler.at(machine_.clock.now() + pc::kMillisecond, [this, key_word] { press_key(key_word); });
  };
  // Mouse x counts two units per screen column, so 560 is column 280, inside the button area that
  // starts at x = 248.
  button_click(560, 115);  // LOAD
  key_later(0x1E41);       // 'A'
  main_loop_pass();
  EXPECT_EQ(picture_art(), xor_art(slot_art(1), slot_art(0)));

  button_click(560, 130);  // SAVE
  key_later(0x2064);       // 'd'
  main_loop_pass();
  bank = read_file("VEK.14");
  // D is slot 3, bytes 378..503.
  EXPECT_EQ(Bytes(bank.begin() + 3 * 126, bank.begin() + 4 * 126), rows_of(xor_art(slot_art(1), slot_art(0))));
  EXPECT_EQ(screen_art(8, 92, kOn, kOff), xor_art(slot_art(1), slot_art(0))) << "thumbnail D";
}

using NetworkCodeFileTest = FilesTest;

TEST_F(NetworkCodeFileTest, WritesFourLittleEndianBytesWithoutShortening) {
  app.mcc = 466;
  // 466 is 0x01D2, stored as D2 01, and 97 is 0x0061, stored as 61 00. MCC comes first.
  app.mnc = 97;
  write_network_code_file();
  EXPECT_EQ(read_file("VEK.DAT"), (Bytes{0xD2, 0x01, 0x61, 0x00}));

  // Longer than the four bytes written: the last two must survive, so the file may not be
  // truncated on opening.
  write_file("VEK.DAT", Bytes{1, 2, 3, 4, 5, 6});
  app.mcc = 5;
  app.mnc = 1;
  write_network_code_file();
  EXPECT_EQ(read_file("VEK.DAT"), (Bytes{0x05, 0x00, 0x01, 0x00, 5, 6}));

  // The new MCC below must not reach the file, and the call must return without a message that
  // waits for a key.
  make_read_only("VEK.DAT");
  app.mcc = 999;
  write_network_code_file();
  EXPECT_EQ(read_file("VEK.DAT"), (Bytes{0x05, 0x00, 0x01, 0x00, 5, 6})) << "silently not saved";
}

TEST_F(NetworkCodeFileTest, ReadsWhatTheFileHoldsAndKeepsTheRest) {
  struct Case {
    const char* what;
    bool present;
    Bytes bytes;
    int mcc, mnc;
  };
  // Each code needs both of its bytes. With 05 00 07 the MCC is complete and becomes 5, while the
  // lone 07 is dropped and the MNC keeps its start value 99.
  const Case cases[] = {
      {"466-97", true, {0xD2, 0x01, 0x61, 0x00}, 466, 97},
      {"longer file", true, {0x05, 0x00, 0x01, 0x00, 0xFF}, 5, 1},
      {"mcc only", true, {0x05, 0x00}, 5, 99},
      {"mcc and half an mnc", true, {0x05, 0x00, 0x07}, 5, 99},
      {"one byte", true, {0x05}, 466, 99},
      {"empty", true, {}, 466, 99},
      {"missing", false, {}, 466, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears away the file of the case before, which the missing case depends on.
    std::filesystem::remove(dir_ / "VEK.DAT");
    if (c.present) write_file("VEK.DAT", c.bytes);
    app.mcc = 466;
    app.mnc = 99;
    read_network_code_file();
    EXPECT_EQ(app.mcc, c.mcc);
    EXPECT_EQ(app.mnc, c.mnc);
    EXPECT_EQ(std::filesystem::exists(dir_ / "VEK.DAT"), c.present) << "reading never creates it";
  }

  write_file("VEK.DAT", Bytes{0x05, 0x00, 0x01, 0x00});
  make_read_only("VEK.DAT");
  app.mcc = 466;
  app.mnc = 99;
  read_network_code_file();
  EXPECT_EQ(app.mcc, 5) << "a write-protected VEK.DAT is read all the same";
  EXPECT_EQ(app.mnc, 1);
  EXPECT_EQ(read_file("VEK.DAT"), (Bytes{0x05, 0x00, 0x01, 0x00}));
}

TEST_F(NetworkCodeFileTest, ACodeOutOfRangeIsRefusedAndTheStartValueStays) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool refused;
    int mcc, mnc;
  };
  // The bytes are signed 16-bit values, low byte first: E7 03 is 999, the highest MCC taken, 9C FF
  // is -100 and 00 80 is -32768. A refusal covers both codes: with MNC 100 the good MCC 5 is not
  // taken either. In the last case the half MNC is ignored, not refused.
  const Case cases[] = {
      {"999-99", {0xE7, 0x03, 0x63, 0x00}, false, 999, 99},
      {"MCC 1000", {0xE8, 0x03, 0x01, 0x00}, true, 466, 99},
      {"MNC 100", {0x05, 0x00, 0x64, 0x00}, true, 466, 99},
      {"12345-678", {0x39, 0x30, 0xA6, 0x02}, true, 466, 99},
      {"negative MCC", {0xFF, 0xFF, 0x01, 0x00}, true, 466, 99},
      {"negative MNC", {0x05, 0x00, 0x9C, 0xFF}, true, 466, 99},
      {"only an MCC out of range", {0x00, 0x80}, true, 466, 99},
      {"a good MCC and half an MNC", {0x05, 0x00, 0xFF}, false, 5, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("VEK.DAT", c.bytes);
    app.mcc = 466;
    app.mnc = 99;
    // Reset by hand, so that a refusal in one case is not counted in the next.
    app.network_code_refused = 0;
    read_network_code_file();
    EXPECT_EQ(app.mcc, c.mcc);
    EXPECT_EQ(app.mnc, c.mnc);
    EXPECT_EQ(app.network_code_refused, c.refused ? 1 : 0);
    EXPECT_EQ(read_file("VEK.DAT"), c.bytes) << "the file is left as it is";
  }
}

}  // namespace
}  // namespace files_test
