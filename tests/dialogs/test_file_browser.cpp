// The file browser: its screen, the list and its steps, the six buttons,
// the preview of each kind of file, Enter and ESC, and a list that the far
// heap cannot hold.
#include <cstdio>
#include <string>
#include <vector>

#include "dialogs/file_browser.h"
#include "dialogs_support.h"
#include "files/bmp_builder.h"

namespace dialogs_test {
namespace {

// Two digits with a leading zero keep the name order equal to the number order up to 99, and let a
// test read the number back with substr(1, 2).
std::string numbered(int i, const char* extension) {
  char name[16];
  std::snprintf(name, sizeof name, "F%02d.%s", i, extension);
  return name;
}

// Builds a bank of 18 slots of 126 bytes: 14 rows of 9 bytes, with the leftmost pixel in the
// highest bit. Pixel (10, 2) is in byte 2 * 9 + 1 = 19 under mask 0x20. Slot s holds test_art(seed
// * 18 + s), so bank 1 uses seeds 18 to 35 and bank 2 uses 36 to 53, and a slot of the wrong bank
// is noticed.
std::string bank_of(int seed) {
  std::string bank;
  for (int s = 0; s < 18; ++s) {
    const Art art = test_art(seed * 18 + s);
    std::string rows(126, '\0');
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 72; ++x)
        if (art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#')
          rows[static_cast<std::size_t>(y * 9 + x / 8)] =
              static_cast<char>(rows[static_cast<std::size_t>(y * 9 + x / 8)] | (0x80 >> (x % 8)));
    bank += rows;
  }
  return bank;
}

std::string bytes_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Runs the browser on files made for a test. The browser polls until something closes it, so a
// test puts its clicks, keys and screen captures on the timeline first, then calls browse, and
// checks the captured values after it returns.
class FileBrowserTest : public DialogsTest {
 protected:
  // Exactly n files F01.NGG .. Fnn.NGG, file i holding test_art(i).
  void ngg_files(int n) {
    // Tests that loop over cases reuse one directory, so files of a longer earlier list have to go
    // before a shorter one is written.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      if (entry.path().extension() == ".NGG") std::filesystem::remove(entry.path());
    for (int i = 1; i <= n; ++i) write(numbered(i, "NGG"), ngg_file(test_art(i)));
  }
  // Runs the browser for `type` with the timeline as prepared.
  int browse(std::int16_t type) {
    app.import_type = type;
    // The filler overwrites the name chosen in an earlier run, so an old result cannot pass for a
    // new one.
    name.fill('#');
    return file_browser(name.data());
  }
  // Read this after browse has returned 1. The filler leaves no terminator in the 13 bytes, so the
  // end of the string comes from the name the browser stores, at most 12 characters of an 8.3
  // name.
  std::string chosen() const { return std::string(name.data()); }

