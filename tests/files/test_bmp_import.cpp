// BMP import: the checks and their messages, the region picker, the frame,
// and the browser's information page.
#include <array>

#include "bmp_builder.h"
#include "files/bmp_import.h"
#include "files_support.h"

namespace files_test {
namespace {

// Scan code 1 in the high byte, character 0x1B in the low one.
constexpr std::uint16_t kEsc = 0x011B;

// One state of the mouse (and optionally a key, and a look at the screen),
// 10 ms of machine time after the one before.
struct Step {
  // Mouse units, not pixels: x runs 0..639 with two units per screen column, y runs 0..199 with
  // one per row.
  int x, y;
  // The complete button state from this step on: 1 is pressed, 0 released. A click therefore takes
  // two steps.
  std::uint16_t buttons = 0;
  std::uint16_t key = 0;
  // Runs before this step's mouse state and key are applied, so it sees the screen as the step
  // before left it.
  std::function<void()> probe = {};
};

// Adds a bank for the editor and a scripted mouse. import_bmp does not return until the picker is
// left, so a test queues its input first, then makes the call and checks the result afterwards.
class BmpTest : public FilesTest {
 protected:
  void SetUp() override {
    // Must come first: write_file needs the temporary directory, and the clock is read from the
    // machine that is set up there.
    FilesTest::SetUp();
    write_file("VEK.14", Bytes(2268, 0));  // the editor screen drawn around the import shows it
    machine_.config.virtual_limit = machine_.clock.now() + 600 * pc::kSecond;
  }
  // Puts the steps on the machine's scheduler, the first one 10 ms from now. They take effect
  // while the import waits and lets machine time pass, so script has to be called before
  // import_bmp.
  void script(const std::vector<Step>& steps) {
    pc::Nanos when = machine_.clock.now();
    for (const Step& s : steps) {
      when += 10 * pc::kMillisecond;
      // The step is captured by value, since the vector is usually a temporary that is gone when
      // the callback runs.
      machine_.scheduler.at(when, [this, s] {
        if (s.probe) s.probe();
        // The key follows the mouse state, so in a step that has both the mouse has already moved
        // when the key arrives.
        machine_.mouse.set(s.x, s.y, s.buttons);
        if (s.key) press_key(s.key);
      });
    }
  }
  // Move to (x, y), press and release there.
  void script_pick(int x, int y) { script({{x, y}, {x, y, 1}, {x, y, 0}}); }
  // Text row 24, where the import shows its messages. They are 38 characters wide including the
  // blanks, so the comparison also shows leftovers of a longer text.
  std::string status_line() { return screen_text(1, 24, 38); }
};

Art fixture_picture() { return read_art(fixture_path("picture.txt")); }

// A pattern over the whole screen that is different in every 72x14 region.
bool screen_pattern(int x, int y) { return ((x * 7 + y * 13) % 11 == 0) || (x + y) % 17 == 3; }

TEST_F(BmpTest, ChecksRefuseInTheirOrderWithTheirMessages) {
  struct Case {
    const char* what;
    BmpRecipe desc;
    std::size_t keep = 0;  // cut the file to this many bytes (0: whole)
    const char* message;
  };
  // Each recipe changes the default 72x14 bitmap, which would be accepted, in as little as its
  // case needs, so that the expected check is the one that refuses it.
  BmpRecipe not_bm;
  not_bm.signature[0] = 'X';
  BmpRecipe os2;
  os2.info_size = 12;
  os2.width = 400;  // also too wide, but the header size is checked first
  BmpRecipe wide;
  // One column over the limit, with the height well inside it; the next recipe does the same for
  // the rows.
  wide.width = 321;
  wide.height = 10;
  BmpRecipe tall;
  tall.width = 10;
  tall.height = 201;
  BmpRecipe planes;
  planes.planes = 2;
  BmpRecipe colours;
  colours.bits = 4;
  BmpRecipe rle;
  rle.compression = 1;
  BmpRecipe high_compression;
  high_compression.compression = 0x00010000;  // tested in full, not by its low half
  BmpRecipe top_down;
  top_down.height = -14;
  BmpRecipe negative_width;
  // make_bmp lays out the rows by the absolute width, so only the header field is negative and the
  // rows themselves are complete.
  negative_width.width = -72;
  BmpRecipe far_rows;
  // make_bmp makes the file long enough for these rows. It is the import buffer that ends too
  // soon: 9900 + 168 = 10068.
  far_rows.data_offset = 9900;  // 168 bytes of rows from 9900 do not fit in 10000
  // A good bitmap that is shortened through keep. Whole it has 62 + 168 = 230 bytes; 229 cuts off
  // the last row byte, and 14 ends just before the header size, which then does not count as 40.
  BmpRecipe cut;
  const Case cases[] = {
      {"signature", not_bm, 0, " Not .BMP file                        "},
      {"header size before size", os2, 0, " Not Windows .BMP file                "},
      {"321 wide", wide, 0, " Image size out of range (320x200)    "},
      {"201 high", tall, 0, " Image size out of range (320x200)    "},
      {"two planes", planes, 0, "Only 2 colors .BMP files can be import"},
      {"16 colours", colours, 0, "Only 2 colors .BMP files can be import"},
      {"RLE", rle, 0, " Can not import compressed file       "},
      {"compression high half", high_compression, 0, " Can not import compressed file       "},
      {"top-down rows", top_down, 0, " Bad .BMP file, can not import        "},
      {"negative width", negative_width, 0, " Bad .BMP file, can not import        "},
      {"rows beyond the buffer", far_rows, 0, " Bad .BMP file, can not import        "},
      {"rows beyond the file", cut, 62 + 167, " Bad .BMP file, can not import        "},
      {"header cut before its size field", cut, 14, " Not Windows .BMP file                "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = make_bmp(c.desc);
    if (c.keep) file.resize(c.keep);
    write_file("TEST.BMP", file);
    // A picture with content, so that a refused import which cleared or changed it would be
    // noticed.
    set_picture_art(fixture_picture());
    // No input is queued: a refusal returns by itself without waiting for a key.
    EXPECT_EQ(import_bmp("TEST.BMP"), 0);
    EXPECT_EQ(status_line(), c.message);
    EXPECT_EQ(picture_art(), fixture_picture());
    EXPECT_EQ(machine_.heap.in_use, 0u) << "the buffer is given back";
  }
}

TEST_F(BmpTest, MissingFileAndMissingMemory) {
  write_file("LOCKED.BMP", make_bmp({}));
  make_read_only("LOCKED.BMP");
  // A write-protected bitmap is reported in the same words as a missing one.
  for (const char* name : {"NONE.BMP", "LOCKED.BMP"}) {
    SCOPED_TRACE(name);
    const int bells = machine_.bell_count;
    import_bmp(name);
    const std::string message = std::string(" ") + name + " File not found!";
    // The name is part of the message, so its length varies and only that many cells are read.
    EXPECT_EQ(screen_text(1, 24, static_cast<int>(message.size())), message);
    EXPECT_EQ(machine_.bell_count, bells + 1);
    EXPECT_EQ(machine_.heap.in_use, 0u);
  }

  write_file("GOOD.BMP", make_bmp({}));
  // One byte short of the import buffer, so the allocation fails although the file itself is good.
  machine_.heap.budget = BMP_BUFFER_BYTES - 1;
  set_picture_art(fixture_picture());
  import_bmp("GOOD.BMP");
  EXPECT_EQ(status_line(), "Memory not enough to import BMP file. ");
  EXPECT_EQ(picture_art(), fixture_picture());
}

TEST_F(BmpTest, BitmapsWrittenByOtherProgramsPickToExactlyTheirPixels) {
  // The colour table is ignored: a 1 bit is a set pixel whether the table
  // calls it white (Pillow) or black (the palette image through
  // ImageMagick); ImageMagick's bilevel file stores the dark pixels as 0.
  struct Case {
    const char* fixture;
    int mouse_x, mouse_y;
    Art expected;
  };
  // The mouse marks the bottom right corner of the region. Its left edge is x / 2 - 71 and its top
  // y - 13, neither below 0: (142, 13) gives exactly (0, 0), and (20, 5) would give (-61, -8) and
  // is pushed in to (0, 0).
  const Case cases[] = {
      {"pillow_72x14.bmp", 142, 13, fixture_picture()},
      {"pillow_72x14.bmp", 20, 5, fixture_picture()},  // left of and above: pushed in
      {"pillow_72x14.bmp", 0, 0, fixture_picture()},
      {"magick_index1_black.bmp", 142, 13, fixture_picture()},
      {"magick_72x14.bmp", 143, 13, invert_art(fixture_picture())},  // 143 / 2 is column 71 too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " at " + std::to_string(c.mouse_x) + "," + std::to_string(c.mouse_y));
    copy_fixture(c.fixture, "PICK.BMP");
    // Old content that must vanish completely: a pick replaces the picture, unlike a bank slot,
    // which is combined with it.
    app.picture.fill(0x5A);
    if (c.mouse_x == 0 && c.mouse_y == 0) {
      machine_.mouse.set(1, 1, 0);  // away first, so that (0, 0) is a move
      script({{0, 0}, {0, 0, 1}, {0, 0, 0}});
    } else {
      script_pick(c.mouse_x, c.mouse_y);
    }
    // The editor waits for the click with the pointer shown.
    while (!machine_.mouse.visible()) mouse_cursor(1);
    // Taken after the loop has made the pointer visible, so the import starts from the state that
    // the editor would give it.
    const int visibility = machine_.mouse.visibility;
    import_bmp("PICK.BMP");
    EXPECT_EQ(picture_art(), c.expected);
    EXPECT_EQ(machine_.heap.in_use, 0u);
    EXPECT_EQ(screen_art(1, 60, 12, 10), c.expected) << "the editor is drawn again";
    EXPECT_EQ(machine_.mouse.visibility, visibility) << "every hide of the pointer is matched by a show";
  }
}

TEST_F(BmpTest, FullScreenBitmapIsDrawnWholeAndPickedAtTheBottomRight) {
  BmpRecipe desc;
  desc.width = 320;
  desc.height = 200;
  desc.bit = [](int x, int y) { return x < 320 && screen_pattern(x, y); };
  write_file("FULL.BMP", make_bmp(desc));

  // Stays -1 if the probe does not run, so the check for 0 can not pass by accident.
  int wrong = -1;
  // The picker reads the mouse only when the import is under way, so the probe in the first step
  // sees the screen before any move.
  script({{0, 0, 0, 0,
           [&] {
             // Before the mouse moves: the bitmap, white on black, with the
             // frame toggled around the region at the top left.
             wrong = 0;
             for (int y = 0; y < 200; ++y) {
               for (int x = 0; x < 320; ++x) {
                 const bool outline = (x <= 71 && (y == 0 || y == 13)) || (y <= 13 && (x == 0 || x == 71));
                 // The horizontal and vertical lines of the frame both pass through the corners.
                 // These are toggled twice and show the plain bitmap again.
                 const bool corner = (x == 0 || x == 71) && (y == 0 || y == 13);
                 std::uint8_t want = screen_pattern(x, y) ? 15 : 0;
                 // Toggling swaps white and black: 15 ^ 15 = 0 and 0 ^ 15 = 15. The frame thus
                 // stays visible on both, and a second toggle restores the pixel.
                 if (outline && !corner) want ^= 0x0F;
                 if (screen_at(x, y) != want) ++wrong;
               }
             }
           }},
          {639, 199},
          {639, 199, 1},
          {639, 199, 0}});
  import_bmp("FULL.BMP");
  EXPECT_EQ(wrong, 0) << "pixels that differ from the bitmap and its frame";

  Art expected = blank_art();
  for (int y = 0; y < 14; ++y) {
    for (int x = 0; x < 72; ++x) {
      // The pick at (639, 199) is screen column 319, so the region starts at 319 - 71 = 248 and
      // 199 - 13 = 186. No trace of the frame is expected, so it must be off the screen before the
      // pixels are taken.
      if (screen_pattern(248 + x, 186 + y)) expected[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
    }
  }
  EXPECT_EQ(picture_art(), expected) << "x = 248 .. 319, y = 186 .. 199";
}

TEST_F(BmpTest, PickOverTheReadoutTakesItsLetters) {
  BmpRecipe dark;  // an 8x8 bitmap with no bit set: the screen stays black
  dark.width = 8;
  dark.height = 8;
  write_file("DARK.BMP", make_bmp(dark));
  // Column 300 / 2 = 150 on the bottom row, which puts the lower eight rows of the region over the
  // readout.
  script_pick(300, 199);
  import_bmp("DARK.BMP");

  // The readout of the last move stands on rows 192..199 from x = 0; the
  // region is x = 79 .. 150, y = 186 .. 199.
  const std::string readout = "X = 150 | Y = 199 | B =  0";
  // The picture is taken from the screen and not from the file: apart from the readout all is
  // black, so rows 0..5 stay clear.
  Art expected = blank_art();
  for (int y = 192; y < 200; ++y) {
    for (int x = 79; x <= 150; ++x) {
      // x / 8 selects the character and x % 8 the column inside it. The region starts at x = 79,
      // the last column of character 9, so the first letter is cut.
      const auto ch = static_cast<unsigned char>(readout[static_cast<std::size_t>(x / 8)]);
      if (pc::kFont8x8[ch][y - 192] & (0x80 >> (x % 8))) {
        // Back from screen to picture coordinates: screen row 192 is picture row 6.
        expected[static_cast<std::size_t>(y - 186)][static_cast<std::size_t>(x - 79)] = '#';
      }
    }
  }
  EXPECT_EQ(picture_art(), expected);
}

TEST_F(BmpTest, PaddingBitsAreDrawnAndTheScreenBeyondTheBitmapIsClear) {
  BmpRecipe desc;  // 10 wide: 4 bytes per row, 22 bits of padding
  desc.width = 10;
  desc.height = 2;
  // A row takes (10 + 31) / 32 * 4 = 4 bytes, so it holds bits 0..31. Bits 16 and 31 lie in the
  // padding, the latter at its very end.
  desc.bit = [](int x, int y) { return y == 0 ? (x < 10 || x == 16 || x == 31) : x == 9; };
  write_file("PAD.BMP", make_bmp(desc));
  script_pick(142, 13);
  import_bmp("PAD.BMP");
  Art expected = blank_art();
  // Ten bitmap pixels, then the padding with column 16 set, then 40 clear columns past the stored
  // row. Column 31 is added on the next line.
  expected[0] = std::string(10, '#') + "......#..............." + std::string(72 - 32, '.');
  expected[0][31] = '#';
  expected[1][9] = '#';
  EXPECT_EQ(picture_art(), expected);
}

TEST_F(BmpTest, FirstStoredRowIsTheBottomRow) {
  // 72x14: three 4-byte groups per row; the last 12 of the 168 bytes are the
  // top row.
  Bytes file = make_bmp({});
  // Row bytes start at 62, and the 14th stored row at 62 + 13 * 12 = 62 + 156. Nine bytes of 0xFF
  // are its 72 pixels; the other three bytes are padding and stay 0.
  for (int i = 0; i < 9; ++i) file[62 + 156 + static_cast<std::size_t>(i)] = 0xFF;
  // The very first row byte: its highest bit is the leftmost pixel of the bottom row.
  file[62] = 0x80;
  write_file("ROWS.BMP", file);
  script_pick(142, 13);
  import_bmp("ROWS.BMP");
  Art expected = blank_art();
  expected[0] = std::string(72, '#');
  expected[13][0] = '#';
  EXPECT_EQ(picture_art(), expected);
}

TEST_F(BmpTest, FrameFollowsTheMouseAndOnlyAnExactReleasePicks) {
  copy_fixture("pillow_72x14.bmp", "PICK.BMP");
  set_picture_art(blank_art());
  std::string readout;
  // Set to 0 so that a probe which does not run fails the checks for 15.
  std::uint8_t frame_after_move = 0, old_frame = 0, frame_after_slip = 0;
  // Press at x = 200, release at x = 201. Both are screen column 100, so the frame does not move,
  // yet the picker compares mouse units and takes this for a slip. ESC then ends it without a
  // pick.
  script({{200, 100},
          {200, 100, 1,
           0,
           [&] {
             readout = screen_text(1, 25, 26);
             // The bitmap is only 72x14, so this point lies on the black around it and the toggled
             // frame shows as 15.
             frame_after_move = screen_at(100, 95);  // right edge of the region x 29..100, y 87..100
             old_frame = screen_at(71, 5);           // the first frame's right edge, now erased
           }},
          {201, 100, 1},
          {201, 100, 0},  // released one unit away from the press: no pick
          {201, 100, 0, 0x1E41, [&] { frame_after_slip = screen_at(100, 95); }},  // 'A' is ignored
          {201, 100, 0, kEsc}});
  import_bmp("PICK.BMP");
  EXPECT_EQ(readout, "X = 100 | Y = 100 | B =  0");
  EXPECT_EQ(frame_after_move, 15);
  EXPECT_EQ(old_frame, 0);
  EXPECT_EQ(frame_after_slip, 15) << "the frame stays";
  EXPECT_EQ(picture_art(), blank_art()) << "ESC leaves the picture";
  // Both the ignored letter and ESC were taken from the queue by the picker.
  EXPECT_TRUE(machine_.keyboard.empty());
  EXPECT_EQ(screen_at(0, 0), 2) << "the editor grid is drawn again";
}

TEST_F(BmpTest, ToggleFrameOutlinesTheRegionAndUndoesItself) {
  struct Case {
    int mouse_x, mouse_y, left, top;
  };
  // An exact fit, a region pushed in at the top left, one at the bottom right corner of the screen
  // and one in the middle: (300, 120) gives 150 - 71 = 79 and 120 - 13 = 107.
  const Case cases[] = {{142, 13, 0, 0}, {0, 0, 0, 0}, {639, 199, 248, 186}, {300, 120, 79, 107}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mouse_x) + "," + std::to_string(c.mouse_y));
    // Each case starts on a black screen, so every pixel that is not 0 was set by the toggle.
    pc::bios_set_mode(0x13);
    toggle_pick_frame(static_cast<std::int16_t>(c.mouse_x), static_cast<std::int16_t>(c.mouse_y));
    int changed = 0, misplaced = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        if (screen_at(x, y) == 0) continue;
        ++changed;
        const bool on_edge = x >= c.left && x <= c.left + 71 && y >= c.top && y <= c.top + 13 &&
                             (x == c.left || x == c.left + 71 || y == c.top || y == c.top + 13);
        if (!on_edge || screen_at(x, y) != 15) ++misplaced;
      }
    }
    // 72 pixels each for the top and bottom edge and 12 for each side between them make 168;
    // without the corners 164 are left.
    EXPECT_EQ(changed, 2 * 72 + 2 * 12 - 4) << "the outline without its four corners";
    EXPECT_EQ(misplaced, 0);
    toggle_pick_frame(static_cast<std::int16_t>(c.mouse_x), static_cast<std::int16_t>(c.mouse_y));
    int left_over = 0;
    // Over all 320 * 200 pixels the second toggle must have undone the first.
    for (int i = 0; i < 64000; ++i) left_over += machine_.vga.linear()[i] != 0;
    EXPECT_EQ(left_over, 0);
  }
}

