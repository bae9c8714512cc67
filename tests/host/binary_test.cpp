// The vekpaint binary, headless: its command line, and a whole scenario with
// the simulated phone (tests/scenarios/round_trip.txt).
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cstring>

#include "host/cli/picture_files.h"
#include "host_test_util.h"
#include "pc/pc_test_support.h"
#include "pc/vga.h"

namespace host {
namespace {

using Result = host_test::RunResult;

class VekpaintBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    binary_ = std::string(VEK_BINARY_DIR) + "/vekpaint";
    if (access(binary_.c_str(), X_OK) != 0) GTEST_SKIP() << binary_ << " is not built";
    // A run outside a data directory uses the per-user one: the scratch
    // directory's, never the home of whoever runs the tests.
    setenv("XDG_DATA_HOME", dir.file("xdg").c_str(), 1);
  }

  // Runs vekpaint in the scratch directory.
  Result run(std::vector<std::string> args) {
    args.insert(args.begin(), binary_);
    return host_test::run_to_end(args, dir.file("output.txt"), dir.path().string());
  }

  std::string binary_;
  host_test::ScratchDir dir;
};

TEST_F(VekpaintBinary, CommandLineMistakesAndHelp) {
  Result help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("--script FILE"), std::string::npos) << help.output;

  Result bogus = run({"--bogus"});
  EXPECT_EQ(bogus.status, 2);
  EXPECT_NE(bogus.output.find("unknown option '--bogus'"), std::string::npos) << bogus.output;

  host_test::write_text(dir.file("bad.txt"), "wait 1\nkey Foo\n");
  Result bad = run({"--headless", "--script", "bad.txt"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.output.find("bad.txt:2: key: unknown key name 'Foo'"), std::string::npos)
      << bad.output;
  EXPECT_EQ(bad.output.find("Vekpaint for Nokia"), std::string::npos);  // nothing ran

  Result model = run({"--headless", "--line", "phone:3310"});
  EXPECT_EQ(model.status, 2);
  EXPECT_NE(model.output.find("--line phone:3310"), std::string::npos) << model.output;
}

