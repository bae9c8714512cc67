// The modal dialogs: their drawing over the dimmed editor, the click rule,
// the buttons' areas and flashes, what each choice leaves in the program
// state, the screen copy of "Send as ?" and its failure.
#include <functional>
#include <set>
#include <utility>

#include "dialogs/dialogs.h"
#include "dialogs/file_browser.h"
#include "dialogs_support.h"

namespace dialogs_test {
namespace {

// A string expected at a 1-based character cell of 8x8 pixels: {12, 10} starts at x = 88, y = 72.
struct Text {
  int column, row;
  std::string text;
};

// One dialog as it should look while it waits. Clicks are in mouse units, whose x runs at twice
// the screen's: {340, 106} is the pixel (170, 106), inside the second button of "send as". Boxes
// are in screen pixels with both edges included.
struct Layout {
  const char* name;
  void (*run)();
  std::vector<std::pair<int, int>> clicks_before;  // to reach the dialog
  Box cleared;                                     // the panel's black area
  std::vector<Text> texts;
  std::vector<Box> buttons;
};
void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

const std::vector<Layout> kLayouts = {
    {"import type", import_type_dialog, {}, {80, 64, 255, 135},
     {{12, 10, "Import file type ?"}, {13, 12, "*.14"}, {19, 12, "*.NGG"}, {26, 12, "*.BMP"}, {19, 14, "*.NOL"}, {19, 16, "CANCEL"}},
     {{91, 84, 131, 98}, {139, 84, 187, 98}, {195, 84, 243, 98}, {139, 100, 187, 114}, {139, 116, 195, 130}}},
    {"send as", send_as_dialog, {}, {96, 64, 247, 143},
     {{18, 10, "Send as ?"}, {16, 12, "Group Graphic"}, {16, 14, "Operator logo"}, {19, 17, "CANCEL"}},
     {{115, 84, 227, 98}, {115, 100, 227, 114}, {139, 124, 195, 138}}},
    {"operator logo", send_as_dialog, {{340, 106}}, {80, 64, 263, 143},
     {{12, 10, "Send as Operator logo"},
      {16, 12, "Network Code ="},
      {18, 14, "466 - 99"},
      {13, 17, "SEND"},
      {19, 17, "CANCEL"},
      {27, 17, "SETUP"}},
     {{91, 124, 131, 138}, {139, 124, 195, 138}, {203, 124, 251, 138}}},
};

class DialogLayoutTest : public DialogsTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(DialogLayoutTest, DrawsPanelTextsAndButtonsOverTheDimmedEditorAndLeavesItAsItWas) {
  const Layout& layout = GetParam();
  const Screen editor = screen();
  Screen shown;
  std::vector<std::string> texts;
  int visibility = -99;
  // The dialog blocks until it is answered, so the whole input is queued before run(): the clicks
  // that lead there, the snapshot, then ESC to end it.
  for (const auto& [x, y] : layout.clicks_before) input.click(x, y);
  input.then([&] {
    shown = screen_of(machine);
    for (const Text& t : layout.texts) texts.push_back(text(t.column, t.row, t.text.size()));
    visibility = machine.mouse.visibility;
  });
  input.key(ESC);
  layout.run();
  // Still empty if the queued snapshot never ran, and then the pixel checks below would have
  // nothing to read.
  ASSERT_FALSE(shown.empty());

  const Box& c = layout.cleared;
  // The frame lies one pixel further right and down than the black area. For "import type" the
  // colour 15 outline spans x 80..256, the colour 7 one 81..255 and the colour 8 one 82..254.
  const Box outer{c.x1, c.y1, c.x2 + 1, c.y2 + 1};
  EXPECT_TRUE(outline_is(shown, outer, 15));
  EXPECT_TRUE(outline_is(shown, {c.x1 + 1, c.y1 + 1, c.x2, c.y2}, 7));
  EXPECT_TRUE(outline_is(shown, {c.x1 + 2, c.y1 + 2, c.x2 - 1, c.y2 - 1}, 8));
  for (const Box& b : layout.buttons) EXPECT_TRUE(outline_is(shown, b, 8)) << b.x1 << ", " << b.y1;

