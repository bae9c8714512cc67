// The editor screen: its layout, the grid's highlight and painting, and the
// buttons' hit areas and feedback.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <vector>

#include "base/app_state.h"
#include "editor/editor_screen.h"
#include "editor/picture.h"
#include "editor/screen.h"
#include "shell/sandbox.h"

namespace {

using sandbox::px;

struct Frame {
  int x1, y1, x2, y2;
};

// Both ends of each range belong to the frame, so the four corners count as outline.
bool on_outline(const Frame& f, int x, int y) {
  const bool in_x = x >= f.x1 && x <= f.x2, in_y = y >= f.y1 && y <= f.y2;
  return (in_x && (y == f.y1 || y == f.y2)) || (in_y && (x == f.x1 || x == f.x2));
}

// Every pixel of the outline has `colour`.
void expect_outline(const pc::Machine& m, const Frame& f, int colour, const std::string& what) {
  for (int y = f.y1; y <= f.y2; ++y) {
    for (int x = f.x1; x <= f.x2; ++x) {
      if (on_outline(f, x, y)) {
        EXPECT_EQ(sandbox::px(m, x, y), colour) << what << " at " << x << ", " << y;
      }
    }
  }
}

// `column` and `row` count text cells of 8x8 pixels from 1. "C" in column 39, row 4 covers x
// 304..311, y 24..31, inside its frame of 299..315 by 21..33.
struct LabelledFrame {
  const char* name;
  Frame frame;
  int colour;
  int column, row;
  std::string label;
};

const std::vector<LabelledFrame> kFrames = {
    {"clear", {299, 21, 315, 33}, 8, 39, 4, "C"},
    {"invert", {299, 37, 315, 49}, 8, 39, 6, "I"},
    {"left", {283, 61, 299, 73}, 8, 37, 9, "\x11"},
    {"right", {299, 61, 315, 73}, 8, 39, 9, "\x10"},
    {"up", {283, 77, 299, 89}, 8, 37, 11, "\x1E"},
    {"down", {299, 77, 315, 89}, 8, 39, 11, "\x1F"},
    {"send", {275, 93, 315, 105}, 8, 36, 13, "SEND"},
    {"load", {275, 109, 315, 121}, 8, 36, 15, "LOAD"},
    {"save", {275, 125, 315, 137}, 8, 36, 17, "SAVE"},
    {"file", {275, 157, 315, 169}, 8, 36, 21, "FILE"},
    {"print", {188, 61, 267, 73}, 1, 25, 9, "Print OFF"},
};

// The standard fixes the output of mt19937 for a given seed, so a failing picture is the same on
// each run.
Picture random_picture(unsigned seed) {
  std::mt19937 gen(seed);
  Picture p{};
  for (auto& b : p) b = static_cast<std::uint8_t>(gen());
  return p;
}

class EditorScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_app_state();
    sandbox::editor_state(dir);
    // The pointer as the running program has it: shown.
    mouse_reset();
    // A reset leaves the driver's show counter at -1; one show raises it to 0, the level the tests
    // expect to find again after each drawing call.
    mouse_cursor(1);
  }
  // The colour a grid cell's interior shows, or -1 when it is not one colour.
  int cell_colour(int column, int row) const {
    // Cells repeat every 4 pixels, with a grid line at offset 0 and the interior at offsets 1 to
    // 3. Cell (10, 2) is therefore read at x 41..43, y 9..11.
    const int c = px(machine, 4 * column + 1, 4 * row + 1);
    for (int dy = 1; dy <= 3; ++dy)
      for (int dx = 1; dx <= 3; ++dx)
        if (px(machine, 4 * column + dx, 4 * row + dy) != c) return -1;
    return c;
  }
  // Checks the picture in `app` against both places it is drawn: the enlarged grid and the
  // actual-size preview whose pixel (0, 0) is at (1, 60). A failed ASSERT leaves this helper only;
  // the calling test goes on.
  void expect_picture_shown(const char* when) {
    for (int r = 0; r < PICTURE_HEIGHT; ++r) {
      for (int j = 0; j < PICTURE_WIDTH; ++j) {
        const int colour = picture_pixel(j, r) ? 0 : 10;
        ASSERT_EQ(cell_colour(j, r), colour) << when << ": grid cell " << j << ", " << r;
        ASSERT_EQ(px(machine, 1 + j, 60 + r), colour) << when << ": preview " << j << ", " << r;
      }
    }
  }
  // The pixels come row by row from the top left, so two snapshots compare equal only if no pixel
  // differs.
  std::vector<std::uint8_t> screen() const {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
      for (int x = 0; x < SCREEN_WIDTH; ++x) out.push_back(px(machine, x, y));
    return out;
  }

  pc::Machine machine;
  sandbox::TempDir dir;
};

