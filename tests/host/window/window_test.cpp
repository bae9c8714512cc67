// The SDL2 window: key words, the mouse in driver units, the pointer, closing
// with ESC, the phone keys; on an Xvfb display, in this process and as the
// vekpaint binary.
#ifdef VEK_WINDOW
#include "host/window/window.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dlfcn.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "editor/editor_screen.h"
#include "editor/picture.h"
#include "editor/screen.h"
#include "host/cli/picture_files.h"
#include "host/host_test_util.h"
#include "image/image_fixtures.h"
#include "shell/main_loop.h"
#include "shell/sandbox.h"
#include "xvfb_display.h"

using host_test::spawn;
using host_test::stop;
using host_test::wait_for_exit;

namespace host {
namespace {

using namespace std::chrono_literals;

TEST(WindowKeys, SdlKeysBecomeBiosKeyWords) {
  struct Case {
    SDL_Scancode scancode;
    SDL_Keycode sym;
    Uint16 mod;
    std::optional<std::uint16_t> word;
  };
  const Case cases[] = {
      {SDL_SCANCODE_G, SDLK_g, KMOD_NONE, 0x2267},
      {SDL_SCANCODE_G, SDLK_g, KMOD_LSHIFT, 0x2247},
      {SDL_SCANCODE_G, SDLK_g, KMOD_CAPS, 0x2247},
      {SDL_SCANCODE_G, SDLK_g, KMOD_CAPS | KMOD_RSHIFT, 0x2267},
      {SDL_SCANCODE_Q, SDLK_a, KMOD_NONE, 0x1E61},  // an AZERTY A is an A
      {SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, 0x2E03},
      {SDL_SCANCODE_X, SDLK_x, KMOD_LALT, 0x2D00},
      {SDL_SCANCODE_1, SDLK_1, KMOD_NONE, 0x0231},
      {SDL_SCANCODE_1, SDLK_1, KMOD_LSHIFT, 0x0221},
      {SDL_SCANCODE_SLASH, SDLK_SLASH, KMOD_LSHIFT, 0x353F},
      {SDL_SCANCODE_1, SDLK_1, KMOD_CAPS, 0x0231},  // Caps Lock leaves digits alone
      {SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, 0x1C0D},
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, 0x011B},
      {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, 0x0E08},
      {SDL_SCANCODE_TAB, SDLK_TAB, KMOD_NONE, 0x0F09},
      {SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NONE, 0x3920},
      {SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, 0x3B00},
      {SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT, 0x5400},
      {SDL_SCANCODE_F9, SDLK_F9, KMOD_NONE, 0x4300},
      {SDL_SCANCODE_F10, SDLK_F10, KMOD_NONE, 0x4400},
      {SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE, 0x8500},
      {SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE, 0x8600},
      {SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, 0x4800},
      {SDL_SCANCODE_DOWN, SDLK_DOWN, KMOD_NONE, 0x5000},
      {SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, 0x4B00},
      {SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_NONE, 0x4D00},
      {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_NONE, 0x4900},
      {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_NONE, 0x5100},
      {SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NUM, 0x4737},
      {SDL_SCANCODE_KP_0, SDLK_KP_0, KMOD_NUM, 0x5230},
      {SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NONE, 0x4700},
      {SDL_SCANCODE_KP_5, SDLK_KP_5, KMOD_NONE, std::nullopt},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NONE, 0x1C0D},
      {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, std::nullopt},
      {SDL_SCANCODE_F13, SDLK_F13, KMOD_NONE, std::nullopt},
  };
  for (const Case& c : cases) {
    SDL_Keysym key{};
    key.scancode = c.scancode;
    key.sym = c.sym;
    key.mod = c.mod;
    EXPECT_EQ(bios_key_word(key), c.word) << SDL_GetScancodeName(c.scancode) << " mod " << c.mod;
  }
}

// ---- an X server for the window -----------------------------------------------

using host_test::command_output;
using host_test::have_program;
using host_test::have_window_tools;
using host_test::window_id;
using host_test::window_titles;
using host_test::XvfbDisplay;

class CountingPhone : public line::PhoneControl {
 public:
  std::string model() const override { return "6110"; }
  void reception(bool on) override { calls.push_back(on ? "receive" : "off"); }
  void send_group_graphic(const std::array<std::uint8_t, 126>& rows) override {
    sent = rows;
    calls.push_back("group-graphic");
  }
  void send_name_card(const std::string&) override {}
  void send_name_card_ui(const std::string&) override {}
  void send_calendar(const std::string&) override {}
  void send_print(const std::string&) override {}
  std::optional<line::PhonePicture> last_picture() const override { return std::nullopt; }
  std::vector<std::string> log() const override { return {}; }
  std::vector<std::string> errors() const override { return {}; }
  std::vector<std::string> calls;
  std::array<std::uint8_t, 126> sent{};
};

void push_key(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = sym;
  event.key.keysym.mod = mod;
  SDL_PushEvent(&event);
}

void push_motion(int x, int y) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.x = x;
  event.motion.y = y;
  SDL_PushEvent(&event);
}

void push_button(bool down, Uint8 button, int x, int y) {
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.button = button;
  event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.button.x = x;
  event.button.y = y;
  SDL_PushEvent(&event);
}

std::vector<std::uint16_t> take_keys(pc::Machine& m) {
  std::vector<std::uint16_t> keys;
  while (!m.keyboard.empty()) keys.push_back(m.keyboard.pop());
  return keys;
}

TEST_F(XvfbDisplay, WindowTurnsInputIntoKeyWordsAndDriverUnits) {
  host_test::ScratchDir dir;
  host_test::InDirectory here(dir.path());
  pc::MachineConfig config;
  config.time = pc::TimeMode::Real;
  pc::Machine m(config);
  CountingPhone phone;
  std::string error;
  std::unique_ptr<Window> window = Window::open(m, &phone, error);
  ASSERT_TRUE(window) << error;
  m.host = window.get();

  push_key(SDL_SCANCODE_G, SDLK_g, KMOD_LSHIFT);
  push_key(SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE);
  push_key(SDL_SCANCODE_KP_3, SDLK_KP_3, KMOD_NUM);
  window->pump();
  EXPECT_EQ(take_keys(m), (std::vector<std::uint16_t>{0x2247, 0x3B00, 0x5133}));

  // The mouse in driver units: x 0..639 across the screen, y the mode's rows.
  pc::bios_set_mode(0x13);
  SDL_Rect area = window->screen_area();
  EXPECT_EQ(area.w * 3, area.h * 4);
  // The window opened at the largest 4:3 size within 90 % of the 1024x768
  // desktop, and the screen fills it.
  EXPECT_EQ(area.w, 1024 * 9 / 10 / 4 * 4);
  EXPECT_EQ(area.x, 0);
  EXPECT_EQ(area.y, 0);
  push_motion(area.x + area.w / 2, area.y + 101 * area.h / 400);  // screen row 50's middle
  window->pump();
  EXPECT_EQ(m.mouse.x, 320);
  EXPECT_EQ(m.mouse.y, 50);
  push_button(true, SDL_BUTTON_LEFT, area.x, area.y + area.h - 1);
  window->pump();
  EXPECT_EQ(m.mouse.buttons, 1);
  EXPECT_EQ(m.mouse.x, 0);
  EXPECT_EQ(m.mouse.y, 199);
  push_button(true, SDL_BUTTON_RIGHT, area.x, area.y);
  push_button(false, SDL_BUTTON_LEFT, area.x, area.y);
  window->pump();
  EXPECT_EQ(m.mouse.buttons, 2);
  push_motion(area.x - 50, area.y + area.h + 50);  // beyond the screen: its edge
  window->pump();
  EXPECT_EQ(m.mouse.x, 0);
  EXPECT_EQ(m.mouse.y, 199);
  pc::bios_set_mode(0x12);
  push_motion(area.x + area.w - 1, area.y + area.h / 2);
  window->pump();
  EXPECT_EQ(m.mouse.x, 639);
  EXPECT_EQ(m.mouse.y, 240);

  // The phone keys go to the phone, not to the program.
  push_key(SDL_SCANCODE_P, SDLK_p, KMOD_LCTRL);
  push_key(SDL_SCANCODE_R, SDLK_r, KMOD_LCTRL);
  window->pump();
  EXPECT_TRUE(m.keyboard.empty());
  EXPECT_EQ(phone.calls, (std::vector<std::string>{"group-graphic", "receive"}));
  EXPECT_EQ(phone.sent, builtin_test_picture());
  PictureRows own{};
  set_picture_pixel(own, 7, 7, true);
  ASSERT_TRUE(write_file("PHONE.NGG", ngg_bytes(own), error));
  push_key(SDL_SCANCODE_P, SDLK_p, KMOD_RCTRL);
  window->pump();
  EXPECT_EQ(phone.sent, own);

  // The bell with no sound device is silent and harmless.
  window->bell();
  m.host = nullptr;
}

