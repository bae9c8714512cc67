// The editor tour scenario, run headless through the vekpaint binary: the
// drawn pixels, the buttons' effects and a clean end show in its snapshots.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/sandbox.h"

namespace {

namespace fs = std::filesystem;

// Runs the vekpaint binary once with a script in a temporary directory, then decodes the PNG
// snapshots it leaves and compares them with computed pictures. A picture is a set of (column,
// row) cells, starting from letters() and then inverted or shifted in the test. The start snapshot
// must be read first, because it supplies the background colour that expect_grid uses for the
// later ones. Pixels are stored row by row, three bytes each, and at() needs coordinates inside
// the image.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::array<std::uint8_t, 3> at(int x, int y) const {
    const std::size_t i = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x));
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

bool read_png(const fs::path& path, Image& out) {
  // libpng's simplified reader needs a zeroed structure with its version set before the first
  // call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Chosen before the buffer is sized, because the size depends on it: 320 x 200 in RGB takes
  // 192000 bytes.
  image.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  return true;
}

// The cells the tour draws: the letters V, E and K from grid column 20, row 3.
std::set<std::pair<int, int>> letters() {
  const std::array<std::array<const char*, 7>, 3> glyphs = {{
      {"X...X", "X...X", "X...X", "X...X", ".X.X.", ".X.X.", "..X.."},
      {"XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"},
      {"X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"},
  }};
  std::set<std::pair<int, int>> out;
  // Letter i starts at column 20 + 7 * i, so 20, 27 and 34, with two empty columns between
  // letters. The top left of the E becomes (27, 3).
  for (int i = 0; i < 3; ++i)
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 5; ++c)
        if (glyphs[static_cast<std::size_t>(i)][static_cast<std::size_t>(r)][c] == 'X') out.insert({20 + 7 * i + c, 3 + r});
  return out;
}

class EditorTour : public ::testing::Test {
 protected:
  void SetUp() override {
    binary = fs::path(VEK_BINARY_DIR) / "vekpaint";
    // Skipping here also keeps the test body from running.
    if (!fs::exists(binary)) GTEST_SKIP() << "the vekpaint binary is not built (" << binary << ")";
    const fs::path data = fs::path(VEK_SOURCE_DIR) / "data";
    // The run works on copies, away from the bank files in the source tree.
    fs::create_directory(run.path() / "data");
    fs::copy_file(data / "VEK.14", run.path() / "data" / "VEK.14");
    fs::copy_file(data / "VEK.15", run.path() / "data" / "VEK.15");
  }
  // Colour of grid cell (column, row) and of the preview pixel under it.
  static std::array<std::uint8_t, 3> cell(const Image& image, int column, int row) {
    // A grid cell is 4 x 4 pixels and is sampled inside, off its top and left edges: cell (20, 3)
    // is read at (82, 14).
    return image.at(4 * column + 2, 4 * row + 2);
  }
  // Needs both colours set. A failed ASSERT leaves only this function, so the test goes on to the
  // next snapshot.
  void expect_grid(const Image& image, const std::set<std::pair<int, int>>& on, const char* what) {
    for (int row = 0; row < 14; ++row) {
      for (int column = 0; column < 72; ++column) {
        const bool set = on.count({column, row}) != 0;
        ASSERT_EQ(cell(image, column, row), set ? on_colour : off_colour) << what << ": cell " << column << ", " << row;
        // The preview has one pixel per cell from (1, 60) on: cell (20, 3) is pixel (21, 63).
        ASSERT_EQ(image.at(1 + column, 60 + row), set ? on_colour : off_colour)
            << what << ": preview " << column << ", " << row;
      }
    }
  }
  Image snapshot(const std::string& name) {
    Image image;
    EXPECT_TRUE(read_png(run.path() / name, image)) << name << " is missing or unreadable";
    return image;
  }

  sandbox::TempDir run;
  fs::path binary;
  std::array<std::uint8_t, 3> on_colour{}, off_colour{};
};

TEST_F(EditorTour, DrawsClicksEveryButtonAndEnds) {
  const fs::path script = fs::path(VEK_SOURCE_DIR) / "tests" / "scenarios" / "editor_tour.txt";
  // The change of directory makes relative snapshot names land where snapshot() looks for them.
  // The quotes allow blanks in paths, and the log is shown if the run fails.
  const std::string command = "cd '" + run.path().string() + "' && '" + binary.string() +
                              "' --headless --line none --data data --script '" + script.string() +
                              "' > tour.log 2>&1";
  const int status = std::system(command.c_str());
  // system() returns a wait status, whose exit code means something only after a normal exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << run.read("tour.log");

  const Image start = snapshot("editor_start.png");
  ASSERT_EQ(start.width, 320);
  ASSERT_EQ(start.height, 200);
  off_colour = cell(start, 0, 0);
  on_colour = {0, 0, 0};
  // With equal colours the grid checks could not tell a set cell from a clear one.
  ASSERT_NE(off_colour, on_colour);
  expect_grid(start, {}, "start");

  const auto drawn = letters();
  std::set<std::pair<int, int>> with_stray = drawn;
  // Lies outside the letters; the next snapshot must no longer show it.
  with_stray.insert({10, 12});
  expect_grid(snapshot("editor_stray.png"), with_stray, "stray pixel");
  expect_grid(snapshot("editor_drawn.png"), drawn, "drawn");

  std::set<std::pair<int, int>> inverted;
  for (int row = 0; row < 14; ++row)
    for (int column = 0; column < 72; ++column)
      if (drawn.count({column, row}) == 0) inverted.insert({column, row});
  expect_grid(snapshot("editor_inverted.png"), inverted, "inverted");

  std::set<std::pair<int, int>> rotated;  // one left and one up
  // Adding 71 or 13 before the remainder steps back by one without going negative: column 0 wraps
  // to 71, row 0 to 13.
  for (auto [x, y] : drawn) rotated.insert({(x + 71) % 72, (y + 13) % 14});
  expect_grid(snapshot("editor_rotated.png"), rotated, "rotated");
  expect_grid(snapshot("editor_restored.png"), drawn, "rotated back");

  const Image print_on = snapshot("editor_print_on.png");
  const Image restored = snapshot("editor_restored.png");
  int label_changes = 0, other_changes = 0;
  // Every differing pixel is counted as inside or outside the label's rectangle, nine 8 x 8 text
  // cells wide and one high. The label must change and the rest of the screen must not.
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (print_on.at(x, y) == restored.at(x, y)) continue;
      (x >= 192 && x < 264 && y >= 64 && y < 72 ? label_changes : other_changes)++;
    }
  }
  EXPECT_GT(label_changes, 0);
  EXPECT_EQ(other_changes, 0);

  expect_grid(snapshot("editor_loaded.png"), {}, "slot B loaded over itself");
  const Image help = snapshot("editor_help.png");
  // The help screen is larger than the editor's 320 x 200; the letters must be back once it has
  // closed.
  EXPECT_EQ(help.width, 640);
  EXPECT_EQ(help.height, 480);
  expect_grid(snapshot("editor_end.png"), drawn, "after help and dialogs");
  expect_grid(snapshot("editor_cleared.png"), {}, "cleared");
}

}  // namespace