// Started outside a data directory the program runs in the per-user one,
// filled from the source tree's data/ for this build tree's binary, and says
// so; in a data directory, or with --data, it stays where it is told.
TEST_F(VekpaintBinary, OutsideADataDirectoryThePerUserOneIsUsed) {
  host_test::write_text(dir.file("esc.txt"), "wait 0.5\nkey Esc\n");
  const std::filesystem::path user = dir.path() / "xdg/vekpaint";
  Result result = run({"--headless", "--line", "none", "--script", "esc.txt"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output.rfind("vekpaint: no VEK.14 here, so the data directory is " + user.string() +
                                    " (--data DIR names another)\n",
                                0),
            0u)
      << result.output;
  EXPECT_EQ(result.output.find("missing"), std::string::npos) << result.output;
  for (const char* name : {"VEK.14", "VEK.15", "vek.ini"})
    EXPECT_EQ(host_test::read_text((user / name).string()), host_test::read_text(std::string(VEK_SOURCE_DIR) + "/data/" + name))
        << name;
  EXPECT_EQ(host_test::listing(dir.path()), (std::vector<std::string>{"esc.txt", "output.txt", "xdg"}))
      << "nothing is written where it was started";

  // --user-data asks for it quietly; with --data as well it is refused.
  result = run({"--user-data", "--headless", "--line", "none", "--script", "esc.txt"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output.find("data directory is"), std::string::npos) << result.output;
  result = run({"--user-data", "--data", ".", "--headless", "--line", "none"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.output.find("--user-data and --data"), std::string::npos) << result.output;

  // In a data directory of its own: that one.
  std::filesystem::remove_all(user);
  std::filesystem::copy_file(std::string(VEK_SOURCE_DIR) + "/data/VEK.14", dir.path() / "vek.14");
  result = run({"--headless", "--line", "none", "--script", "esc.txt"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output.find("data directory is"), std::string::npos) << result.output;
  EXPECT_FALSE(std::filesystem::exists(user));
}

// Without a USB infrared adapter on the machine, --line usb says so and the
// run does not start.
TEST_F(VekpaintBinary, UsbLineWithoutAnAdapterSaysSo) {
  Result none = run({"--headless", "--line", "usb"});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.output.find("--line usb: no USB infrared adapter found"), std::string::npos) << none.output;
  EXPECT_EQ(none.output.find("Vekpaint for Nokia"), std::string::npos);  // nothing ran

  Result bad = run({"--headless", "--line", "usb:xyz"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.output.find("e.g. usb:066f:4200"), std::string::npos) << bad.output;
}

// The screen's pixel (x, y) of a snapshot, as 0xRRGGBB; width and height too.
std::uint32_t snapshot_pixel(const std::string& path, int x, int y, int& width, int& height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return 0xFFFFFFFF;
  image.format = PNG_FORMAT_RGB;
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return 0xFFFFFFFF;
  std::size_t at = static_cast<std::size_t>((y * width + x) * 3);
  return static_cast<std::uint32_t>(pixels[at] << 16 | pixels[at + 1] << 8 | pixels[at + 2]);
}

TEST_F(VekpaintBinary, PictureRoundTripWithTheSimulatedPhone) {
  std::filesystem::create_directory(dir.path() / "data");
  std::filesystem::copy_file(std::string(VEK_SOURCE_DIR) + "/data/VEK.14",
                             dir.path() / "data" / "VEK.14");
  PictureRows picture{};
  for (int x = 0; x < 72; x += 3) set_picture_pixel(picture, x, 5, true);
  set_picture_pixel(picture, 10, 2, true);
  std::string error;
  ASSERT_TRUE(write_file(dir.file("picture.ngg"), ngg_bytes(picture), error)) << error;

  Result result = run({"--headless", "--data", "data", "--script",
                       std::string(VEK_SOURCE_DIR) + "/tests/scenarios/round_trip.txt"});
  ASSERT_EQ(result.status, 0) << result.output;

  // The editor shows the received picture: picture pixel (j, r) is the 4x4
  // grid cell at (4j, 4r), black when set, light green when clear.
  pc::Vga vga;
  vga.set_mode(0x13);
  auto colour = [&](std::uint8_t index) {
    pc::Rgb c = vga.palette(index);
    return static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
  };
  int width = 0, height = 0;
  for (auto [j, r] : {std::pair{10, 2}, std::pair{11, 2}, std::pair{0, 5}, std::pair{1, 5},
                      std::pair{3, 5}}) {
    std::uint32_t seen = snapshot_pixel(dir.file("received.png"), 4 * j + 2, 4 * r + 2, width, height);
    EXPECT_EQ(seen, colour(picture_pixel(picture, j, r) ? 0 : 10)) << j << "," << r;
  }
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);

  // The phone got it back as an operator logo with the default network code.
  std::vector<std::uint8_t> ngg = ngg_bytes(picture), nol = nol_bytes(picture, 466, 99);
  EXPECT_EQ(host_test::read_bytes(dir.file("logo.ngg")),
            std::vector<unsigned char>(ngg.begin(), ngg.end()));
  EXPECT_EQ(host_test::read_bytes(dir.file("logo.nol")),
            std::vector<unsigned char>(nol.begin(), nol.end()));
  std::string log = host_test::read_text(dir.file("phone.log"));
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::exists(dir.file("sent.png")));
}

// With the printer copy on and printer.txt a fifo, a print job the phone
// beams takes no print and the scenario ends as every scenario does.
TEST_F(VekpaintBinary, AFifoAsThePrinterFileKeepsNoScenarioWaiting) {
  const std::filesystem::path data = dir.path() / "data";
  std::filesystem::create_directory(data);
  std::filesystem::copy_file(std::string(VEK_SOURCE_DIR) + "/data/VEK.14", data / "VEK.14");
  host_test::write_text((data / "vek.ini").string(), "PRINTER=1\n");
  ASSERT_EQ(::mkfifo((data / "printer.txt").c_str(), 0600), 0);
  host_test::write_text(dir.file("print.txt"), "wait 1\nphone send print \"Hello printer\"\nwait 5\nsnapshot after.png\n");
  pc_test::FifoOpenedLater reader((data / "printer.txt").string(), O_RDONLY);
  const Result result = run({"--headless", "--data", "data", "--script", "print.txt"});
  EXPECT_FALSE(reader.came()) << "the program waited for a reader of printer.txt";
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(std::filesystem::exists(dir.file("after.png")));
}

}  // namespace
}  // namespace host