TEST_F(EditorScreenTest, RedrawDrawsGridLinesFramesAndPreviewPixelExact) {
  app.picture = random_picture(1);
  const Picture before = app.picture;
  // Stale values, so that the zeros expected after the redraw prove it resets them.
  app.grid_cursor_x = 40;
  app.grid_cursor_y = 8;
  app.glyph_planar = 1;
  redraw_editor();

  EXPECT_EQ(machine.vga.mode(), 0x13);
  EXPECT_EQ(app.picture, before);
  EXPECT_EQ(app.grid_cursor_x, 0);
  EXPECT_EQ(app.grid_cursor_y, 0);
  EXPECT_EQ(app.glyph_planar, 0);

  // The grid: lines in colour 2 at every fourth row and column of the
  // 289x57 outline, cells showing the picture, nothing beyond.
  for (int y = 0; y <= 56; ++y) {
    for (int x = 0; x <= 288; ++x) {
      if (x % 4 == 0 || y % 4 == 0) {
        ASSERT_EQ(px(machine, x, y), 2) << x << ", " << y;
      }
    }
  }
  // Column 289 and row 57 are the first ones past the 289x57 grid, whose last lines lie at x = 288
  // and y = 56.
  for (int y = 0; y <= 58; ++y) EXPECT_EQ(px(machine, 289, y), 0) << y;
  for (int x = 0; x <= 289; ++x) EXPECT_EQ(px(machine, x, 57), 0) << x;
  expect_picture_shown("after redraw");

  // The frames, each with its label in its text cell.
  for (const LabelledFrame& f : kFrames) {
    expect_outline(machine, f.frame, f.colour, f.name);
    EXPECT_EQ(sandbox::text_at(machine, f.column, f.row, f.label.size()), f.label) << f.name;
  }
  // Inside a frame and just beside it the screen stays black (apart from the
  // label's cell); the neighbouring arrow frames share x = 299.
  EXPECT_EQ(px(machine, 300, 22), 0);
  EXPECT_EQ(px(machine, 316, 21), 0);
  EXPECT_EQ(px(machine, 187, 61), 0);
  EXPECT_EQ(px(machine, 299, 67), 8);

  // The preview frame in the grid line colour around x 1..72, y 60..73.
  expect_outline(machine, {0, 59, 73, 74}, 2, "preview frame");
  EXPECT_EQ(px(machine, 74, 59), 0);

  EXPECT_EQ(sandbox::text_at(machine, 19, 9, 4), "COM2");
  EXPECT_EQ(sandbox::text_row(machine, 25), "F1 Help           F3 Show  ESC Exit");
  // The cell readout is not printed by the redraw.
  for (int y = 0; y < 16; ++y)
    for (int x = 289; x < 320; ++x) ASSERT_EQ(px(machine, x, y), 0) << x << ", " << y;
}

TEST_F(EditorScreenTest, RedrawShowsTheBankAndTheSettings) {
  app.printer_on = 1;
  // The port index counts from 0, so 3 is shown as COM4.
  app.com_index = 3;
  redraw_editor();
  // Both states of the label are nine characters wide, hence the two spaces: either one fully
  // covers the other when the button toggles.
  EXPECT_EQ(sandbox::text_at(machine, 25, 9, 9), "Print  ON");
  EXPECT_EQ(sandbox::text_at(machine, 19, 9, 4), "COM4");
  // Slot A's thumbnail (pixels (0, 0) and (71, 0) set) below the preview.
  EXPECT_EQ(sandbox::text_at(machine, 1, 11, 1), "A");
  // The thumbnail's pixel (0, 0) is at (8, 76). Its neighbour at x = 9 is clear and shows 10, and
  // pixel 71 lands on x = 79.
  EXPECT_EQ(px(machine, 8, 76), 0);
  EXPECT_EQ(px(machine, 9, 76), 10);
  EXPECT_EQ(px(machine, 8 + 71, 76), 0);
}

