// Real time under load: the vekpaint binary, headless with --real-time and in
// its window, exchanges pictures with the simulated phone while busy threads
// run on half the host's cores and the front end stalls 50 ms after every
// frame. Every picture arrives, both ways: the phone's bytes wait on the
// machine's timeline for the late program instead of overrunning its UART.
//
// Each case is one run of five rounds; a round is the phone beaming a picture
// of its own to the program (the editor shows it) and the program sending it
// back as an operator logo (the phone saves it). The four cases of each front
// end make twenty transfers each way.
#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "host/cli/picture_files.h"
#include "host/phone_process.h"
#include "host_test_util.h"
#include "pc/vga.h"
#ifdef VEK_WINDOW
#include "host/window/xvfb_display.h"
#endif

namespace host {
namespace {

using namespace std::chrono_literals;

constexpr int kRoundsPerRun = 5;
constexpr int kStallMilliseconds = 50;

// The picture of round `round`: noise of its own, so that a transfer that
// failed leaves the previous round's picture, which differs.
PictureRows round_picture(int round) {
  std::mt19937 noise(static_cast<unsigned>(round) + 1);
  PictureRows rows{};
  for (int y = 0; y < PICTURE_HEIGHT; ++y)
    for (int x = 0; x < PICTURE_WIDTH; ++x) set_picture_pixel(rows, x, y, noise() % 3 == 0);
  return rows;
}

std::string name(const char* what, int round) { return what + std::to_string(round); }

// The phone beams picture k, the screen is taken, then the program sends its
// picture back with O and the phone keeps what it got. Times are machine time,
// which the phone's and the program's timing share, so the waits need no room
// for a slow host: the phone's beam takes about 0.75 s of it, the program's
// send about 1.7 s (its discovery waits out all six slots).
std::string exchange_script(int first_round) {
  std::ostringstream s;
  s << "wait 1\n";
  for (int k = first_round; k < first_round + kRoundsPerRun; ++k) {
    s << "phone send group-graphic " << name("picture", k) << ".ngg\n"
      << "wait 1.2\n"
      << "snapshot " << name("received", k) << ".png\n"
      << "phone receive\n"
      << "key O\n"
      << "wait 2.2\n"
      << "phone save " << name("sent", k) << ".ngg\n";
  }
  s << "phone log phone.log\n";
  return s.str();
}

// The editor's grid in a snapshot: picture pixel (x, y) is the 4x4 cell at
// (4x, 4y) of the 320x200 screen, black when set. Empty when unreadable.
std::vector<std::uint8_t> snapshot_rgb(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (image.width != 320 || image.height != 200 ||
      !png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return {};
  }
  return pixels;
}

class UnderLoad {
 public:
  UnderLoad() {
    std::filesystem::create_directory(dir.path() / "data");
    std::filesystem::copy_file(std::string(VEK_SOURCE_DIR) + "/data/VEK.14",
                               dir.path() / "data" / "VEK.14");
  }