  // Outside the panel, the editor in a checkerboard: x + y even is black.
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (x >= outer.x1 && x <= outer.x2 && y >= outer.y1 && y <= outer.y2) continue;
      // (0, 0) must be black while (1, 0) keeps the editor's colour.
      const int expected = (x + y) % 2 == 0 ? 0 : pixel(editor, x, y);
      ASSERT_EQ(pixel(shown, x, y), expected) << x << ", " << y;
    }
  }
  // Inside the inner outline only the texts and the button outlines are lit.
  std::set<std::pair<int, int>> text_cells;
  // The loop indexes both lists with k, so a difference in length has to stop the test here.
  ASSERT_EQ(texts.size(), layout.texts.size());
  for (std::size_t k = 0; k < texts.size(); ++k) {
    const Text& t = layout.texts[k];
    EXPECT_EQ(texts[k], t.text);
    // Whole cells are exempted from the black check, blanks included; their content is already
    // compared as text.
    for (std::size_t i = 0; i < t.text.size(); ++i) text_cells.insert({t.column + static_cast<int>(i), t.row});
  }
  // Starts and ends just inside the colour 8 outline, for "import type" at rows 67..133.
  for (int y = c.y1 + 3; y <= c.y2 - 2; ++y) {
    for (int x = c.x1 + 3; x <= c.x2 - 2; ++x) {
      bool on_button = false;
      for (const Box& b : layout.buttons)
        on_button |= ((x == b.x1 || x == b.x2) && y >= b.y1 && y <= b.y2) ||
                     ((y == b.y1 || y == b.y2) && x >= b.x1 && x <= b.x2);
      if (on_button || text_cells.count({x / 8 + 1, y / 8 + 1}) != 0) continue;
      ASSERT_EQ(pixel(shown, x, y), 0) << x << ", " << y;
    }
  }
  // Waiting with the pointer shown; ESC brings the editor back.
  EXPECT_EQ(visibility, 0);
  EXPECT_EQ(machine.mouse.visibility, 0);
  EXPECT_EQ(screen(), editor);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& param_info) {
                           // A test name may hold only letters, digits and underscores, so "send
                           // as" becomes "send_as".
                           std::string name = param_info.param.name;
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name;
                         });

// Group Graphic at screen (115..227, 84..98): mouse x 230..455.
struct ClickCase {
  int press_x, press_y, release_x, release_y;
  bool counts;
};

TEST_F(DialogsTest, ClickCountsOnlyWhenReleasedLessThanFiveUnitsFromThePressAndInsideTheButton) {
  // The limit holds for each axis by itself: 4 units off counts and 5 does not, yet (336, 86)
  // counts although it is 4 off both ways. In the last two cases mouse x 226 is pixel 113, left of
  // the button, and 230 is pixel 115, its outline.
  const std::vector<ClickCase> cases = {
      {340, 90, 340, 90, true},  {340, 90, 344, 90, true},  {340, 90, 345, 90, false},
      {340, 90, 335, 90, false}, {340, 90, 340, 94, true},  {340, 90, 340, 95, false},
      {340, 90, 340, 85, false}, {340, 90, 336, 86, true},
      // Taken at the release: in from outside counts, out from inside does not.
      {226, 90, 230, 90, true},  {230, 90, 226, 90, false},
  };
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.press_x << "," << c.press_y << " -> " << c.release_x << ","
                                      << c.release_y);
    // Both values start as the opposite of what an accepted click leaves, so a refused click shows
    // as no change.
    app.send_as = SEND_AS_OPERATOR_LOGO;
    app.pending_action = ACTION_NONE;
    // ESC ends the dialog when the click is refused; without it the call would go on waiting.
    input.press_release(c.press_x, c.press_y, c.release_x, c.release_y).key(ESC);
    send_as_dialog();
    settle();
    EXPECT_EQ(app.send_as, c.counts ? SEND_AS_GROUP_GRAPHIC : SEND_AS_OPERATOR_LOGO);
    EXPECT_EQ(app.pending_action, c.counts ? ACTION_SEND : ACTION_NONE);
  }
}