// The watch records the pointer's visibility while `draw` runs. Sample 0 may still see it shown,
// but from sample 1 on the counter must be negative, and afterwards it must be back at 0. At least
// two samples are required, since otherwise the loop over them would check nothing.
TEST_F(EditorScreenTest, ThePointerIsHiddenWhileTheScreenIsDrawn) {
  ASSERT_EQ(machine.mouse.visibility, 0);
  const auto check = [&](const char* what, const std::function<void()>& draw) {
    sandbox::PointerWatch watch(machine);
    draw();
    watch.stop();
    // The first call into the PC is the one that hides the pointer.
    ASSERT_GT(watch.samples().size(), 1u) << what;
    EXPECT_LE(watch.visible_samples(), 1) << what;
    for (std::size_t i = 1; i < watch.samples().size(); ++i) EXPECT_LT(watch.samples()[i], 0) << what << " " << i;
    EXPECT_EQ(machine.mouse.visibility, 0) << what;
  };
  check("redraw", [] { redraw_editor(); });
  check("grid cursor", [] { grid_mouse(100, 20, 0); });
  // The order of these steps matters. All three grid calls hit cell (12, 5), from 100 / 8 and 20 /
  // 4. This one needs the pixel clear and the erasing step needs it set, because a button that
  // changes nothing draws nothing and would leave too few samples.
  check("painting", [] { grid_mouse(100, 20, 1); });
  check("erasing", [] { grid_mouse(100, 20, 2); });
  check("rotation", [] { button_click(600, 77); });
  check("print", [] { button_click(400, 70); });
  check("load", [] { button_click(600, 110); });
}

TEST_F(EditorScreenTest, GridHighlightFollowsThePointerCellByCell) {
  redraw_editor();
  const auto before = screen();
  // The hide counter tells "nothing drawn" apart from "the same pixels drawn again", which a
  // screen comparison cannot do.
  const int hides = machine.mouse.hide_calls;
  // Cell (0, 0) right after a redraw: nothing is highlighted or printed.
  grid_mouse(0, 0, 0);
  grid_mouse(7, 3, 0);
  EXPECT_EQ(screen(), before);
  EXPECT_EQ(machine.mouse.hide_calls, hides);

  // Pointer positions are in driver units, two per pixel across and one per pixel down, so a cell
  // is 8 units wide and 4 high.
  grid_mouse(8, 0, 0);  // cell (1, 0)
  // The readout counts from 1 and is padded to three characters, while the cursor fields below
  // hold the ring's top left corner in pixels: 4 * 1 and 4 * 0.
  EXPECT_EQ(sandbox::text_at(machine, 38, 1, 3), "  2");
  EXPECT_EQ(sandbox::text_at(machine, 38, 2, 3), "  1");
  EXPECT_EQ(app.grid_cursor_x, 4);
  EXPECT_EQ(app.grid_cursor_y, 0);
  const Frame ring{4, 0, 8, 4};
  expect_outline(machine, ring, 15, "new ring");
  EXPECT_EQ(px(machine, 0, 0), 2);
  EXPECT_EQ(cell_colour(1, 0), 10);
  EXPECT_EQ(machine.mouse.hide_calls, hides + 1);
  EXPECT_EQ(machine.mouse.visibility, 0);

  // Within the same cell nothing is redrawn.
  const auto highlighted = screen();
  // 15 / 8 is still column 1 and 3 / 4 still row 0.
  grid_mouse(15, 3, 0);
  EXPECT_EQ(screen(), highlighted);

  // 575 / 8 = 71 and 55 / 4 = 13, printed as 72 and 14; the ring starts at 4 * 71 = 284, 4 * 13 =
  // 52.
  grid_mouse(575, 55, 0);  // the last cell
  EXPECT_EQ(sandbox::text_at(machine, 38, 1, 3), " 72");
  EXPECT_EQ(sandbox::text_at(machine, 38, 2, 3), " 14");
  // The ring lies on the grid lines themselves, so taking it away means painting them in line
  // colour 2 again.
  expect_outline(machine, ring, 2, "erased ring");
  expect_outline(machine, {284, 52, 288, 56}, 15, "ring of the last cell");
}