// Ctrl+P beams phone.ngg of the data directory only when the program could
// take it too; otherwise the title (and standard error) says why, and the
// phone sends the test picture. Nothing is read from outside, nothing waited
// on, no more than a picture file's bytes read.
TEST_F(XvfbDisplay, CtrlPSaysWhyAPhoneNggIsNotTaken) {
  host_test::ScratchDir dir, outside;
  host_test::InDirectory here(dir.path());
  pc::MachineConfig config;
  config.time = pc::TimeMode::Real;
  pc::Machine m(config);
  CountingPhone phone;
  std::string error;
  std::unique_ptr<Window> window = Window::open(m, &phone, error);
  ASSERT_TRUE(window) << error;
  m.host = window.get();
  PictureRows own{};
  set_picture_pixel(own, 9, 9, true);
  ASSERT_TRUE(write_file(outside.file("secret.ngg"), ngg_bytes(own), error));
  std::vector<std::uint8_t> long_file = ngg_bytes(own);
  long_file.resize(PHONE_PICTURE_LIMIT + 1, '0');
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string note;
  };
  const std::string test_picture = "; the phone sends a test picture";
  const Case cases[] = {
      {"a link out", [&] { std::filesystem::create_symlink(outside.file("secret.ngg"), "phone.ngg"); },
       "'phone.ngg' is a link that leads out of its directory or to nothing" + test_picture},
      {"a fifo", [] { ASSERT_EQ(::mkfifo("Phone.NGG", 0600), 0); }, "'Phone.NGG' is not a regular file" + test_picture},
      {"too long", [&] { host_test::write_bytes("PHONE.NGG", long_file); },
       "'PHONE.NGG' is larger than " + std::to_string(PHONE_PICTURE_LIMIT) + " bytes" + test_picture},
      {"a link inside", [&] {
         ASSERT_TRUE(write_file("mine.ngg", ngg_bytes(own), error));
         std::filesystem::create_symlink("mine.ngg", "phone.ngg");
       }, "the phone sends phone.ngg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"phone.ngg", "Phone.NGG", "PHONE.NGG"}) std::filesystem::remove(name);
    c.make();
    phone.sent = {};
    ::testing::internal::CaptureStderr();
    push_key(SDL_SCANCODE_P, SDLK_p, KMOD_LCTRL);
    window->pump();
    const std::string told = ::testing::internal::GetCapturedStderr();
    const std::string title = window->title();
    ASSERT_GE(title.size(), c.note.size());
    EXPECT_EQ(title.substr(title.size() - c.note.size()), c.note) << title;
    const bool taken = c.note.find(test_picture) == std::string::npos;
    EXPECT_EQ(phone.sent, taken ? own : builtin_test_picture());
    EXPECT_EQ(told, taken ? "" : "vekpaint: " + c.note + "\n");
  }
  m.host = nullptr;
}

TEST_F(XvfbDisplay, ClosingTheWindowPressesEscUntilTheProgramEnds) {
  pc::MachineConfig config;
  config.time = pc::TimeMode::Real;
  pc::Machine m(config);
  std::string error;
  std::unique_ptr<Window> window = Window::open(m, nullptr, error);
  ASSERT_TRUE(window) << error;
  m.host = window.get();
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  // The presses are 200 ms apart on the host's clock, counted from the
  // first; a slow host may spend part of that before the read below.
  const auto closed = std::chrono::steady_clock::now();
  window->pump();
  EXPECT_TRUE(window->closing());
  EXPECT_EQ(take_keys(m), (std::vector<std::uint16_t>{0x011B}));
  window->pump();  // not again at once
  EXPECT_TRUE(m.keyboard.empty());
  // A program still running after a while gets another ESC, and the machine
  // hands it over through the BIOS as any key.
  EXPECT_EQ(pc::bios_read_key(), 0x011B);
  EXPECT_GE(std::chrono::steady_clock::now() - closed, 200ms);
  m.host = nullptr;
}

TEST_F(XvfbDisplay, TheScreenAndThePointerAreShownAndUnchangedFramesSkipped) {
  pc::MachineConfig config;
  config.time = pc::TimeMode::Real;
  pc::Machine m(config);
  std::string error;
  std::unique_ptr<Window> window = Window::open(m, nullptr, error);
  ASSERT_TRUE(window) << error;
  m.host = window.get();
  pc::bios_set_mode(0x13);
  std::fill(m.vga.linear(), m.vga.linear() + 64000, std::uint8_t{4});
  window->render();
  int frames = window->frames();
  window->render();
  EXPECT_EQ(window->frames(), frames);  // nothing changed, nothing presented
  // The loop's pumps present a change once the last frame is a frame
  // interval old, and nothing while the screen stays as it is.
  std::this_thread::sleep_for(30ms);
  for (int i = 0; i < 5; ++i) window->pump();
  EXPECT_EQ(window->frames(), frames);
  m.vga.write_pixel(0, 0, 4);  // the same colour: still a write
  window->pump();
  EXPECT_EQ(window->frames(), frames + 1);
  window->pump();
  EXPECT_EQ(window->frames(), frames + 1);
  frames = window->frames();

  SDL_Rect area = window->screen_area();
  auto pixel_at = [&](int x, int y) { return window->shown_pixel(x, y); };
  const pc::Rgb red = m.vga.palette(4);
  const std::uint32_t want = static_cast<std::uint32_t>(red.r << 16 | red.g << 8 | red.b);
  EXPECT_EQ(pixel_at(area.x + area.w / 2, area.y + area.h / 2), want);
  EXPECT_EQ(pixel_at(area.x + area.w - 1, area.y + area.h - 1), want);

  // The pointer, once shown, is drawn over the screen at the mouse position
  // (its outline black, its inside white), never into display memory.
  m.mouse.set(320, 100, 0);
  m.mouse.visibility = 0;
  window->render();
  EXPECT_EQ(window->frames(), frames + 1);
  // Screen pixel (160, 100) and (161, 102), inside the arrow's outline.
  auto at = [&](int px, int py) {
    return pixel_at(area.x + (2 * px + 1) * area.w / 640, area.y + (2 * py + 1) * area.h / 400);
  };
  EXPECT_EQ(at(160, 100), 0x000000u);
  EXPECT_EQ(at(161, 102), 0xFFFFFFu);
  EXPECT_EQ(m.vga.linear()[100 * 320 + 160], 4);
  m.host = nullptr;
}