  // Runs kRoundsPerRun rounds from `first_round` with the front end of `args`, under
  // load, and checks every one.
  void run_and_check(std::vector<std::string> args, int first_round) {
    const std::string binary = std::string(VEK_BINARY_DIR) + "/vekpaint";
    ASSERT_EQ(access(binary.c_str(), X_OK), 0) << binary << " is not built";
    for (int k = first_round; k < first_round + kRoundsPerRun; ++k) {
      std::string error;
      ASSERT_TRUE(write_file(dir.file(name("picture", k) + ".ngg"), ngg_bytes(round_picture(k)), error))
          << error;
    }
    host_test::write_text(dir.file("rounds.txt"), exchange_script(first_round));
    host_test::write_text(dir.file("lsan.supp"), "leak:libdbus-1.so\n");
    args.insert(args.begin(), binary);
    for (const char* a : {"--line", "phone", "--data", "data", "--script", "rounds.txt"}) args.emplace_back(a);
    const std::string output = dir.file("output.txt");
    int status = -1;
    const auto start = std::chrono::steady_clock::now();
    {
      // Threads spinning on half the cores (at least two): enough that the
      // program is descheduled now and then, while the rest of a suite run in
      // parallel still gets the other half.
      host_test::BusyThreads load(std::max(2u, (std::thread::hardware_concurrency() + 1) / 2));
      const pid_t pid = host_test::spawn(
          args,
          {"VEKPAINT_FRONT_END_STALL_MS=" + std::to_string(kStallMilliseconds),
           "LSAN_OPTIONS=suppressions=" + dir.file("lsan.supp")},
          output, dir.path().string());
      ASSERT_GT(pid, 0);
      status = host_test::wait_for_exit(pid, 180s);
      if (status == -1) host_test::stop(pid);
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string text = host_test::read_text(output);
    ASSERT_NE(status, -1) << "vekpaint did not end\n" << text;
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    std::printf("%d rounds under load in %.1f s\n", kRoundsPerRun, seconds);

    pc::Vga vga;
    vga.set_mode(0x13);
    const pc::Rgb black = vga.palette(0);
    int received = 0, sent = 0;
    for (int k = first_round; k < first_round + kRoundsPerRun; ++k) {
      const PictureRows picture = round_picture(k);
      const std::vector<std::uint8_t> shot = snapshot_rgb(dir.file(name("received", k) + ".png"));
      int wrong = shot.empty() ? PICTURE_WIDTH * PICTURE_HEIGHT : 0;
      for (int y = 0; y < PICTURE_HEIGHT && !shot.empty(); ++y)
        for (int x = 0; x < PICTURE_WIDTH; ++x) {
          const std::size_t at = static_cast<std::size_t>(((4 * y + 2) * 320 + 4 * x + 2) * 3);
          const bool dark = shot[at] == black.r && shot[at + 1] == black.g && shot[at + 2] == black.b;
          if (dark != picture_pixel(picture, x, y)) ++wrong;
        }
      EXPECT_EQ(wrong, 0) << "round " << k << ": the program did not show the phone's picture";
      if (wrong == 0) ++received;
      const std::vector<std::uint8_t> expected = ngg_bytes(picture);
      const bool kept = host_test::read_bytes(dir.file(name("sent", k) + ".ngg")) ==
                        std::vector<unsigned char>(expected.begin(), expected.end());
      EXPECT_TRUE(kept) << "round " << k << ": the phone did not get the picture back";
      if (kept) ++sent;
    }
    EXPECT_EQ(received, kRoundsPerRun);
    EXPECT_EQ(sent, kRoundsPerRun);
    // Not a received character lost at the PC, no damaged frame at the phone.
    EXPECT_EQ(text.find("to overrun"), std::string::npos) << text;
    const std::string log = host_test::read_text(dir.file("phone.log"));
    EXPECT_FALSE(log.empty()) << text;
    for (const char* damage : {"bad FCS", "broken off", "longer than"})
      EXPECT_EQ(log.find(damage), std::string::npos) << log;
  }

  host_test::ScratchDir dir;
};

class HeadlessRealTimeUnderLoad : public ::testing::TestWithParam<int> {};

TEST_P(HeadlessRealTimeUnderLoad, EveryPictureArrivesBothWays) {
  UnderLoad run;
  run.run_and_check({"--headless", "--real-time"}, GetParam() * kRoundsPerRun);
}

INSTANTIATE_TEST_SUITE_P(Quarters, HeadlessRealTimeUnderLoad, ::testing::Values(0, 1, 2, 3));

#ifdef VEK_WINDOW
class WindowUnderLoad : public host_test::XvfbDisplay, public ::testing::WithParamInterface<int> {};

TEST_P(WindowUnderLoad, EveryPictureArrivesBothWays) {
  UnderLoad run;
  run.run_and_check({}, GetParam() * kRoundsPerRun);
}

INSTANTIATE_TEST_SUITE_P(Quarters, WindowUnderLoad, ::testing::Values(0, 1, 2, 3));

// The program in its window, on the host's clock, against the simulated phone
// in a process of its own that does not try again (tests/host/phone_process.h
// has the exchanges headless): it sends slot A of its bank with L, A and G,
// then takes what the phone beams, with threads spinning on every core.
class PhoneProcessWindow : public host_test::XvfbDisplay {};

TEST_F(PhoneProcessWindow, SendsAndReceivesWithNoRetryNeeded) {
  UnderLoad run;
  phone_process::Station station("6110," + phone_process::strict_phone(), run.dir.path() / "station");
  ASSERT_TRUE(station.started());
  const PictureRows beamed = round_picture(40);
  std::string error;
  ASSERT_TRUE(write_file(run.dir.file("beam.ngg"), ngg_bytes(beamed), error)) << error;
  host_test::write_text(run.dir.file("s.txt"), "wait 1\nkey L\nkey A\nkey G\nwait 11\nsnapshot received.png\n");
  const std::string output = run.dir.file("output.txt");
  host_test::BusyThreads load(std::thread::hardware_concurrency());
  const pid_t pid = host_test::spawn({phone_process::binary(), "--line", "tty:" + station.path(), "--data", "data",
                                      "--script", "s.txt"},
                                     {}, output, run.dir.path().string());
  ASSERT_GT(pid, 0);
  // The send: the phone keeps slot A of the bank.
  const auto give_up = std::chrono::steady_clock::now() + 9s;
  while (station.saved().empty() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(station.saved().size(), 1u) << phone_process::latest_exchange(station);
  EXPECT_EQ(host_test::bytes_of(station.saved()[0].string()), phone_process::slot_ngg(0));
  // The link's end (the phone back at 9600 bit/s), then the phone beams.
  std::this_thread::sleep_for(1500ms);
  station.command("send " + run.dir.file("beam.ngg"));
  const int status = host_test::wait_for_exit(pid, 60s);
  if (status == -1) host_test::stop(pid);
  ASSERT_NE(status, -1) << host_test::read_text(output);
  const std::vector<std::uint8_t> shot = snapshot_rgb(run.dir.file("received.png"));
  ASSERT_FALSE(shot.empty()) << host_test::read_text(output);
  pc::Vga vga;
  vga.set_mode(0x13);
  const pc::Rgb black = vga.palette(0);
  int wrong = 0;
  for (int y = 0; y < PICTURE_HEIGHT; ++y)
    for (int x = 0; x < PICTURE_WIDTH; ++x) {
      const std::size_t at = static_cast<std::size_t>(((4 * y + 2) * 320 + 4 * x + 2) * 3);
      const bool dark = shot[at] == black.r && shot[at + 1] == black.g && shot[at + 2] == black.b;
      if (dark != picture_pixel(beamed, x, y)) ++wrong;
    }
  EXPECT_EQ(wrong, 0) << "the window did not show the phone's picture\n" << phone_process::latest_exchange(station);
  EXPECT_EQ(phone_process::complaints(station), "");
}
#endif

}  // namespace
}  // namespace host