  std::array<char, 13> name{};
};

TEST_F(FileBrowserTest, DrawsButtonsWindowHintNoteListBarAndPreview) {
  ngg_files(3);
  Screen shown;
  std::vector<std::string> texts;
  // A value the pointer would not have, so a capture that did not run is noticed.
  int visibility = -99;
  // The capture has to happen while the browser is open, because its screen and list are those of
  // the running loop. The ESC queued behind it then ends the loop.
  input.then([&] {
    shown = screen_of(machine);
    visibility = machine.mouse.visibility;
    for (auto [column, row, length] : std::vector<std::array<int, 3>>{
             {26, 2, 1}, {28, 2, 1}, {32, 2, 2}, {35, 2, 1}, {37, 2, 1}, {39, 2, 1},  // button labels
             {1, 25, 17},                                                        // key hint
             {2, 16, 16}, {2, 17, 18}, {1, 19, 19}, {1, 20, 19}, {1, 21, 19},    // download note
             {2, 2, 15},                                                         // current name
             {25, 4, 15}, {25, 5, 15}, {25, 6, 15}, {25, 7, 15}}) {              // the list
      texts.push_back(text(column, row, static_cast<std::size_t>(length)));
    }
  });
  input.key(ESC);
  EXPECT_EQ(browse(2), 0);
  ASSERT_FALSE(shown.empty());

  // The labels are code page 437 characters: 0x18 and 0x19 are arrows for the page buttons, 0x1E
  // and 0x1F are triangles for the single steps. Column 26 covers pixels 200 to 207 and so lies
  // inside the first button's box, 195 to 211.
  const std::vector<std::string> expected = {
      "\x18", "\x19", "OK", "\x1E", "\x1F", "X",
      " \x18, \x19, Enter, ESC",
      "You can make    ", " *.NGG files with ", "gammu copybitmap   ", "and put them in the", "data directory.    ",
      "F01.NGG        ",
      // The highlighted row reads as dark grey on white: its blanks are solid.
      "F01.NGG\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB", "F02.NGG        ", "F03.NGG        ", "               "};
  EXPECT_EQ(texts, expected);
  for (const Box& b : std::vector<Box>{{195, 5, 211, 17}, {211, 5, 227, 17}, {243, 5, 267, 17},
                                       {267, 5, 283, 17}, {283, 5, 299, 17}, {299, 5, 315, 17}})
    EXPECT_TRUE(outline_is(shown, b, 8)) << b.x1;
  EXPECT_TRUE(outline_is(shown, {163, 20, 315, 195}, 15));
  EXPECT_TRUE(outline_is(shown, {164, 21, 314, 194}, 8));
  // The bar behind row 0: black became white, the grey name dark grey.
  for (int y = 24; y < 32; ++y) {
    // The bar is 144 pixels wide, text columns 22 to 39, so it starts three columns before the
    // names. The pixels next to it at 167 and 312 must stay black.
    for (int x = 168; x <= 311; ++x) {
      const int p = pixel(shown, x, y);
      ASSERT_TRUE(p == 15 || p == 8) << x << ", " << y << ": " << p;
    }
    EXPECT_EQ(pixel(shown, 167, y), 0);
    EXPECT_EQ(pixel(shown, 312, y), 0);
  }
  EXPECT_EQ(pixel(shown, 170, 32), 0);
  // The first file's picture at (8, 20), with the pointer shown meanwhile.
  EXPECT_EQ(screen_art(shown, 8, 20, 12, 10), test_art(1));
  EXPECT_EQ(visibility, 0);
  EXPECT_STREQ(file_pattern, "*.NGG");
}

// The preview and notes of each kind, for the first file listed.
TEST_F(FileBrowserTest, PreviewsEachKindOfFile) {
  write("A.NOL", nol_file(test_art(7), 262, 7));
  write("A.BMP", bytes_of(files_test::make_bmp({})));
  write("A.14", bank_of(1));
  const Picture before = app.picture;

  struct Look {
    std::string note, code, bmp_verdict;
    std::vector<std::string> letters;
    Screen screen;
  } look;
  // One capture serves the three kinds: it reads the places used by each of them, and a run then
  // checks those that its own kind fills.
  auto capture = [&] {
    look.screen = screen_of(machine);
    look.note = text(2, 17, 18);
    look.code = text(12, 4, 8);
    look.bmp_verdict = text(1, 20, 18);
    look.letters.clear();
    // The letters stand in two columns of nine. Slot 17 gives column 11, row 20, just left of its
    // picture at (88, 148).
    for (int s = 0; s < 18; ++s) look.letters.push_back(text(10 * (s % 2) + 1, 2 * (s / 2) + 4, 1));
  };

  input.then(capture).key(ESC);
  browse(4);
  EXPECT_EQ(look.note, " *.NOL files with ");
  // The network code 7 is shown with two digits, so it appears as 07.
  EXPECT_EQ(look.code, "262 - 07");
  EXPECT_EQ(screen_art(look.screen, 8, 20, 12, 10), test_art(7));
  EXPECT_EQ(app.mcc, 262) << "ESC keeps the code of the file previewed last";
  EXPECT_EQ(app.mnc, 7);
  EXPECT_EQ(app.picture, before);
  settle();

  input.then(capture).key(ESC);
  browse(3);
  EXPECT_EQ(look.note, std::string(18, ' '));
  EXPECT_EQ(look.bmp_verdict, " Can be import    ");
  settle();

  input.then(capture).key(ESC);
  browse(1);
  std::vector<std::string> letters;
  for (int s = 0; s < 18; ++s) letters.push_back(std::string(1, static_cast<char>('A' + s)));
  EXPECT_EQ(look.letters, letters);
  for (int s = 0; s < 18; ++s) {
    EXPECT_EQ(screen_art(look.screen, 80 * (s % 2) + 8, 16 * (s / 2) + 20, 12, 10), test_art(18 + s)) << s;
  }
  EXPECT_EQ(app.picture, before);
}

// Keys are sent in the order given, each repeated its number of times from a freshly opened list,
// and the state is compared after the last one.
struct ScrollCase {
  const char* name;
  int files;
  std::vector<std::pair<std::uint16_t, int>> keys;  // key, times
  ListState state;
};

// The window has rows 0 to 20. Down moves the bar until row 20 and scrolls from there on: in 30
// files, 25 presses are 20 moves and 5 scrolls, so the bar is on F26 with F06 on top. Up works the
// same way from row 0: 21 presses from that state are 20 moves to F06 and one scroll to F05.
const std::vector<ScrollCase> kScrollCases = {
    {"21 files never scroll", 21, {{DOWN, 25}}, {20, "F21.NGG", "F01.NGG"}},
    {"22 files: Down on row 19 does not scroll yet", 22, {{DOWN, 20}}, {20, "F21.NGG", "F01.NGG"}},
    {"22 files scroll on row 20", 22, {{DOWN, 21}}, {20, "F22.NGG", "F02.NGG"}},
    {"22 files: Down at the end does nothing", 22, {{DOWN, 30}}, {20, "F22.NGG", "F02.NGG"}},
    {"Up at the head does nothing", 3, {{UP, 2}}, {0, "F01.NGG", "F01.NGG"}},
    {"Up on row 0 scrolls back", 30, {{DOWN, 25}, {UP, 21}}, {0, "F05.NGG", "F05.NGG"}},
    {"PgDn in a list of 10 stops at its end", 10, {{PGDN, 1}}, {9, "F10.NGG", "F01.NGG"}},
    {"PgDn twice in 30", 30, {{PGDN, 2}}, {20, "F30.NGG", "F10.NGG"}},
    {"current 3 below top, top 5 below head", 30, {{DOWN, 25}, {UP, 17}}, {3, "F09.NGG", "F06.NGG"}},
    {"PgUp from there goes to the head", 30, {{DOWN, 25}, {UP, 17}, {PGUP, 1}}, {0, "F01.NGG", "F01.NGG"}},
};

TEST_F(FileBrowserTest, StepsAndPagesMoveTheBarAndScrollTheWindow) {
  for (const ScrollCase& c : kScrollCases) {
    SCOPED_TRACE(c.name);
    ngg_files(c.files);
    for (const auto& [key, times] : c.keys) input.keys(key, times);
    ListState state;
    std::vector<int> bar;            // the bar's colour in column 22 of each window row
    std::vector<std::string> window;  // the window's rows
    Art preview;
    input.then([&] {
      state = list_state();
      const Screen s = screen_of(machine);
      for (int r = 0; r < WINDOW_ROWS; ++r) {
        // Column 22 is part of the bar but lies left of the names, so no letter disturbs the
        // sample. Window row r starts at y = 8 * (r + 3), which is 24 for row 0.
        bar.push_back(pixel(s, 170, 8 * (r + 3) + 1));
        window.push_back(text(25, 4 + r, 7));
      }
      preview = screen_art(s, 8, 20, 12, 10);
    });
    input.key(ESC);
    EXPECT_EQ(browse(2), 0);
    settle();

    EXPECT_EQ(state, c.state);
    ASSERT_EQ(bar.size(), static_cast<std::size_t>(WINDOW_ROWS));
    // The whole window follows from the top entry: row r must show file top + r, or blanks once
    // that passes the last file. With F10 on top of 30 files, row 20 shows F30.
    const int top = std::stoi(c.state.top.substr(1, 2));
    for (int r = 0; r < WINDOW_ROWS; ++r) {
      EXPECT_EQ(bar[static_cast<std::size_t>(r)], r == c.state.row ? 15 : 0) << "row " << r;
      const std::string expected = top + r <= c.files ? numbered(top + r, "NGG") : "       ";
      EXPECT_EQ(window[static_cast<std::size_t>(r)], expected) << "row " << r;
    }
    // The preview must belong to the highlighted file even after a run of quick steps.
    EXPECT_EQ(preview, test_art(std::stoi(c.state.current.substr(1, 2))));
  }
}

TEST_F(FileBrowserTest, ListRowsAreFifteenColumnsWideAndRowsBelowTheListAreLeftAlone) {
  app.import_type = 2;
  pc::bios_set_mode(0x13);
  for (int row = 4; row <= 6; ++row) {
    pc::gotoxy(25, row);
    pc::console_write("XXXXXXXXXXXXXXXX");  // columns 25..40
  }
  // These entries are linked by hand, without a directory search or the heap. A 12 character name
  // is the longest 8.3 form, and padding it to 15 columns leaves the X in column 40 alone.
  DirEntry twelve{"ABCDEFGH.NGG", nullptr, nullptr};
  DirEntry one{"A", nullptr, nullptr};
  dir_list_append(&twelve);
  dir_list_append(&one);
  app.dir_list.top = app.dir_list.current = app.dir_list.head;
  browser_draw_list();
  EXPECT_EQ(text(25, 4, 16), "ABCDEFGH.NGG   X");
  EXPECT_EQ(text(25, 5, 16), "A              X");
  EXPECT_EQ(text(25, 6, 16), "XXXXXXXXXXXXXXXX");
  // The list still points to the two local entries, which end with this test, so it is emptied
  // before they go.
  app.dir_list = DirList{};
}

struct ButtonCase {
  int x, y;
  enum Effect { None, PgUp, PgDn, Up, Down, Ok, Close } effect;
  Box outline;  // the outline that flashes
};

// Each click starts from the same state, row 20 on F26, where all four movement buttons have a
// visible effect. A page is 21 entries: PgUp goes from F26 to F05, and PgDn would pass the end and
// stops at F30.
TEST_F(FileBrowserTest, TopButtonsByTheirEdgesActAsTheirKeysAndFlash) {
  const Box pgup{195, 5, 211, 17}, pgdn{211, 5, 227, 17}, ok{243, 5, 267, 17}, up{267, 5, 283, 17},
      down{283, 5, 299, 17}, close{299, 5, 315, 17};
  // A button takes in its right edge but not its left one, so neighbours do not overlap: 211 is
  // still PgUp and 212 is PgDn, while 195 hits nothing. The top and bottom edges, 5 and 17, both
  // belong to the button.
  const std::vector<ButtonCase> cases = {
      {195, 10, ButtonCase::None, {}},  {196, 10, ButtonCase::PgUp, pgup}, {211, 10, ButtonCase::PgUp, pgup},
      {212, 10, ButtonCase::PgDn, pgdn}, {227, 10, ButtonCase::PgDn, pgdn}, {228, 10, ButtonCase::None, {}},
      {243, 10, ButtonCase::None, {}},  {244, 10, ButtonCase::Ok, ok},     {267, 10, ButtonCase::Ok, ok},
      {268, 10, ButtonCase::Up, up},     {283, 10, ButtonCase::Up, up},     {284, 10, ButtonCase::Down, down},
      {299, 10, ButtonCase::Down, down}, {300, 10, ButtonCase::Close, close}, {315, 10, ButtonCase::Close, close},
      {250, 4, ButtonCase::None, {}},   {250, 5, ButtonCase::Ok, ok},      {250, 17, ButtonCase::Ok, ok},
      {250, 18, ButtonCase::None, {}},
  };
  ngg_files(30);
  const ListState start{20, "F26.NGG", "F06.NGG"};
  for (const ButtonCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "click at " << c.x << ", " << c.y);
    // Mouse x runs at twice the screen's pixel x in this mode, while y is the same.
    input.keys(DOWN, 25).click(2 * c.x, c.y);
    std::vector<int> flash;
    // The sample point is in the middle of the outline's top edge, x = 203 for PgUp. For a click
    // that hits nothing the box is empty and the samples are not looked at.
    const int fx = (c.outline.x1 + c.outline.x2) / 2;
    // Both samples count from the button's release: 20 ms falls inside the 100 ms flash and 200 ms
    // after it. They do not advance the timeline, so the wait below makes room for them.
    input.after(20 * pc::kMillisecond, [&] { flash.push_back(pixel(screen_of(machine), fx, 5)); });
    input.after(200 * pc::kMillisecond, [&] { flash.push_back(pixel(screen_of(machine), fx, 5)); });
    ListState after;
    input.wait(200 * pc::kMillisecond).then([&] { after = list_state(); }).key(ESC);
    const int result = browse(2);
    // OK and Close end the browser before the later events are due. Settling runs those events
    // here, while flash and after, which they hold by reference, still exist, and removes the
    // unused ESC before the next case.
    settle();

    switch (c.effect) {
      case ButtonCase::None: EXPECT_EQ(after, start); break;
      case ButtonCase::PgUp: EXPECT_EQ(after, (ListState{0, "F05.NGG", "F05.NGG"})); break;
      case ButtonCase::PgDn: EXPECT_EQ(after, (ListState{20, "F30.NGG", "F10.NGG"})); break;
      case ButtonCase::Up: EXPECT_EQ(after, (ListState{19, "F25.NGG", "F06.NGG"})); break;
      case ButtonCase::Down: EXPECT_EQ(after, (ListState{20, "F27.NGG", "F07.NGG"})); break;
      case ButtonCase::Ok:
      case ButtonCase::Close: break;
    }
    EXPECT_EQ(result, c.effect == ButtonCase::Ok ? 1 : 0);
    if (c.effect == ButtonCase::Ok) {
      EXPECT_EQ(chosen(), "F26.NGG");
    }
    if (c.effect != ButtonCase::None) {
      ASSERT_FALSE(flash.empty());
      EXPECT_EQ(flash[0], 15) << "flash";
      // A button that keeps the browser open turns dark grey again.
      if (c.effect != ButtonCase::Ok && c.effect != ButtonCase::Close) {
        EXPECT_EQ(flash.at(1), 8);
      }
    }
  }
}

TEST_F(FileBrowserTest, EscAfterBrowsingTextBitmapsRestoresThePictureAndEnterKeepsTheLastOne) {
  ngg_files(3);
  const Art original = test_art(40);
  for (std::uint16_t last : {ESC, ENTER}) {
    SCOPED_TRACE(last == ESC ? "ESC" : "Enter");
    set_picture(original);
    Art during;
    // Previewing a text bitmap loads it into the program's own picture, which is why ESC has
    // something to restore. The capture proves that the picture really had changed before the last
    // key.
    input.keys(DOWN, 2).then([&] { during = picture_art(); }).key(last);
    const int result = browse(2);
    settle();
    EXPECT_EQ(during, test_art(3));
    EXPECT_EQ(result, last == ENTER ? 1 : 0);
    EXPECT_EQ(picture_art(), last == ENTER ? test_art(3) : original);
    if (last == ENTER) {
      EXPECT_EQ(chosen(), "F03.NGG");
    }
  }
}

TEST_F(FileBrowserTest, EnterOnABankHandsOutItsNameAndLeavesThePicture) {
  write("A.14", bank_of(1));
  write("B.14", bank_of(2));
  const Art original = test_art(40);
  set_picture(original);
  Screen shown;
  // The list is in name order, so one Down goes from A.14 to B.14.
  input.key(DOWN).then([&] { shown = screen_of(machine); }).key(ENTER);
  EXPECT_EQ(browse(1), 1);
  EXPECT_EQ(chosen(), "B.14");
  EXPECT_EQ(picture_art(), original);
  // The preview showed the second bank's slots.
  EXPECT_EQ(screen_art(shown, 88, 148, 12, 10), test_art(2 * 18 + 17));
}

TEST_F(FileBrowserTest, BankPreviewOfAShortFileShowsClearSlotsAndAMissingFileIsReported) {
  // 388 bytes are three whole slots and the first 10 bytes of the fourth. What the file does not
  // supply must be shown as clear pixels and not as leftovers of another slot.
  std::string bank = bank_of(1).substr(0, 3 * 126 + 10);
  write("SHORT.14", bank);
  set_picture(test_art(40));
  pc::bios_set_mode(0x13);
  bank_preview("SHORT.14");
  const Screen s = screen();
  for (int slot = 0; slot < 18; ++slot) {
    Art expected = slot < 3 ? test_art(18 + slot) : Art(14, std::string(72, '.'));
    if (slot == 3) {
      // Its first 10 bytes: row 0 and the first byte of row 1.
      const Art full = test_art(18 + 3);
      expected[0] = full[0];
      expected[1].replace(0, 8, full[1].substr(0, 8));
    }
    EXPECT_EQ(screen_art(s, 80 * (slot % 2) + 8, 16 * (slot / 2) + 20, 12, 10), expected) << slot;
  }
  EXPECT_EQ(picture_art(), test_art(40));

  const int bells = machine.bell_count;
  // Setting the mode clears the letters of the first preview, so the blank at column 1, row 4,
  // where slot A has its letter, shows that nothing is drawn for a missing file.
  pc::bios_set_mode(0x13);
  bank_preview("NOPE.14");
  EXPECT_EQ(text(1, 25, 24), " NOPE.14 File not found!");
  EXPECT_EQ(machine.bell_count, bells + 1);
  EXPECT_EQ(picture_art(), test_art(40));
  EXPECT_EQ(text(1, 4, 1), " ");
}

TEST_F(FileBrowserTest, NoMatchingFileSaysSoAndAnyKeyReturnsNothing) {
  std::string not_found, press;
  // Taken before the browser runs, so that the equal value at the end shows that the search left
  // nothing allocated.
  const unsigned long heap = machine.heap.in_use;
  input.then([&] {
    not_found = text(22, 4, 15);
    press = text(1, 25, 19);
  });
  input.key(key_of('x'));
  const Picture before = app.picture;
  EXPECT_EQ(browse(2), 0);
  EXPECT_EQ(not_found, "File not found!");
  EXPECT_EQ(press, " Press any key ....");
  EXPECT_EQ(app.picture, before);
  EXPECT_TRUE(machine.keyboard.empty());
  EXPECT_EQ(machine.heap.in_use, heap);
}

TEST_F(FileBrowserTest, AListTheHeapCannotHoldIsCutShortSaysSoAndIsFreed) {
  ngg_files(30);
  const unsigned long heap = machine.heap.in_use;
  for (int room : {5, 0}) {
    SCOPED_TRACE(::testing::Message() << room << " entries fit");
    // The budget is a total, so what is already in use is added to the room for the entries. With
    // room for 5, the sixth of the 30 files no longer fits.
    machine.heap.budget = heap + static_cast<unsigned long>(room) * sizeof(DirEntry);
    std::vector<std::string> rows;
    ListState state;
    // With no entries the browser waits for a key of its own, so a Down would close it before the
    // capture. With 5 entries, 10 presses also show that the list ends at the fifth.
    input.keys(DOWN, room == 0 ? 0 : 10).then([&] {
      for (int row = 4; row <= 10; ++row) rows.push_back(text(room == 0 ? 22 : 25, row, 15));
      rows.push_back(text(1, 23, 20));
      rows.push_back(text(1, 24, 20));
      state = list_state();
    });
    input.key(ESC);
    EXPECT_EQ(browse(2), 0);
    settle();
    if (room == 5) {
      EXPECT_EQ(rows, (std::vector<std::string>{"F01.NGG        ", "F02.NGG        ", "F03.NGG        ",
                                                "F04.NGG        ", "F05.NGG\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB", std::string(15, ' '),
                                                std::string(15, ' '), "Not enough memory,  ",
                                                "list cut short.     "}));
      EXPECT_EQ(state, (ListState{4, "F05.NGG", "F01.NGG"}));
    } else {
      // Even with an empty list the memory message is given, so the user can tell it from a
      // directory without such files. Index 7 is screen row 23, after the seven list rows.
      EXPECT_EQ(rows.at(0), "File not found!");
      EXPECT_EQ(rows.at(7), "Not enough memory,  ");
    }
    EXPECT_EQ(machine.heap.in_use, heap);
    EXPECT_EQ(app.dir_list.head, nullptr);
  }
}

}  // namespace
}  // namespace dialogs_test