// The vekpaint binary opens its window on the display, and a stop signal ends
// it as closing the window does (ESC until the program has ended), with the
// status 128 + the signal.
TEST_F(XvfbDisplay, VekpaintRunsInTheWindowAndClosesCleanly) {
  std::string binary = std::string(VEK_BINARY_DIR) + "/vekpaint";
  if (access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << binary << " is not built";
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
  SCOPED_TRACE(signal);
  host_test::ScratchDir dir;
  std::string output = dir.file("output.txt");
  host_test::write_text(dir.file("lsan.supp"), "leak:libdbus-1.so\n");
  pid_t pid = spawn({binary, "--data", dir.path().string(), "--line", "none"},
                    {"LSAN_OPTIONS=suppressions=" + dir.file("lsan.supp")}, output);
  ASSERT_GT(pid, 0);
  // Wait for its window (or for an early end).
  auto deadline = std::chrono::steady_clock::now() + 10s;
  bool ended = false;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    if (have_window_tools() && !window_id(display_, "Vekpaint").empty()) break;
    std::this_thread::sleep_for(100ms);
  }
  if (!ended) {
    std::this_thread::sleep_for(300ms);  // let the program reach its main loop
    kill(pid, signal);
    status = wait_for_exit(pid, 10000ms);
    if (status == -1) stop(pid);
  }
  std::string text = host_test::read_text(output);
  ASSERT_NE(status, -1) << "vekpaint did not end after its window was closed\n" << text;
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << text;
  EXPECT_EQ(text.find("cannot open the window"), std::string::npos) << text;
  EXPECT_EQ(text.find("did not end"), std::string::npos) << "the program had to be stopped:\n" << text;
  }
}

// Real X input through the XTest extension, loaded at run time so the tests
// need no X development files.
class FakeInput {
 public:
  explicit FakeInput(const std::string& display) {
    x11_ = dlopen("libX11.so.6", RTLD_NOW);
    xtst_ = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11_ || !xtst_) return;
    auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(x11_, "XOpenDisplay"));
    close_ = reinterpret_cast<int (*)(void*)>(dlsym(x11_, "XCloseDisplay"));
    flush_ = reinterpret_cast<int (*)(void*)>(dlsym(x11_, "XFlush"));
    keycode_ = reinterpret_cast<unsigned char (*)(void*, unsigned long)>(
        dlsym(x11_, "XKeysymToKeycode"));
    motion_ = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(
        dlsym(xtst_, "XTestFakeMotionEvent"));
    button_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(
        dlsym(xtst_, "XTestFakeButtonEvent"));
    key_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(
        dlsym(xtst_, "XTestFakeKeyEvent"));
    if (open && close_ && flush_ && keycode_ && motion_ && button_ && key_)
      display_ = open(display.c_str());
  }
  ~FakeInput() {
    if (display_) close_(display_);
    if (xtst_) dlclose(xtst_);
    if (x11_) dlclose(x11_);
  }
  FakeInput(const FakeInput&) = delete;
  FakeInput& operator=(const FakeInput&) = delete;
  bool ready() const { return display_ != nullptr; }
  void move(int x, int y) {
    motion_(display_, 0, x, y, 0);
    flush_(display_);
  }
  void click(unsigned button) {
    button_(display_, button, 1, 0);
    flush_(display_);
    std::this_thread::sleep_for(150ms);
    button_(display_, button, 0, 0);
    flush_(display_);
  }
  void type(unsigned long keysym) {
    unsigned code = keycode_(display_, keysym);
    key_(display_, code, 1, 0);
    flush_(display_);
    std::this_thread::sleep_for(50ms);
    key_(display_, code, 0, 0);
    flush_(display_);
  }

 private:
  void* x11_ = nullptr;
  void* xtst_ = nullptr;
  void* display_ = nullptr;
  int (*close_)(void*) = nullptr;
  int (*flush_)(void*) = nullptr;
  unsigned char (*keycode_)(void*, unsigned long) = nullptr;
  int (*motion_)(void*, int, int, int, unsigned long) = nullptr;
  int (*button_)(void*, unsigned, int, unsigned long) = nullptr;
  int (*key_)(void*, unsigned, int, unsigned long) = nullptr;
};

// Where the window whose title begins with `name` is on the screen: x, y,
// width, height.
std::optional<std::array<int, 4>> find_window(const std::string& display, const std::string& name) {
  std::string id = window_id(display, name);
  if (id.empty()) return std::nullopt;
  std::string text = command_output("LC_ALL=C xwininfo -display " + display + " -id " + id + " 2>/dev/null");
  std::array<int, 4> geometry{-1, -1, -1, -1};
  const char* keys[4] = {"Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"};
  for (int i = 0; i < 4; ++i) {
    std::size_t key = text.find(keys[i]);
    if (key == std::string::npos) return std::nullopt;
    geometry[static_cast<std::size_t>(i)] = std::atoi(text.c_str() + key + std::strlen(keys[i]));
  }
  if (geometry[2] <= 0 || geometry[3] <= 0) return std::nullopt;
  return geometry;
}

// The snapshot's pixel (x, y) as 0xRRGGBB.
std::uint32_t png_pixel(const std::string& path, int x, int y, int& width) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return 0xFFFFFFFF;
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  width = static_cast<int>(image.width);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return 0xFFFFFFFF;
  std::size_t at = static_cast<std::size_t>((y * width + x) * 3);
  return static_cast<std::uint32_t>(pixels[at] << 16 | pixels[at + 1] << 8 | pixels[at + 2]);
}

// The binary in its window takes real X input: a click in the editor grid
// sets a picture pixel, then the key I inverts the picture. A scenario on the
// real clock snapshots the screen and then ends the program with ESC.
TEST_F(XvfbDisplay, VekpaintInItsWindowAnswersRealKeysAndTheMouse) {
  std::string binary = std::string(VEK_BINARY_DIR) + "/vekpaint";
  if (access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << binary << " is not built";
  if (!have_window_tools()) GTEST_SKIP() << "xwininfo or xprop is not installed";
  FakeInput input(display_);
  if (!input.ready()) GTEST_SKIP() << "the X test extension (libXtst) is not available";
  host_test::ScratchDir dir;
  std::filesystem::copy_file(std::string(VEK_SOURCE_DIR) + "/data/VEK.14", dir.file("VEK.14"));
  host_test::write_text(dir.file("s.txt"), "wait 6\nsnapshot " + dir.file("shot.png") + "\n");
  host_test::write_text(dir.file("lsan.supp"), "leak:libdbus-1.so\n");
  std::string output = dir.file("output.txt");
  pid_t pid = spawn({binary, "--data", dir.path().string(), "--line", "none", "--script",
                     dir.file("s.txt")},
                    {"LSAN_OPTIONS=suppressions=" + dir.file("lsan.supp")}, output);
  ASSERT_GT(pid, 0);
  std::optional<std::array<int, 4>> where;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!where && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    where = find_window(display_, "Vekpaint");
  }
  if (!where) {
    stop(pid);
    FAIL() << "no window\n" << host_test::read_text(output);
  }
  std::this_thread::sleep_for(500ms);  // the editor screen is up
  auto [wx, wy, ww, wh] = *where;
  // The largest 4:3 area fills the window's middle; screen pixel (px, py) of
  // the 320x200 editor is at these window coordinates.
  int aw = std::min(ww, wh * 4 / 3), ah = aw * 3 / 4;
  int ax = wx + (ww - aw) / 2, ay = wy + (wh - ah) / 2;
  auto screen_x = [&](double px) { return ax + static_cast<int>(px * aw / 320); };
  auto screen_y = [&](double py) { return ay + static_cast<int>(py * ah / 200); };
  input.move(screen_x(42), screen_y(22.5));  // grid cell (10, 5)
  std::this_thread::sleep_for(100ms);
  input.click(1);
  input.move(screen_x(300), screen_y(150));  // away from the grid
  std::this_thread::sleep_for(200ms);
  input.type(0x69);  // XK_i: invert
  int status = wait_for_exit(pid, 20000ms);
  if (status == -1) stop(pid);
  std::string text = host_test::read_text(output);
  ASSERT_NE(status, -1) << "vekpaint did not end\n" << text;
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  int width = 0;
  std::uint32_t clicked = png_pixel(dir.file("shot.png"), 42, 22, width);
  std::uint32_t other = png_pixel(dir.file("shot.png"), 242, 42, width);
  EXPECT_EQ(width, 320) << text;
  pc::Vga vga;
  vga.set_mode(0x13);
  auto rgb = [&](std::uint8_t index) {
    pc::Rgb c = vga.palette(index);
    return static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
  };
  EXPECT_EQ(other, rgb(0)) << "the picture was not inverted";
  EXPECT_EQ(clicked, rgb(10)) << "the click did not set the pixel before the inversion";
}