TEST_F(EditorScreenTest, LeftButtonDrawsRightButtonErases) {
  redraw_editor();
  // Button bit 1 draws and bit 2 erases. The offsets 3 and 1 put the pointer inside the cell
  // rather than on its corner: 83 / 8 = 10, 9 / 4 = 2.
  grid_mouse(8 * 10 + 3, 4 * 2 + 1, 1);  // cell (10, 2)
  EXPECT_TRUE(picture_pixel(10, 2));
  EXPECT_EQ(cell_colour(10, 2), 0);
  // The preview shows cell (10, 2) at 1 + 10, 60 + 2.
  EXPECT_EQ(px(machine, 11, 62), 0);
  EXPECT_EQ(machine.mouse.visibility, 0);

  // Drawing a set pixel or erasing a clear one draws nothing.
  auto before = screen();
  int hides = machine.mouse.hide_calls;
  grid_mouse(8 * 10, 4 * 2, 1);
  // Moves the highlight to cell (11, 2) without a button, so that the erase below is compared with
  // a screen that already has the ring there.
  grid_mouse(8 * 11, 4 * 2, 0);
  before = screen();
  hides = machine.mouse.hide_calls;
  grid_mouse(8 * 11, 4 * 2, 2);
  EXPECT_EQ(screen(), before);
  EXPECT_EQ(machine.mouse.hide_calls, hides);

  grid_mouse(8 * 10, 4 * 2, 2);
  EXPECT_FALSE(picture_pixel(10, 2));
  EXPECT_EQ(cell_colour(10, 2), 10);
  EXPECT_EQ(px(machine, 11, 62), 10);

  // Both buttons: set, then cleared again in the same call.
  grid_mouse(8 * 20, 4 * 3, 3);
  EXPECT_FALSE(picture_pixel(20, 3));
  EXPECT_EQ(cell_colour(20, 3), 10);
  EXPECT_EQ(machine.mouse.visibility, 0);
  expect_picture_shown("after painting");
}

TEST_F(EditorScreenTest, GridMouseOffTheGridChangesNothing) {
  redraw_editor();
  const auto before = screen();
  // Each point is just past one edge, except the far corner. The negative ones are a whole cell
  // out: -8 / 8 is -1, whereas -1 / 8 would truncate to column 0.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{576, 0}, {0, 56}, {-8, 0}, {0, -4}, {639, 199}}) {
    grid_mouse(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 3);
  }
  EXPECT_EQ(screen(), before);
  for (auto b : app.picture) EXPECT_EQ(b, 0);
}

// The order carries meaning: name() uses the value as an index, and the click test takes the
// values after None up to Down as those that change the picture.
enum class Effect { None, Clear, Invert, Left, Right, Up, Down, Print, Load, Save, Help, Show, Exit };

const char* name(Effect e) {
  // One name per Effect in the same order; a new value needs its name at the same position, as the
  // lookup has no range check.
  static constexpr std::array<const char*, 13> names = {"none", "clear", "invert", "left", "right", "up", "down",
                                                        "print", "load", "save", "help", "show", "exit"};
  return names[static_cast<std::size_t>(e)];
}

struct Click {
  int x, y;
  Effect effect;
};