TEST_F(DialogsTest, GroupGraphicFlashesItsOutlineThenAsksForSendingAndRestoresTheEditor) {
  const Screen editor = screen();
  std::vector<int> outline;
  input.click(340, 90);
  // Two looks at the button's top left corner during the flash. It is 15 then, against 8 while the
  // dialog waits.
  for (int ms : {20, 90}) {
    input.after(ms * pc::kMillisecond, [&] { outline.push_back(pixel(screen_of(machine), 115, 84)); });
  }
  send_as_dialog();
  EXPECT_EQ(outline, (std::vector<int>{15, 15}));
  EXPECT_EQ(app.send_as, SEND_AS_GROUP_GRAPHIC);
  EXPECT_EQ(app.pending_action, ACTION_SEND);
  EXPECT_EQ(screen(), editor);
}

TEST_F(DialogsTest, CancelLeavesNothingPendingAndSendAsAsItWas) {
  // Preset to ACTION_SEND, so that ACTION_NONE afterwards proves that CANCEL cleared it.
  app.pending_action = ACTION_SEND;
  app.send_as = SEND_AS_OPERATOR_LOGO;
  input.click(334, 130);
  send_as_dialog();
  EXPECT_EQ(app.pending_action, ACTION_NONE);
  EXPECT_EQ(app.send_as, SEND_AS_OPERATOR_LOGO);
}

TEST_F(DialogsTest, OperatorLogoThenEscRestoresTheEditorByteForByteAndFreesTheCopy) {
  app.pending_action = ACTION_SEND;
  // The full screen of mode 0x13, 320 x 200 at one byte a pixel.
  std::vector<std::uint8_t> before(64000);
  pc::video_copy_out(before.data(), before.size());
  const unsigned long heap = machine.heap.in_use;
  unsigned long heap_open = 0;
  // The heap is read while the operator logo dialog is open. It must then hold exactly one screen
  // copy, which is gone again after the return.
  input.click(340, 106).then([&] { heap_open = machine.heap.in_use; }).key(ESC);
  send_as_dialog();
  std::vector<std::uint8_t> after(64000);
  pc::video_copy_out(after.data(), after.size());
  EXPECT_EQ(after, before);
  EXPECT_EQ(app.send_as, SEND_AS_OPERATOR_LOGO);
  EXPECT_EQ(app.pending_action, ACTION_NONE);
  EXPECT_EQ(heap_open, heap + 64000);
  EXPECT_EQ(machine.heap.in_use, heap);
  EXPECT_EQ(machine.mouse.visibility, 0);
}

TEST_F(DialogsTest, OperatorLogoDialogIgnoresClicksBetweenAndBesideItsButtons) {
  // Between SEND and CANCEL, between CANCEL and SETUP, above and below the
  // band: none acts, so the SEND click afterwards still finds the dialog.
  input.click(340, 106);
  // Halved to pixels, x is 135 and 200 in the two gaps and 90 just left of SEND; y 123 and 139 are
  // one row off the band 124..138.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{270, 130}, {400, 130}, {222, 123}, {222, 139}, {180, 130}})
    input.click(x, y);
  input.click(222, 130);
  send_as_dialog();
  EXPECT_EQ(app.send_as, SEND_AS_OPERATOR_LOGO);
  EXPECT_EQ(app.pending_action, ACTION_SEND);
}

TEST_F(DialogsTest, OperatorLogoButtonsByTheirEdges) {
  struct Case {
    int mouse_x;
    std::uint16_t pending;
  };
  // SEND 91..131 (mouse 182..263), CANCEL 139..195 (278..391).
  for (const Case& c : std::vector<Case>{{182, ACTION_SEND}, {263, ACTION_SEND}, {278, ACTION_NONE}, {391, ACTION_NONE}}) {
    SCOPED_TRACE(c.mouse_x);
    // Starts from the other value, so each case has to change it to pass.
    app.pending_action = c.pending == ACTION_SEND ? ACTION_NONE : ACTION_SEND;
    input.click(340, 106).click(c.mouse_x, 124).key(ESC);
    send_as_dialog();
    settle();
    EXPECT_EQ(app.pending_action, c.pending);
  }
}