// ---- no display -------------------------------------------------------------

// The environment of this process with `names` left out and `extra` added.
std::vector<std::string> environment_without(const std::vector<std::string>& names,
                                             const std::vector<std::string>& extra) {
  std::vector<std::string> env(extra);
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool drop = false;
    for (const std::string& name : names) drop = drop || entry.rfind(name + "=", 0) == 0;
    if (!drop) env.push_back(entry);
  }
  return env;
}

pid_t spawn_with_environment(const std::vector<std::string>& args, std::vector<std::string> env,
                             const std::string& output) {
  std::vector<char*> envp, argv;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args_copy(args);
  for (std::string& a : args_copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Without a display the window refuses at once, says why and names
// --headless, with the exit status of a bad command line; the program does
// not start. An explicit SDL_VIDEODRIVER is taken as asked.
TEST(WindowWithoutDisplay, RefusesAndNamesHeadlessUnlessAVideoDriverIsNamed) {
  std::string binary = std::string(VEK_BINARY_DIR) + "/vekpaint";
  if (access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << binary << " is not built";
  host_test::ScratchDir dir;
  const std::vector<std::string> display_vars{"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  std::string output = dir.file("output.txt");
  pid_t pid = spawn_with_environment({binary, "--data", dir.path().string(), "--line", "none"},
                                     environment_without(display_vars, {}), output);
  ASSERT_GT(pid, 0);
  int status = wait_for_exit(pid, 20000ms);
  if (status == -1) stop(pid);
  std::string text = host_test::read_text(output);
  ASSERT_NE(status, -1) << "vekpaint ran on without a display\n" << text;
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 2) << text;
  EXPECT_NE(text.find("no display"), std::string::npos) << text;
  EXPECT_NE(text.find("--headless"), std::string::npos) << text;
  EXPECT_EQ(text.find("Vekpaint"), std::string::npos) << "the program started:\n" << text;

  // Empty variables count as unset.
  pid = spawn_with_environment({binary, "--data", dir.path().string(), "--line", "none"},
                               environment_without(display_vars, {"DISPLAY=", "WAYLAND_DISPLAY="}), output);
  ASSERT_GT(pid, 0);
  status = wait_for_exit(pid, 20000ms);
  if (status == -1) stop(pid);
  ASSERT_TRUE(status != -1 && WIFEXITED(status)) << host_test::read_text(output);
  EXPECT_EQ(WEXITSTATUS(status), 2) << host_test::read_text(output);

  // A display that names no X server: refused at once with the display's
  // name, never a window that nobody sees.
  int dead = 6000;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(dead)) ||
         std::filesystem::exists("/tmp/.X" + std::to_string(dead) + "-lock"))
    ++dead;
  const std::string dead_display = ":" + std::to_string(dead);
  host_test::write_text(dir.file("lsan.supp"), "leak:libdbus-1.so\n");  // SDL's start leaves it
  pid = spawn_with_environment({binary, "--data", dir.path().string(), "--line", "none"},
                               environment_without(display_vars, {"DISPLAY=" + dead_display,
                                                                  "LSAN_OPTIONS=suppressions=" + dir.file("lsan.supp")}),
                               output);
  ASSERT_GT(pid, 0);
  status = wait_for_exit(pid, 20000ms);
  if (status == -1) stop(pid);
  text = host_test::read_text(output);
  ASSERT_TRUE(status != -1 && WIFEXITED(status)) << "vekpaint ran on at a dead display\n" << text;
  EXPECT_EQ(WEXITSTATUS(status), 2) << text;
  EXPECT_NE(text.find("the display does not answer (DISPLAY=" + dead_display), std::string::npos) << text;
  EXPECT_NE(text.find("--headless"), std::string::npos) << text;

  // SDL_VIDEODRIVER=offscreen: the window opens on it and the run ends as
  // its scenario does.
  host_test::write_text(dir.file("s.txt"), "wait 0.5\n");
  host_test::write_text(dir.file("lsan.supp"), "leak:libdbus-1.so\n");
  pid = spawn_with_environment(
      {binary, "--data", dir.path().string(), "--line", "none", "--script", dir.file("s.txt")},
      environment_without(display_vars, {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                         "LSAN_OPTIONS=suppressions=" + dir.file("lsan.supp")}),
      output);
  ASSERT_GT(pid, 0);
  status = wait_for_exit(pid, 30000ms);
  if (status == -1) stop(pid);
  text = host_test::read_text(output);
  ASSERT_TRUE(status != -1 && WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  EXPECT_EQ(text.find("no display"), std::string::npos) << text;
}

TEST(WindowPictureArea, LargestFourByThreeAreaCentred) {
  struct Case {
    int w, h;
    SDL_Rect area;
  };
  const Case cases[] = {
      {640, 480, {0, 0, 640, 480}},     {1366, 768, {171, 0, 1024, 768}},
      {1600, 900, {200, 0, 1200, 900}}, {701, 533, {0, 4, 701, 525}},
      {643, 911, {0, 214, 643, 482}},   {3840, 2160, {480, 0, 2880, 2160}},
      {2, 2, {-1, -0, 4, 3}},
  };
  for (const Case& c : cases) {
    SDL_Rect got = picture_area(c.w, c.h);
    EXPECT_TRUE(SDL_RectEquals(&got, &c.area))
        << c.w << "x" << c.h << ": " << got.x << "," << got.y << " " << got.w << "x" << got.h;
  }
}

// Sharp at every size: each output pixel is one source pixel's colour, except
// at most one blended pixel at each seam between two source pixels, whose
// colour lies between the two.
TEST(WindowScaling, WholeSourcePixelsWithOnlyTheSeamsBlended) {
  ScreenFrame frame;
  frame.width = 5;
  frame.height = 3;
  const std::uint32_t colours[2] = {0x000000, 0xFFFFFF};
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) frame.pixels.push_back(colours[(x + y) % 2]);
  for (int w : {5, 7, 13, 16, 27}) {
    for (int h : {3, 4, 8, 11}) {
      std::vector<std::uint32_t> image(static_cast<std::size_t>(w * h), 0x123456);
      scale_sharp(frame, SDL_Rect{0, 0, w, h}, reinterpret_cast<std::uint8_t*>(image.data()), w * 4, PixelPacking{});
      for (int oy = 0; oy < h; ++oy) {
        for (int ox = 0; ox < w; ++ox) {
          // The source span this output pixel covers, in 1/(w*h) units.
          const int sx0 = ox * frame.width, sx1 = sx0 + frame.width;  // over w
          const int sy0 = oy * frame.height, sy1 = sy0 + frame.height;  // over h
          const bool inside_x = sx0 / w == (sx1 - 1) / w;
          const bool inside_y = sy0 / h == (sy1 - 1) / h;
          const std::uint32_t got = image[static_cast<std::size_t>(oy * w + ox)];
          if (inside_x && inside_y) {
            ASSERT_EQ(got, frame.pixels[static_cast<std::size_t>((sy0 / h) * frame.width + sx0 / w)])
                << w << "x" << h << " at " << ox << "," << oy;
          } else {
            // A seam between black and white: a grey.
            ASSERT_EQ(got & 0xFF, got >> 8 & 0xFF) << w << "x" << h << " at " << ox << "," << oy;
            ASSERT_EQ(got & 0xFF, got >> 16) << w << "x" << h << " at " << ox << "," << oy;
          }
        }
      }
    }
  }
  // A pixel format with its colours elsewhere and an alpha channel.
  std::vector<std::uint32_t> image(5 * 3);
  PixelPacking bgra{8, 16, 24, 0xFF};
  scale_sharp(frame, SDL_Rect{0, 0, 5, 3}, reinterpret_cast<std::uint8_t*>(image.data()), 20, bgra);
  EXPECT_EQ(image[0], 0x000000FFu);
  EXPECT_EQ(image[1], 0xFFFFFFFFu);
}

// A frame of only some rows writes exactly what a whole frame writes, at odd
// sizes where output rows straddle the seams between source rows, and
// touches only the output rows those source rows reach.
TEST(WindowScaling, SomeRowsScaleExactlyAsTheWholeFrame) {
  auto pattern = [](int w, int h, std::uint32_t seed) {
    ScreenFrame frame;
    frame.width = w;
    frame.height = h;
    std::uint32_t v = seed;
    for (int i = 0; i < w * h; ++i) {
      v = v * 1103515245u + 12345u;
      frame.pixels.push_back(v >> 8 & 0xFFFFFFu);
    }
    return frame;
  };
  struct Case {
    int source_w, source_h, window_w, window_h, first, end;
  };
  const Case cases[] = {
      {640, 480, 997, 601, 224, 240},  // a text cell of the planar mode
      {640, 480, 701, 533, 0, 1},      // the top row
      {640, 480, 643, 911, 479, 480},  // the bottom row
      {320, 200, 997, 601, 57, 74},    // the pointer's rows in the editor's mode
      {320, 200, 333, 251, 100, 101},  // hardly enlarged
      {640, 480, 401, 301, 17, 18},    // reduced: several source rows an output row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.window_w) + "x" + std::to_string(c.window_h) + " rows " +
                 std::to_string(c.first) + ".." + std::to_string(c.end));
    const SDL_Rect area = picture_area(c.window_w, c.window_h);
    const int pitch = c.window_w * 4;
    auto image_of = [&] { return std::vector<std::uint32_t>(static_cast<std::size_t>(c.window_w * c.window_h), 0x123456); };
    auto bytes = [](std::vector<std::uint32_t>& image) { return reinterpret_cast<std::uint8_t*>(image.data()); };
    ScreenFrame frame = pattern(c.source_w, c.source_h, 1);
    std::vector<std::uint32_t> before = image_of();
    scale_sharp(frame, area, bytes(before), pitch, PixelPacking{});
    // The rows [first, end) change.
    const ScreenFrame other = pattern(c.source_w, c.source_h, 2);
    for (int y = c.first; y < c.end; ++y)
      for (int x = 0; x < c.source_w; ++x)
        frame.pixels[static_cast<std::size_t>(y * c.source_w + x)] = other.pixels[static_cast<std::size_t>(y * c.source_w + x)];
    std::vector<std::uint32_t> partial = before;
    const SDL_Rect written = scale_sharp(frame, area, bytes(partial), pitch, PixelPacking{}, c.first, c.end);
    std::vector<std::uint32_t> whole = image_of();
    scale_sharp(frame, area, bytes(whole), pitch, PixelPacking{});
    ASSERT_TRUE(partial == whole);
    // What was written is the band of rows that differ, across the area.
    int top = c.window_h, bottom = -1;
    for (int y = 0; y < c.window_h; ++y) {
      for (int x = 0; x < c.window_w; ++x) {
        const std::size_t i = static_cast<std::size_t>(y * c.window_w + x);
        if (before[i] != whole[i]) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
    }
    ASSERT_LE(top, bottom);
    EXPECT_EQ(written.x, area.x);
    EXPECT_EQ(written.w, area.w);
    EXPECT_EQ(written.y, top);
    EXPECT_EQ(written.y + written.h - 1, bottom);
  }
  // No rows, nothing written.
  ScreenFrame frame = pattern(8, 6, 3);
  std::vector<std::uint32_t> image(16 * 12, 7);
  EXPECT_EQ(scale_sharp(frame, SDL_Rect{0, 0, 16, 12}, reinterpret_cast<std::uint8_t*>(image.data()), 64,
                        PixelPacking{}, 3, 3).h, 0);
  EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](std::uint32_t v) { return v == 7; }));
}