// Click positions are in driver units, so x is twice the pixel: the Clear frame, 299..315, is hit
// from 598 to 631. The arrow frames share pixel 299, and there 597 still belongs to Left while 598
// is Right. Hit areas need not match the frame exactly: Print starts at 378 although its frame
// begins at pixel 188, and Load ends at y = 120, one above its frame's bottom line.
TEST_F(EditorScreenTest, ClicksActInTheirHitAreasUpToTheEdges) {
  const std::vector<Click> clicks = {
      {598, 21, Effect::Clear},  {631, 33, Effect::Clear},   {597, 21, Effect::None},  {632, 33, Effect::None},
      {600, 20, Effect::None},   {600, 34, Effect::None},    {600, 37, Effect::Invert}, {631, 49, Effect::Invert},
      {600, 50, Effect::None},   {566, 61, Effect::Left},    {597, 73, Effect::Left},  {565, 61, Effect::None},
      {598, 61, Effect::Right},  {630, 65, Effect::Right},   {566, 77, Effect::Up},    {597, 89, Effect::Up},
      {566, 90, Effect::None},   {600, 77, Effect::Down},    {630, 80, Effect::Down},  {631, 89, Effect::Down},
      {378, 61, Effect::Print},  {535, 73, Effect::Print},   {377, 61, Effect::None},  {536, 73, Effect::None},
      {400, 60, Effect::None},   {400, 74, Effect::None},    {560, 105, Effect::None}, {550, 109, Effect::Load},
      {631, 120, Effect::Load},  {631, 121, Effect::None},   {549, 109, Effect::None}, {550, 125, Effect::Save},
      {631, 136, Effect::Save},  {560, 137, Effect::None},   {560, 169, Effect::None}, {0, 192, Effect::Help},
      {113, 199, Effect::Help},  {114, 199, Effect::None},   {60, 191, Effect::None},  {288, 192, Effect::Show},
      {401, 199, Effect::Show},  {287, 195, Effect::None},   {402, 195, Effect::None}, {432, 192, Effect::Exit},
      {545, 199, Effect::Exit},  {431, 195, Effect::None},   {546, 195, Effect::None}, {100, 100, Effect::None},
  };
  // The picture must look different after each transform, or the effect could not be told from the
  // result. A blank one would be unchanged by Clear and by the four rotations.
  const Picture start = random_picture(9);
  for (const Click& c : clicks) {
    // Each click starts from fresh state, so that a pending action or a changed picture from the
    // previous one is not counted again.
    reset_app_state();
    sandbox::editor_state(dir);
    app.picture = start;
    app.printer_on = 0;
    redraw_editor();

    button_click(static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y));

    Effect seen = Effect::None;
    const std::array<std::pair<Effect, void (*)()>, 6> transforms = {{{Effect::Clear, picture_clear},
                                                                      {Effect::Invert, picture_invert},
                                                                      {Effect::Left, picture_rotate_left},
                                                                      {Effect::Right, picture_rotate_right},
                                                                      {Effect::Up, picture_rotate_up},
                                                                      {Effect::Down, picture_rotate_down}}};
    const Picture after = app.picture;
    int changes = 0;
    if (after != start) {
      ++changes;
      // Finds out which transform ran by applying each of them to the starting picture and
      // comparing the result with what the click left.
      for (auto [effect, transform] : transforms) {
        app.picture = start;
        transform();
        if (app.picture == after) seen = effect;
      }
      // The trials above overwrote the picture in `app`; expect_picture_shown() reads it from
      // there, so the clicked result has to be put back first.
      app.picture = after;
    }
    if (app.printer_on != 0) ++changes, seen = Effect::Print;
    if (app.pending_action == ACTION_LOAD) ++changes, seen = Effect::Load;
    if (app.pending_action == ACTION_SAVE) ++changes, seen = Effect::Save;
    if (app.pending_action == ACTION_HELP) ++changes, seen = Effect::Help;
    if (app.pending_action == ACTION_SHOW) ++changes, seen = Effect::Show;
    if (app.pending_action == ACTION_EXIT) ++changes, seen = Effect::Exit;
    EXPECT_LE(changes, 1) << c.x << ", " << c.y;
    // This compares pointers, not text. It works because both come from the one static table in
    // name().
    EXPECT_EQ(name(seen), name(c.effect)) << "click at " << c.x << ", " << c.y;
    EXPECT_EQ(machine.mouse.visibility, 0) << c.x << ", " << c.y;
    if (seen != Effect::None && seen <= Effect::Down) expect_picture_shown(name(seen));
  }
}