// The same set-up for preview_bmp_info, which only writes text, so no mouse script is needed.
class BmpPreviewTest : public BmpTest {
 protected:
  // The six lines of the page, each read just as wide as its text. Row 14, the compression line,
  // is read separately.
  std::array<std::string, 6> rows() {
    return {screen_text(1, 4, 20), screen_text(1, 6, 20), screen_text(1, 8, 19),
            screen_text(1, 10, 19), screen_text(1, 12, 13), screen_text(1, 20, 18)};
  }
};

TEST_F(BmpPreviewTest, RowsAndVerdicts) {
  // The check mark of the PC character set, put in front of a line whose test is passed. A line
  // that fails starts with a blank or with other text.
  const std::string check(1, '\xFB');
  // Padded to 20 cells because rows() reads that many here: 1 + 13 + 6.
  const std::string ok4 = check + "BMP file     " + std::string(6, ' ');
  const std::string ok6 = check + "Windows .BMP file  ";
  const std::string ok12 = check + "2 Colors    ";
  const std::string can = " Can be import    ";
  // As long as the other verdict, so either one covers the other when drawn over it.
  const std::string cannot = " Can not be import";
  struct Case {
    const char* what;
    BmpRecipe desc;
    std::array<std::string, 6> want;
    std::string row14;
  };
  BmpRecipe plain;
  BmpRecipe wide;
  wide.width = 321;
  wide.height = 10;
  BmpRecipe tall;
  tall.width = 10;
  tall.height = 201;
  BmpRecipe full;
  full.width = 320;
  full.height = 200;
  BmpRecipe sixteen;
  sixteen.bits = 4;
  BmpRecipe byte;
  byte.bits = 8;
  BmpRecipe truecolour;
  truecolour.bits = 24;
  BmpRecipe rle;
  rle.compression = 2;
  BmpRecipe not_bm;
  not_bm.signature[1] = 'A';
  BmpRecipe os2;
  // Only the header line and the verdict change. The size, colour and compression are still read
  // from the same places and keep their check marks.
  os2.info_size = 12;
  BmpRecipe planes;  // no line for the planes, but the import refuses them
  planes.planes = 3;
  BmpRecipe top_down;
  // The negative height is shown with its sign and gets no check mark, and the verdict follows.
  top_down.height = -14;
  const std::string ok14 = check + "No compressed";
  const Case cases[] = {
      {"72x14", plain, {ok4, ok6, check + "Image size X =  72", check + "Image size Y =  14", ok12, can}, ok14},
      {"320x200", full, {ok4, ok6, check + "Image size X = 320", check + "Image size Y = 200", ok12, can}, ok14},
      {"321x10", wide, {ok4, ok6, " Image size X = 321", check + "Image size Y =  10", ok12, cannot}, ok14},
      {"10x201", tall, {ok4, ok6, check + "Image size X =  10", " Image size Y = 201", ok12, cannot}, ok14},
      {"16 colours", sixteen, {ok4, ok6, check + "Image size X =  72", check + "Image size Y =  14",
                               " 16 Colors   ", cannot}, ok14},
      {"256 colours", byte, {ok4, ok6, check + "Image size X =  72", check + "Image size Y =  14",
                             " 256 Colors  ", cannot}, ok14},
      {"full colours", truecolour, {ok4, ok6, check + "Image size X =  72", check + "Image size Y =  14",
                                    " Full Colors ", cannot}, ok14},
      {"compressed", rle, {ok4, ok6, check + "Image size X =  72", check + "Image size Y =  14", ok12, cannot},
       " Compressed   "},
      {"not BM", not_bm, {" Not .BMP file" + std::string(6, ' '), ok6, check + "Image size X =  72",
                          check + "Image size Y =  14", ok12, cannot}, ok14},
      {"not Windows", os2, {ok4, "No Windows .BMP file", check + "Image size X =  72",
                            check + "Image size Y =  14", ok12, cannot}, ok14},
      {"three planes", planes, {ok4, ok6, check + "Image size X =  72", check + "Image size Y =  14", ok12, cannot},
       ok14},
      {"top-down", top_down, {ok4, ok6, check + "Image size X =  72", " Image size Y = -14", ok12, cannot}, ok14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the page of the case before, since a line that is not written would otherwise keep
    // its old text.
    pc::bios_set_mode(0x13);
    write_file("INFO.BMP", make_bmp(c.desc));
    preview_bmp_info("INFO.BMP");
    EXPECT_EQ(rows(), c.want);
    EXPECT_EQ(screen_text(1, 14, 14), c.row14);
  }
}

TEST_F(BmpPreviewTest, UnknownBitCountLeavesRow12AndCountsAgainstTheVerdictShortFilesReadAsZeros) {
  write_file("ONE.BMP", make_bmp({}));
  preview_bmp_info("ONE.BMP");
  BmpRecipe two;
  // Two bits per pixel has no text of its own on row 12. The screen is deliberately not cleared
  // between the two previews, so that the untouched line can be seen.
  two.bits = 2;
  write_file("TWO.BMP", make_bmp(two));
  preview_bmp_info("TWO.BMP");
  EXPECT_EQ(screen_text(1, 12, 13), std::string(1, '\xFB') + "2 Colors    ") << "the line of the file before";
  EXPECT_EQ(screen_text(1, 20, 18), " Can not be import") << "the import takes one bit per pixel only";

  pc::bios_set_mode(0x13);
  // Just the signature: it passes, and every field behind it counts as 0. Header size 0 is not
  // Windows, width 0 passes the limit of 320, and compression 0 reads as not compressed.
  write_file("SHORT.BMP", text_bytes("BM"));
  preview_bmp_info("SHORT.BMP");
  const std::string check(1, '\xFB');
  EXPECT_EQ(screen_text(1, 4, 14), check + "BMP file     ");
  EXPECT_EQ(screen_text(1, 6, 20), "No Windows .BMP file");
  EXPECT_EQ(screen_text(1, 8, 19), check + "Image size X =   0");
  EXPECT_EQ(screen_text(1, 12, 13), std::string(13, ' ')) << "bit count 0: no line";
  EXPECT_EQ(screen_text(1, 14, 14), check + "No compressed");
  EXPECT_EQ(screen_text(1, 20, 18), " Can not be import");
}

TEST_F(BmpPreviewTest, TheVerdictIsTheImportsOwn) {
  struct Case {
    const char* what;
    BmpRecipe desc;
    std::size_t keep = 0;  // cut the file to this many bytes (0: whole)
    bool importable;
  };
  BmpRecipe plain;
  BmpRecipe full;
  full.width = 320;
  full.height = 200;
  BmpRecipe far_rows;
  far_rows.data_offset = 9900;  // 168 bytes of rows from 9900 do not fit in 10000
  BmpRecipe last_fit;
  last_fit.data_offset = 10000 - 168;  // the rows end exactly at the buffer's end
  BmpRecipe planes;
  planes.planes = 2;
  BmpRecipe two_bits;
  two_bits.bits = 2;
  BmpRecipe top_down;
  top_down.height = -14;
  BmpRecipe wide;
  wide.width = 321;
  // The cases with keep surround the exact length of the plain bitmap: 229 bytes lack one row
  // byte, 62 have no rows at all, and 230 is the whole file. The two with a data offset do the
  // same for the end of the 10000-byte buffer.
  const Case cases[] = {
      {"72x14", plain, 0, true},
      {"320x200", full, 0, true},
      {"one row byte short", plain, 62 + 167, false},
      {"header only", plain, 62, false},
      {"rows end at the file's end", plain, 62 + 168, true},
      {"rows beyond the import buffer", far_rows, 0, false},
      {"rows end at the import buffer's end", last_fit, 0, true},
      {"two planes", planes, 0, false},
      {"two bits per pixel", two_bits, 0, false},
      {"top-down", top_down, 0, false},
      {"321 wide", wide, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = make_bmp(c.desc);
    // 0 leaves the file whole, so it can not be used to ask for an empty file.
    if (c.keep) file.resize(c.keep);
    write_file("AGREE.BMP", file);
    pc::bios_set_mode(0x13);
    preview_bmp_info("AGREE.BMP");
    const std::string verdict = screen_text(1, 20, 18);
    EXPECT_EQ(verdict, c.importable ? " Can be import    " : " Can not be import");
    // The import: refused with a message, or the picker (left with ESC).
    press_key(0x011B);
    // The queued ESC tells the two outcomes apart: the picker takes it, while a refusal returns
    // without reading the keyboard and leaves it there.
    import_bmp("AGREE.BMP");
    const bool picked = machine_.keyboard.empty();
    // After a refusal the ESC is still queued and would stay there for the cases that follow.
    machine_.keyboard.clear();
    EXPECT_EQ(picked, c.importable) << status_line();
    // Leaving the picker with ESC gives a blank line, and a refusal leaves its message. This must
    // agree with the verdict as well.
    EXPECT_EQ(status_line() == std::string(38, ' '), c.importable) << status_line();
  }
}

TEST_F(BmpPreviewTest, MissingOrReadOnlyFileIsNotFound) {
  write_file("LOCKED.BMP", make_bmp({}));
  make_read_only("LOCKED.BMP");
  for (const char* name : {"NONE.BMP", "LOCKED.BMP"}) {
    SCOPED_TRACE(name);
    // Starts each name on a black screen, so the check of row 20 shows that no verdict was drawn
    // this time.
    pc::bios_set_mode(0x13);
    const int bells = machine_.bell_count;
    preview_bmp_info(name);
    const std::string message = std::string(" ") + name + " File not found!";
    // The preview reports on row 25, the import on row 24.
    EXPECT_EQ(screen_text(1, 25, static_cast<int>(message.size())), message);
    EXPECT_EQ(machine_.bell_count, bells + 1);
    EXPECT_EQ(screen_text(1, 20, 18), std::string(18, ' '));
  }
}

}  // namespace
}  // namespace files_test