// ---- the window at odd sizes, with the editor -------------------------------

// Waits until the window's surface has the size asked for.
bool resize(Window& window, SDL_Window* sdl, int w, int h) {
  SDL_SetWindowSize(sdl, w, h);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    window.pump();
    SDL_Surface* surface = SDL_GetWindowSurface(sdl);
    if (surface != nullptr && surface->w == w && surface->h == h) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// At three odd window sizes the pointer is shown where the mouse is, a click
// on a button lands on that button, and a click in the grid draws the pixel
// that appears under the pointer.
TEST_F(XvfbDisplay, AtOddSizesThePointerAClickAndADrawnPixelLandWhereTheyAppear) {
  sandbox::TempDir dir;
  pc::MachineConfig config;
  config.time = pc::TimeMode::Real;
  pc::Machine m(config);
  reset_app_state();
  sandbox::editor_state(dir);
  std::string error;
  std::unique_ptr<Window> window = Window::open(m, nullptr, error);
  ASSERT_TRUE(window) << error;
  m.host = window.get();
  mouse_reset();
  mouse_cursor(1);
  redraw_editor();
  main_loop_init();
  SDL_Window* sdl = SDL_GetWindowFromID(1);
  ASSERT_NE(sdl, nullptr);
  auto palette = [&](std::uint8_t index) {
    pc::Rgb c = m.vga.palette(index);
    return static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
  };

  const std::array<std::array<int, 2>, 3> sizes{{{701, 533}, {997, 601}, {643, 911}}};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto [w, h] = sizes[i];
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    ASSERT_TRUE(resize(*window, sdl, w, h));
    // The middle of screen pixel (px, py) in window pixels, from the largest
    // 4:3 area in the window's middle.
    const int aw = std::min(w, h * 4 / 3), ah = aw * 3 / 4;
    const int ax = (w - aw) / 2, ay = (h - ah) / 2;
    auto wx = [&](int px) { return ax + (2 * px + 1) * aw / 640; };
    auto wy = [&](int py) { return ay + (2 * py + 1) * ah / 400; };
    auto settle = [&] {
      window->pump();
      for (int pass = 0; pass < 3; ++pass) main_loop_pass();
      window->render();
    };

    // The pointer: the mouse over screen pixel (150, 120), below the grid.
    push_motion(wx(150), wy(120));
    settle();
    EXPECT_EQ(m.mouse.x / 2, 150);
    EXPECT_EQ(m.mouse.y, 120);
    EXPECT_EQ(window->shown_pixel(wx(150), wy(120)), 0x000000u);  // the arrow's tip
    EXPECT_EQ(window->shown_pixel(wx(151), wy(122)), 0xFFFFFFu);  // inside it
    EXPECT_EQ(window->shown_pixel(wx(149), wy(120)), palette(m.vga.pixel(149, 120)));  // beside it

    // A pixel drawn: grid cell (10 + i, 5), screen pixel (4 c + 2, 4 r + 2).
    const int column = 10 + static_cast<int>(i), row = 5;
    ASSERT_FALSE(::picture_pixel(column, row));
    Picture expected = app.picture;
    {
      const Picture keep = app.picture;
      picture_set_pixel(column, row);
      expected = app.picture;
      app.picture = keep;
    }
    push_button(true, SDL_BUTTON_LEFT, wx(4 * column + 2), wy(4 * row + 2));
    settle();
    push_button(false, SDL_BUTTON_LEFT, wx(4 * column + 2), wy(4 * row + 2));
    settle();
    EXPECT_EQ(app.picture, expected);  // that pixel and no other
    push_motion(wx(150), wy(120));
    settle();
    EXPECT_EQ(window->shown_pixel(wx(4 * column + 2), wy(4 * row + 2)), palette(static_cast<std::uint8_t>(app.color_on)));
    EXPECT_EQ(window->shown_pixel(wx(4 * column + 6), wy(4 * row + 2)), palette(static_cast<std::uint8_t>(app.color_off)));

    // A click on the Invert button (screen pixel 300, 37).
    const Picture before = app.picture;
    push_button(true, SDL_BUTTON_LEFT, wx(300), wy(37));
    settle();
    push_button(false, SDL_BUTTON_LEFT, wx(300), wy(37));
    settle();
    for (std::size_t b = 0; b < before.size(); ++b)
      ASSERT_EQ(app.picture[b], static_cast<std::uint8_t>(~before[b])) << "byte " << b;
    push_button(true, SDL_BUTTON_LEFT, wx(300), wy(37));  // and back
    settle();
    push_button(false, SDL_BUTTON_LEFT, wx(300), wy(37));
    settle();
    ASSERT_EQ(app.picture, before);
  }
  m.host = nullptr;
  reset_app_state();
}