TEST_F(DialogsTest, SendAsWithoutHeapForTheScreenCopySaysSoAndChangesNothing) {
  app.send_as = SEND_AS_OPERATOR_LOGO;
  app.pending_action = ACTION_SEND;
  const Screen editor = screen();
  // One byte less than the 64000 that the screen copy takes.
  machine.heap.budget = machine.heap.in_use + 63999;
  // No input is queued, so the call has to return by itself.
  send_as_dialog();
  EXPECT_EQ(text(1, 24, 20), "Memory not enough ! ");
  EXPECT_EQ(app.send_as, SEND_AS_OPERATOR_LOGO);
  EXPECT_EQ(app.pending_action, ACTION_SEND);
  EXPECT_EQ(machine.mouse.visibility, 0);
  const Screen now = screen();
  for (int y = 0; y < 200; ++y) {
    // Rows 184..191, the 1-based text row 24 where the message was just read.
    if (y / 8 == 23) continue;  // the status line
    for (int x = 0; x < 320; ++x) ASSERT_EQ(pixel(now, x, y), pixel(editor, x, y)) << x << ", " << y;
  }
}

// The import dialog's buttons by their edges: what import_type becomes and
// which pattern the browser then searched for. After a choice the browser
// runs; ESC leaves it (or the "File not found!" page).
struct ImportCase {
  // The position is in mouse units; a type of 0 means that no file type was chosen.
  int mouse_x, mouse_y;
  std::int16_t type;
};

TEST_F(DialogsTest, ImportTypeButtonsIncludeTheirOutlines) {
  // The right edges show the halving: mouse x 375 is pixel 187 and hits *.NOL, 376 is pixel 188
  // and misses.
  const std::vector<ImportCase> cases = {
      {182, 84, 1}, {182, 98, 1}, {262, 90, 1}, {263, 90, 1},  // *.14 at x = 91 and 131
      {180, 90, 0}, {264, 90, 0}, {182, 83, 0}, {182, 99, 0},  // just outside it
      {278, 84, 2}, {375, 98, 2},                              // *.NGG 139..187
      {390, 90, 3}, {487, 98, 3},                              // *.BMP 195..243
      {278, 100, 4}, {375, 114, 4}, {376, 114, 0},             // *.NOL 139..187
      {278, 116, 0}, {391, 130, 0},                            // CANCEL
  };
  // Indexed by import_type; entry 0 only fills the place, as type 0 is compared with "none"
  // instead.
  const char* patterns[] = {"", "*.14", "*.NGG", "*.BMP", "*.NOL"};
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mouse_x << ", " << c.mouse_y);
    // A marker that is none of the patterns, so a search that never started can be told from one
    // that did.
    std::strcpy(file_pattern, "none");
    // After a miss ESC closes the import dialog itself; after a choice the keys go to the browser.
    input.click(c.mouse_x, c.mouse_y).key(ESC).key(ESC);
    import_type_dialog();
    settle();
    EXPECT_EQ(app.import_type, c.type);
    EXPECT_STREQ(file_pattern, c.type == 0 ? "none" : patterns[c.type]);
  }
}

TEST_F(DialogsTest, ImportCancelFlashesAndRedrawsTheEditor) {
  const Screen editor = screen();
  std::vector<int> outline;
  // Pixel (167, 122), inside CANCEL. No ESC follows, so the button alone must end the dialog.
  input.click(334, 122);
  for (int ms : {20, 90}) {
    input.after(ms * pc::kMillisecond, [&] { outline.push_back(pixel(screen_of(machine), 139, 116)); });
  }
  import_type_dialog();
  EXPECT_EQ(outline, (std::vector<int>{15, 15}));
  EXPECT_EQ(app.import_type, 0);
  EXPECT_EQ(screen(), editor);
  EXPECT_EQ(machine.mouse.visibility, 0);
}

}  // namespace
}  // namespace dialogs_test