TEST_F(EditorScreenTest, PictureButtonFlashesWhiteForOneHundredMilliseconds) {
  app.picture = random_picture(4);
  redraw_editor();
  struct Sample {
    int frame, visibility, cell;
  };
  std::vector<Sample> during;
  const pc::Nanos start = machine.clock.now();
  // The callback runs on the simulated clock while button_click() waits, halfway through the 100
  // ms flash. Exactly one sample therefore also proves that the click let that time pass.
  machine.scheduler.at(start + 50 * pc::kMillisecond, [&] {
    during.push_back({px(machine, 299, 21), machine.mouse.visibility, cell_colour(0, 0)});
  });
  button_click(600, 21);  // Clear
  const pc::Nanos took = machine.clock.now() - start;
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0].frame, 15);
  EXPECT_LT(during[0].visibility, 0);
  EXPECT_EQ(during[0].cell, 10);  // the grid already shows the cleared picture
  EXPECT_GE(took, 100 * pc::kMillisecond);
  EXPECT_LT(took, 110 * pc::kMillisecond);
  // After the flash the top edge of the Clear frame is back in its resting colour.
  for (int x = 299; x <= 315; ++x) EXPECT_EQ(px(machine, x, 21), 8) << x;
  EXPECT_EQ(machine.mouse.visibility, 0);
}

TEST_F(EditorScreenTest, PrintButtonTogglesWithItsOwnColours) {
  redraw_editor();
  std::vector<int> frame_during;
  // The first click switches printing on and the second switches it off. The frame rests in colour
  // 1 and flashes in 9, unlike the other buttons, which go from 8 to 15.
  for (int expected_on : {1, 0}) {
    const pc::Nanos start = machine.clock.now();
    machine.scheduler.at(start + 50 * pc::kMillisecond, [&] { frame_during.push_back(px(machine, 188, 61)); });
    button_click(400, 65);
    EXPECT_EQ(app.printer_on, expected_on);
    EXPECT_EQ(sandbox::text_at(machine, 25, 9, 9), expected_on ? "Print  ON" : "Print OFF");
    EXPECT_GE(machine.clock.now() - start, 100 * pc::kMillisecond);
    EXPECT_EQ(px(machine, 188, 61), 1);
    EXPECT_EQ(px(machine, 267, 73), 1);
  }
  EXPECT_EQ(frame_during, (std::vector<int>{9, 9}));
  EXPECT_EQ(machine.mouse.visibility, 0);
}

TEST_F(EditorScreenTest, LoadAndSaveFlashAndLeaveTheWorkToTheMainLoop) {
  redraw_editor();
  for (auto [y, action] : {std::pair{110, ACTION_LOAD}, std::pair{130, ACTION_SAVE}}) {
    std::vector<int> frame_during;
    // Row of the button's upper frame line, the one sampled during and after the flash: 109 for
    // Load, 125 for Save.
    const int top = y < 120 ? 109 : 125;
    machine.scheduler.at(machine.clock.now() + 50 * pc::kMillisecond,
                         [&] { frame_during.push_back(px(machine, 275, top)); });
    const Picture before = app.picture;
    button_click(600, static_cast<std::int16_t>(y));
    // The action is not cleared between the two passes, so the second also shows that Save
    // replaces a pending Load.
    EXPECT_EQ(app.pending_action, action);
    EXPECT_EQ(app.picture, before);
    EXPECT_EQ(frame_during, std::vector<int>{15});
    EXPECT_EQ(px(machine, 275, top), 8);
  }
}

TEST_F(EditorScreenTest, BottomLineAreasDrawNothing) {
  redraw_editor();
  const auto before = screen();
  const pc::Nanos start = machine.clock.now();
  button_click(50, 195);
  EXPECT_EQ(app.pending_action, ACTION_HELP);
  EXPECT_EQ(screen(), before);
  // Under a millisecond of simulated time rules out the 100 ms flash of the framed buttons.
  EXPECT_LT(machine.clock.now() - start, pc::kMillisecond);
}

TEST_F(EditorScreenTest, ClearThenInvertSetsEveryPixel) {
  app.picture = random_picture(2);
  redraw_editor();
  button_click(600, 21);
  button_click(600, 37);
  // 126 bytes hold 1008 bits, just as many as the 72x14 picture has pixels, so no spare bits stay
  // 0.
  for (auto b : app.picture) EXPECT_EQ(b, 0xFF);
  for (int r = 0; r < PICTURE_HEIGHT; ++r)
    for (int j = 0; j < PICTURE_WIDTH; ++j) ASSERT_EQ(cell_colour(j, r), 0) << j << ", " << r;
}

}  // namespace