// At an odd window size, each frame after a small change (a text cell, a
// pixel, display memory, the pointer shown, moved and hidden) presents only a
// band of rows, and the picture in the window is then exactly the whole
// screen converted and scaled afresh.
TEST_F(XvfbDisplay, APartialFrameShowsWhatAWholeFrameShows) {
  pc::MachineConfig config;
  config.time = pc::TimeMode::Real;
  pc::Machine m(config);
  std::string error;
  std::unique_ptr<Window> window = Window::open(m, nullptr, error);
  ASSERT_TRUE(window) << error;
  m.host = window.get();
  SDL_Window* sdl = SDL_GetWindowFromID(1);
  ASSERT_NE(sdl, nullptr);
  constexpr int kW = 997, kH = 601;
  ASSERT_TRUE(resize(*window, sdl, kW, kH));

  // The window's picture against the screen converted and scaled whole.
  auto matches_whole_frame = [&]() -> ::testing::AssertionResult {
    ScreenFrame frame;
    capture_screen(m.vga, m.mouse, frame);
    std::vector<std::uint32_t> want(static_cast<std::size_t>(kW * kH), 0);
    const SDL_Rect area = picture_area(kW, kH);
    scale_sharp(frame, area, reinterpret_cast<std::uint8_t*>(want.data()), kW * 4, PixelPacking{});
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const std::uint32_t got = window->shown_pixel(x, y);
        if (got != want[static_cast<std::size_t>(y * kW + x)])
          return ::testing::AssertionFailure() << "window pixel " << x << "," << y << " is " << std::hex << got
                                               << ", a whole frame has " << want[static_cast<std::size_t>(y * kW + x)];
      }
    }
    return ::testing::AssertionSuccess();
  };

  struct Step {
    const char* what;
    void (*act)(pc::Machine&);
  };
  const Step steps[] = {
      {"a text cell", [](pc::Machine&) {
         pc::bios_set_cursor(14, 21);
         pc::bios_write_char_attr('_', 0x0E, 1);
       }},
      {"the cell again, blank", [](pc::Machine& mm) {
         mm.vga.set_cursor(14, 21);
         mm.vga.write_char_attr(' ', 0x0E, 1);
       }},
      {"a pixel", [](pc::Machine& mm) { mm.vga.write_pixel(mm.vga.width() - 1, mm.vga.height() - 1, 12); }},
      {"display memory", [](pc::Machine& mm) { mm.vga.memory_write(0, 0xA5); }},
      {"the pointer shown", [](pc::Machine& mm) {
         mm.mouse.set(200, 60, 0);
         mm.mouse.visibility = 0;
       }},
      {"the pointer moved along its rows", [](pc::Machine& mm) { mm.mouse.set(420, 60, 0); }},
      {"the pointer moved down a little", [](pc::Machine& mm) { mm.mouse.set(410, 75, 0); }},
      {"the pointer hidden", [](pc::Machine& mm) { mm.mouse.visibility = -1; }},
  };
  for (std::uint8_t mode : {std::uint8_t{0x12}, std::uint8_t{0x13}}) {
    pc::bios_set_mode(mode);
    // Some text on every row, in colours.
    for (int r = 0; r < m.vga.rows(); ++r) {
      pc::bios_set_cursor(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r % 7));
      pc::bios_write_char_attr(static_cast<std::uint8_t>('A' + r % 26), static_cast<std::uint8_t>(1 + r % 15), 30);
    }
    window->render();
    SCOPED_TRACE("mode " + std::to_string(mode));
    EXPECT_EQ(window->last_update().h, kH);  // a new mode: the whole window
    EXPECT_TRUE(matches_whole_frame());
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      const int frames = window->frames();
      step.act(m);
      window->render();
      EXPECT_EQ(window->frames(), frames + 1);
      const SDL_Rect update = window->last_update();
      EXPECT_GT(update.h, 0);
      EXPECT_LT(update.h, kH / 4);
      EXPECT_TRUE(matches_whole_frame());
    }
  }
  // A write that changes nothing shown presents nothing.
  const int frames = window->frames();
  m.vga.memory_write(65000, 1);
  window->render();
  EXPECT_EQ(window->frames(), frames);
  m.host = nullptr;
}

// A machine on real time with the window open on it.
struct WindowOnMachine {
  WindowOnMachine() : machine(real_time()) {
    std::string error;
    window = Window::open(machine, nullptr, error);
    if (window) machine.host = window.get();
    failure = error;
  }
  ~WindowOnMachine() { machine.host = nullptr; }
  static pc::MachineConfig real_time() {
    pc::MachineConfig config;
    config.time = pc::TimeMode::Real;
    return config;
  }
  pc::Machine machine;
  std::unique_ptr<Window> window;
  std::string failure;
};

TEST_F(XvfbDisplay, F11AndAltEnterToggleFullScreen) {
  WindowOnMachine opened;
  ASSERT_TRUE(opened.window) << opened.failure;
  pc::Machine& m = opened.machine;
  Window* window = opened.window.get();
  SDL_Window* sdl = SDL_GetWindowFromID(1);
  auto surface_size = [&] {
    auto deadline = std::chrono::steady_clock::now() + 2s;
    std::array<int, 2> size{};
    do {
      window->pump();
      SDL_Surface* surface = SDL_GetWindowSurface(sdl);
      size = {surface ? surface->w : 0, surface ? surface->h : 0};
      std::this_thread::sleep_for(20ms);
    } while (size != std::array<int, 2>{1024, 768} && window->fullscreen() &&
             std::chrono::steady_clock::now() < deadline);
    return size;
  };
  push_key(SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE);
  window->pump();
  EXPECT_TRUE(window->fullscreen());
  EXPECT_EQ(surface_size(), (std::array<int, 2>{1024, 768}));
  push_key(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);
  window->pump();
  EXPECT_FALSE(window->fullscreen());
  push_key(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_RALT);
  window->pump();
  EXPECT_TRUE(window->fullscreen());
  push_key(SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE);
  window->pump();
  EXPECT_FALSE(window->fullscreen());
  EXPECT_TRUE(m.keyboard.empty());  // none of them reached the program
  // Shift+F11 and plain Enter are the PC's.
  push_key(SDL_SCANCODE_F11, SDLK_F11, KMOD_LSHIFT);
  push_key(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE);
  window->pump();
  EXPECT_FALSE(window->fullscreen());
  EXPECT_EQ(take_keys(m), (std::vector<std::uint16_t>{0x8700, 0x1C0D}));
  m.host = nullptr;
}

// The window's geometry as the X server has it ("WxH"), read from xwininfo
// by its title; "" when it is not found.
std::string x_window_size(const std::string& display) {
  std::FILE* pipe = popen(("xwininfo -display " + display + " -root -tree 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return {};
  std::string text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  const std::size_t at = text.find("\"Vekpaint\": (");
  if (at == std::string::npos) return {};
  const std::size_t close = text.find(')', at);
  const std::size_t start = text.find_first_not_of(' ', close + 1);
  const std::size_t end = text.find('+', start);
  return text.substr(start, end - start);
}

// Without a window manager nobody carries out a request for full screen: the
// window itself takes the whole screen and gives it back, and what it draws
// is always the size the X server shows.
TEST_F(XvfbDisplay, FullScreenWithoutAWindowManagerShowsTheWholePictureAndComesBack) {
  if (!have_program("xwininfo")) GTEST_SKIP() << "xwininfo is not installed";
  WindowOnMachine opened;
  ASSERT_TRUE(opened.window) << opened.failure;
  pc::Machine& m = opened.machine;
  Window* window = opened.window.get();
  SDL_Window* sdl = SDL_GetWindowFromID(1);
  // Pumps until the X server shows `wanted` ("" = any size), then a little
  // longer; what it shows then.
  auto settle = [&](const std::string& wanted) {
    auto deadline = std::chrono::steady_clock::now() + 3s;
    std::string seen;
    do {
      window->pump();
      window->render();
      std::this_thread::sleep_for(20ms);
      seen = x_window_size(display_);
    } while ((wanted.empty() ? seen.empty() : seen != wanted) && std::chrono::steady_clock::now() < deadline);
    for (int i = 0; i < 10; ++i) {  // let the last events arrive
      window->pump();
      window->render();
      std::this_thread::sleep_for(20ms);
    }
    return x_window_size(display_);
  };
  auto surface_size = [&] {
    SDL_Surface* surface = SDL_GetWindowSurface(sdl);
    return surface ? std::to_string(surface->w) + "x" + std::to_string(surface->h) : std::string();
  };
  const std::string windowed = settle("");
  ASSERT_FALSE(windowed.empty());
  EXPECT_EQ(surface_size(), windowed);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    push_key(SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE);
    EXPECT_EQ(settle("1024x768"), "1024x768") << "full screen";
    EXPECT_TRUE(window->fullscreen());
    EXPECT_EQ(surface_size(), "1024x768") << "the picture is drawn for the whole screen";
    const SDL_Rect area = window->screen_area();
    EXPECT_EQ(area.w, 1024);
    EXPECT_EQ(area.h, 768);
    push_key(SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE);
    EXPECT_EQ(settle(windowed), windowed) << "back to the window's size";
    EXPECT_FALSE(window->fullscreen());
    EXPECT_EQ(surface_size(), windowed);
  }
  m.host = nullptr;
}

// ---- the title ----------------------------------------------------------------

class ScriptedLine : public line::Line {
 public:
  std::string describe() const override { return description; }
  Notice notice() const override { return latest; }
  std::string description = "simulated Nokia 6110";
  Notice latest;
};

class LoggingPhone : public CountingPhone {
 public:
  std::optional<line::PhonePicture> last_picture() const override { return picture; }
  std::vector<std::string> log() const override { return lines; }
  std::optional<line::PhonePicture> picture;
  std::vector<std::string> lines;
};

// The title says where first, then what the last exchange did, as the
// program's state shows it from outside.
TEST_F(XvfbDisplay, TheTitleTellsThePortTheLineAndTheLastExchange) {
  pc::MachineConfig config;
  config.time = pc::TimeMode::Real;
  pc::Machine m(config);
  reset_app_state();
  ScriptedLine line;
  LoggingPhone phone;
  WindowSetup setup;
  setup.phone = &phone;
  setup.line = &line;
  std::string error;
  std::unique_ptr<Window> window = Window::open(m, setup, error);
  ASSERT_TRUE(window) << error;
  const std::string dash = " \u2014 ";
  // Before the program opened its port: the line only.
  EXPECT_EQ(window->title().rfind("Vekpaint" + dash + "simulated Nokia 6110" + dash, 0), 0u) << window->title();
  app.com_index = 1;
  app.port_base = 0x2F8;
  window->pump();
  const std::string where = "Vekpaint" + dash + "COM2: simulated Nokia 6110";
  EXPECT_EQ(window->title().rfind(where + dash + "Ctrl+P", 0), 0u) << window->title();
  EXPECT_EQ(std::string(SDL_GetWindowTitle(SDL_GetWindowFromID(1))), window->title());

  struct Step {
    const char* what;
    void (*before)(LoggingPhone&);  // state as the exchange runs
    void (*after)(LoggingPhone&);   // state as it ends
    const char* note;
  };
  const Step steps[] = {
      {"a group graphic sent without a phone that stores it",
       [](LoggingPhone&) {
         app.send_as = SEND_AS_GROUP_GRAPHIC;
         app.initiator_active = 1;
         app.timer_start = 1000;
       },
       [](LoggingPhone&) {
         app.timeout_checked_at = 1010;
         app.initiator_active = 0;
       },
       "sent: group graphic"},
      {"an operator logo the phone stored",
       [](LoggingPhone&) {
         app.send_as = SEND_AS_OPERATOR_LOGO;
         app.mcc = 466;
         app.mnc = 1;
         app.initiator_active = 1;
         app.timer_start = 2000;
       },
       [](LoggingPhone& p) {
         p.lines.push_back("event 1.2 stored operator logo 466-01");
         p.picture = line::PhonePicture{{}, true, 466, 1};
         app.mcc = 262;  // changed in the meantime: the send's own code counts
         app.timeout_checked_at = 2050;
         app.initiator_active = 0;
       },
       "phone stored operator logo 466-01"},
      {"a send the phone never answered",
       [](LoggingPhone&) {
         app.send_as = SEND_AS_GROUP_GRAPHIC;
         app.initiator_active = 1;
         app.timer_start = 3000;
       },
       [](LoggingPhone&) {
         app.timeout_checked_at = 3092;  // 5.05 seconds of ticks
         app.initiator_active = 0;
       },
       "failed: no answer"},
      {"a name card received",
       [](LoggingPhone&) { app.content_complete = 1; },
       [](LoggingPhone&) {
         app.content_complete = 0;
         app.content_kind = CONTENT_NAME_CARD;
       },
       "received: name card"},
      {"a receive the phone broke off",
       [](LoggingPhone&) {
         app.timer_armed = 1;
         app.timer_start = 5000;
         app.timeout_checked_at = 5010;
       },
       [](LoggingPhone&) {
         app.timeout_checked_at = 5100;
         app.timer_armed = 0;
       },
       "failed: no answer"},
  };
  for (const Step& step : steps) {
    step.before(phone);
    window->pump();
    step.after(phone);
    window->pump();
    EXPECT_EQ(window->title(), where + dash + step.note) << step.what;
  }

  // A notice of the line is shown once, when it is new.
  line.latest = {1, "dongle lost: /dev/ttyUSB0, waiting for it"};
  window->pump();
  EXPECT_EQ(window->title(), where + dash + "dongle lost: /dev/ttyUSB0, waiting for it");
  app.content_complete = 1;
  window->pump();
  app.content_complete = 0;
  app.content_kind = CONTENT_GROUP_GRAPHIC;
  window->pump();
  EXPECT_EQ(window->title(), where + dash + "received: group graphic");
  // The window's own keys still put their note there.
  push_key(SDL_SCANCODE_R, SDLK_r, KMOD_LCTRL);
  window->pump();
  EXPECT_EQ(window->title(), where + dash + "the phone waits for a picture");
  reset_app_state();
}

// --quiet: the bell opens no sound device and makes no sound.
TEST_F(XvfbDisplay, QuietKeepsTheBellSilent) {
  pc::MachineConfig config;
  config.time = pc::TimeMode::Real;
  pc::Machine m(config);
  WindowSetup setup;
  setup.quiet = true;
  std::string error;
  std::unique_ptr<Window> window = Window::open(m, setup, error);
  ASSERT_TRUE(window) << error;
  window->bell();
  EXPECT_FALSE(window->has_sound());
  window.reset();
  setup.quiet = false;  // SDL_AUDIODRIVER=dummy: a device to play on
  window = Window::open(m, setup, error);
  ASSERT_TRUE(window) << error;
  window->bell();
  EXPECT_TRUE(window->has_sound());
}

// Without a sound device (and without SDL_AUDIODRIVER) the window prints
// nothing about sound: no ALSA lines.
TEST_F(XvfbDisplay, NoSoundDeviceNoErrorLines) {
  std::string binary = std::string(VEK_BINARY_DIR) + "/vekpaint";
  if (access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << binary << " is not built";
  host_test::ScratchDir dir;
  // The bell's device is looked for once the editor waits; ESC then ends it.
  host_test::write_text(dir.file("s.txt"), "wait 2\n");
  host_test::write_text(dir.file("lsan.supp"), "leak:libdbus-1.so\n");
  std::filesystem::copy_file(std::string(VEK_SOURCE_DIR) + "/data/VEK.14", dir.file("VEK.14"));
  std::string output = dir.file("output.txt");
  pid_t pid = spawn_with_environment(
      {binary, "--data", dir.path().string(), "--line", "none", "--script", dir.file("s.txt")},
      environment_without({"SDL_AUDIODRIVER"}, {"LSAN_OPTIONS=suppressions=" + dir.file("lsan.supp")}), output);
  ASSERT_GT(pid, 0);
  int status = wait_for_exit(pid, 30000ms);
  if (status == -1) stop(pid);
  std::string text = host_test::read_text(output);
  ASSERT_TRUE(status != -1 && WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  EXPECT_EQ(text.find("ALSA"), std::string::npos) << text;
}

// The vekpaint binary's title names the port and the simulated phone.
TEST_F(XvfbDisplay, VekpaintTitleNamesThePortAndThePhone) {
  std::string binary = std::string(VEK_BINARY_DIR) + "/vekpaint";
  if (access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << binary << " is not built";
  if (!have_window_tools()) GTEST_SKIP() << "xwininfo or xprop is not installed";
  host_test::ScratchDir dir;
  std::filesystem::copy_file(std::string(VEK_SOURCE_DIR) + "/data/VEK.14", dir.file("VEK.14"));
  std::filesystem::copy_file(std::string(VEK_SOURCE_DIR) + "/data/vek.ini", dir.file("vek.ini"));
  host_test::write_text(dir.file("s.txt"), "wait 3\n");
  host_test::write_text(dir.file("lsan.supp"), "leak:libdbus-1.so\n");
  std::string output = dir.file("output.txt");
  pid_t pid = spawn({binary, "--data", dir.path().string(), "--line", "phone:8210", "--script", dir.file("s.txt")},
                    {"LSAN_OPTIONS=suppressions=" + dir.file("lsan.supp")}, output);
  ASSERT_GT(pid, 0);
  const std::string want = "Vekpaint \u2014 COM2: simulated Nokia 8210 \u2014 ";
  std::vector<std::string> titles;
  bool seen = false;
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!seen && std::chrono::steady_clock::now() < deadline && wait_for_exit(pid, 0ms) == -1) {
    titles = window_titles(display_, "Vekpaint");
    for (const std::string& t : titles) seen = seen || t.rfind(want, 0) == 0;
    std::this_thread::sleep_for(100ms);
  }
  stop(pid);
  std::string shown;
  for (const std::string& t : titles) shown += t + "\n";
  EXPECT_TRUE(seen) << shown << host_test::read_text(output);
}

// Ctrl+E and a dropped file (copied, or a photo made 72x14) work in the data
// directory and say so in the title; the program's keyboard never sees them.
TEST_F(XvfbDisplay, CtrlEWritesThePictureAndADroppedFileIsCopiedIn) {
  host_test::ScratchDir dir, from;
  host_test::InDirectory here(dir.path());
  reset_app_state();  // no port opened: the title names none
  pc::MachineConfig config;
  config.time = pc::TimeMode::Real;
  pc::Machine m(config);
  std::string error;
  std::unique_ptr<Window> window = Window::open(m, nullptr, error);
  ASSERT_TRUE(window) << error;
  m.host = window.get();
  auto title = [] {
    for (Uint32 id = 1; id < 64; ++id)
      if (SDL_Window* w = SDL_GetWindowFromID(id)) return std::string(SDL_GetWindowTitle(w));
    return std::string();
  };

  push_key(SDL_SCANCODE_E, SDLK_e, KMOD_LCTRL);
  window->pump();
  EXPECT_TRUE(m.keyboard.empty());
  EXPECT_EQ(title(), "Vekpaint — picture written to VEK001.NGG and VEK001.PNG");
  EXPECT_TRUE(std::filesystem::exists("VEK001.NGG"));
  EXPECT_TRUE(std::filesystem::exists("VEK001.PNG"));

  PictureRows rows{};
  set_picture_pixel(rows, 3, 4, true);
  ASSERT_TRUE(write_file(from.file("Dropped Logo.ngg"), ngg_bytes(rows), error));
  SDL_Event drop{};
  drop.type = SDL_DROPFILE;
  drop.drop.file = SDL_strdup(from.file("Dropped Logo.ngg").c_str());
  SDL_PushEvent(&drop);
  window->pump();
  EXPECT_EQ(title(), "Vekpaint — Dropped Logo.ngg is now DROPPEDL.NGG in the data directory, ready for FILE");
  EXPECT_EQ(host_test::read_text("DROPPEDL.NGG"), host_test::read_text(from.file("Dropped Logo.ngg")));

  // A photo the program cannot open becomes a 72x14 NGG, and the title says so.
  host_test::write_bytes(from.file("photo.jpg"), image_test::make_jpeg({.width = 200, .height = 100, .pixel = [](int x, int) {
                                                  const auto v = static_cast<std::uint8_t>(x);
                                                  return image_test::Rgba{v, 90, static_cast<std::uint8_t>(255 - v), 255};
                                                }}));
  drop.drop.file = SDL_strdup(from.file("photo.jpg").c_str());
  SDL_PushEvent(&drop);
  window->pump();
  EXPECT_EQ(title(),
            "Vekpaint — photo.jpg is now PHOTO.NGG in the data directory, made 72x14 from its 200x100 picture, "
            "ready for FILE");
  EXPECT_EQ(std::filesystem::file_size("PHOTO.NGG"), 16u + 1008u);
  m.host = nullptr;
}

}  // namespace
}  // namespace host
#endif  // VEK_WINDOW
