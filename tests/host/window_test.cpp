// The SDL2 window: key words, the mouse in driver units, the pointer, closing
// with ESC, the phone keys; on an Xvfb display, in this process and as the
// vekpaint binary.
#ifdef VEK_WINDOW
#include "host/window.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dlfcn.h>
#include <png.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "host/picture_files.h"
#include "host_test_util.h"
#include "xvfb_display.h"

using host_test::spawn;
using host_test::stop;
using host_test::wait_for_exit;

// libdbus, which SDL talks to, keeps an allocation for the life of the
// process; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace host {
namespace {

using namespace std::chrono_literals;

// Checks bios_key_word by itself, with no window or display. A word holds the BIOS scan code in
// its high byte and the character in its low byte: 0x2267 is scan code 0x22 with 0x67, 'g'. A
// nullopt row demands that the key gives no word.
TEST(WindowKeys, SdlKeysBecomeBiosKeyWords) {
  struct Case {
    SDL_Scancode scancode;
    SDL_Keycode sym;
    Uint16 mod;
    std::optional<std::uint16_t> word;
  };
  // Shift and Caps Lock cancel each other for letters. Ctrl turns C into 0x03, and Alt and the
  // function keys leave the low byte zero. The AZERTY row shows that a letter follows the keycode,
  // not the key's position: SDL's Q position with SDLK_a gives 0x1E61. Keypad 7 keeps scan code
  // 0x47 with or without Num Lock; only the character goes away.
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

using host_test::have_program;
using host_test::XvfbDisplay;

// Stands in for the phone and records what the window asks of it. Only reception and
// send_group_graphic leave a trace, in call order; the other sends are accepted and dropped, so
// comparing calls says nothing about them.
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
  // Holds the latest graphic only, as each send overwrites it; all zeros until the first.
  std::array<std::uint8_t, 126> sent{};
};

// Queues a key press, which the window sees at its next pump(). The modifiers travel inside the
// event, so no Shift or Ctrl press has to come first, and no release follows. SDL copies the
// event, so a local one is enough.
void push_key(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = sym;
  event.key.keysym.mod = mod;
  SDL_PushEvent(&event);
}

// The coordinates are the window's, not the emulated screen's, so callers add the origin of
// screen_area().
void push_motion(int x, int y) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.x = x;
  event.motion.y = y;
  SDL_PushEvent(&event);
}

// A button event carries its own position, so a press can move the mouse with no motion event
// before it.
void push_button(bool down, Uint8 button, int x, int y) {
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.button = button;
  event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.button.x = x;
  event.button.y = y;
  SDL_PushEvent(&event);
}

// Empties the keyboard buffer as it reads, so a later check sees only keys that arrived after this
// call.
std::vector<std::uint16_t> take_keys(pc::Machine& m) {
  std::vector<std::uint16_t> keys;
  while (!m.keyboard.empty()) keys.push_back(m.keyboard.pop());
  return keys;
}

TEST_F(XvfbDisplay, WindowTurnsInputIntoKeyWordsAndDriverUnits) {
  host_test::ScratchDir dir;
  // The picture file further down is written under a bare name, so it belongs in this scratch
  // directory, which must be current before the window handles any phone key.
  host_test::InDirectory here(dir.path());
  pc::MachineConfig config;
  config.time = pc::TimeMode::Real;
  pc::Machine m(config);
  CountingPhone phone;
  std::string error;
  std::unique_ptr<Window> window = Window::open(m, &phone, error);
  ASSERT_TRUE(window) << error;
  // The machine keeps a plain pointer; the unique_ptr still owns the window.
  m.host = window.get();

  // Three presses wait in the queue and one pump() takes them all, so the comparison also checks
  // that their order is kept.
  push_key(SDL_SCANCODE_G, SDLK_g, KMOD_LSHIFT);
  push_key(SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE);
  push_key(SDL_SCANCODE_KP_3, SDLK_KP_3, KMOD_NUM);
  window->pump();
  EXPECT_EQ(take_keys(m), (std::vector<std::uint16_t>{0x2247, 0x3B00, 0x5133}));

  // The mouse in driver units: x 0..639 across the screen, y the mode's rows.
  pc::bios_set_mode(0x13);
  // The area is the 4:3 rectangle that shows the screen, and it may start away from the window's
  // corner. A width that is a multiple of 640 gives each driver unit the same whole number of
  // window pixels.
  SDL_Rect area = window->screen_area();
  EXPECT_EQ(area.w * 3, area.h * 4);
  EXPECT_EQ(area.w % 640, 0);
  // Halfway across is 640 / 2 = 320. A quarter of the way down is 200 / 4 = 50, because mode 0x13
  // has 200 rows.
  push_motion(area.x + area.w / 2, area.y + area.h / 4);
  window->pump();
  EXPECT_EQ(m.mouse.x, 320);
  EXPECT_EQ(m.mouse.y, 50);
  // The area's last line must map to the last row, not one past it: in an area 480 high, 479 * 200
  // / 480 is 199 after rounding down.
  push_button(true, SDL_BUTTON_LEFT, area.x, area.y + area.h - 1);
  window->pump();
  EXPECT_EQ(m.mouse.buttons, 1);
  EXPECT_EQ(m.mouse.x, 0);
  EXPECT_EQ(m.mouse.y, 199);
  // The right button goes down while the left is still held, then the left is released. The mask
  // goes from 1 through 3 to 2, so each event may change only its own bit.
  push_button(true, SDL_BUTTON_RIGHT, area.x, area.y);
  push_button(false, SDL_BUTTON_LEFT, area.x, area.y);
  window->pump();
  EXPECT_EQ(m.mouse.buttons, 2);
  push_motion(area.x - 50, area.y + area.h + 50);  // beyond the screen: its edge
  window->pump();
  EXPECT_EQ(m.mouse.x, 0);
  EXPECT_EQ(m.mouse.y, 199);
  // Mode 0x12 has 480 rows, so the same half height now gives 240. The area measured in mode 0x13
  // is used again, which relies on the mode change leaving the rectangle where it was.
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
  // PHONE.NGG has not been written yet, so Ctrl+P sends the built-in picture.
  EXPECT_EQ(phone.sent, builtin_test_picture());
  PictureRows own{};
  set_picture_pixel(own, 7, 7, true);
  ASSERT_TRUE(write_file("PHONE.NGG", ngg_bytes(own), error));
  // The file was written after the window opened, so this press passes only if the picture is
  // looked up when the key is pressed. The right Ctrl key must work like the left.
  push_key(SDL_SCANCODE_P, SDLK_p, KMOD_RCTRL);
  window->pump();
  EXPECT_EQ(phone.sent, own);

  // The bell with no sound device is silent and harmless.
  window->bell();
  // The window is declared after the machine and so is destroyed first; clearing the pointer keeps
  // the machine from holding a dead host while it is destroyed itself.
  m.host = nullptr;
}

// Closing does not stop the machine: it becomes the key word of ESC, 0x011B, and the program is
// left to end itself. The window is opened without a phone here, so a null one must be accepted.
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
  window->pump();
  EXPECT_TRUE(window->closing());
  EXPECT_EQ(take_keys(m), (std::vector<std::uint16_t>{0x011B}));
  window->pump();  // not again at once
  EXPECT_TRUE(m.keyboard.empty());
  // A program still running after a while gets another ESC, and the machine
  // hands it over through the BIOS as any key.
  pc::Nanos started = m.clock.now();
  // The buffer was just found empty, so the word read here can only be a repeated ESC that the
  // window adds while the BIOS call waits.
  EXPECT_EQ(pc::bios_read_key(), 0x011B);
  // Only a lower bound: the repeat must not come at once, but a slow host may deliver it later.
  EXPECT_GE(m.clock.now() - started, 150 * pc::kMillisecond);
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
  // Mode 0x13 uses one byte per pixel, 320 * 200 = 64000 bytes, so this paints the whole screen in
  // colour 4.
  std::fill(m.vga.linear(), m.vga.linear() + 64000, std::uint8_t{4});
  window->render();
  // Later checks compare with this count, so frames presented before it do not matter.
  int frames = window->frames();
  window->render();
  EXPECT_EQ(window->frames(), frames);  // nothing changed, nothing presented

  // SDL numbers windows from 1 once its video starts, so this lookup relies on the window under
  // test being the first one opened since then.
  SDL_Renderer* renderer = SDL_GetRenderer(SDL_GetWindowFromID(1));
  ASSERT_NE(renderer, nullptr);
  SDL_Rect area = window->screen_area();
  // Reads back one pixel of what was drawn. The last argument is the pitch, four bytes for a
  // single ARGB pixel, and the mask drops alpha so the result compares with 0xRRGGBB values.
  auto pixel_at = [&](int x, int y) {
    SDL_Rect one{x, y, 1, 1};
    std::uint32_t value = 0;
    SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ARGB8888, &value, 4);
    return value & 0xFFFFFF;
  };
  const pc::Rgb red = m.vga.palette(4);
  const std::uint32_t want = static_cast<std::uint32_t>(red.r << 16 | red.g << 8 | red.b);
  EXPECT_EQ(pixel_at(area.x + area.w / 2, area.y + area.h / 2), want);
  // The corner pixel shows that the picture reaches the last column and line of the area.
  EXPECT_EQ(pixel_at(area.x + area.w - 1, area.y + area.h - 1), want);

  // The pointer, once shown, is drawn over the screen at the mouse position
  // (its outline black, its inside white), never into display memory.
  m.mouse.set(320, 100, 0);
  // Zero means the pointer is shown.
  m.mouse.visibility = 0;
  window->render();
  // Display memory has not changed since the last frame, so the pointer alone must be enough to
  // make render() present a new one.
  EXPECT_EQ(window->frames(), frames + 1);
  // Mouse position (320, 100) is the middle of 640 units by 200 rows, hence the middle of the
  // area.
  int tip_x = area.x + area.w / 2, tip_y = area.y + area.h / 2;
  EXPECT_EQ(pixel_at(tip_x, tip_y), 0x000000u);
  // One screen column right of the tip and about three rows down, inside the arrow: 2 and 7 window
  // pixels in a 640x480 area.
  EXPECT_EQ(pixel_at(tip_x + area.w / 320, tip_y + 3 * area.h / 200), 0xFFFFFFu);
  // Mouse x counts two units per pixel in this mode, so 320 is column 160. The byte under the tip
  // must still be the fill colour.
  EXPECT_EQ(m.vga.linear()[100 * 320 + 160], 4);
  m.host = nullptr;
}

// The vekpaint binary opens its window on the display and ends as ESC ends
// the program when it is asked to close (SIGTERM closes an SDL window).
TEST_F(XvfbDisplay, VekpaintRunsInTheWindowAndClosesCleanly) {
  std::string binary = std::string(VEK_BINARY_DIR) + "/vekpaint";
  if (access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << binary << " is not built";
  host_test::ScratchDir dir;
  std::string output = dir.file("output.txt");
  // The suppression compiled into this test does not reach another process, so the child gets the
  // same rule as a file. Under LeakSanitizer a reported leak would turn its exit status non-zero.
  host_test::write_text(dir.file("lsan.supp"), "leak:libdbus-1.so\n");
  // Only LSAN_OPTIONS is named here; the display and the SDL drivers must come from the
  // environment that SetUp prepared.
  pid_t pid = spawn({binary, "--data", dir.path().string(), "--line", "none"},
                    {"LSAN_OPTIONS=suppressions=" + dir.file("lsan.supp")}, output);
  ASSERT_GT(pid, 0);
  // Wait for its window (or for an early end).
  auto deadline = std::chrono::steady_clock::now() + 10s;
  bool ended = false;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // A successful waitpid reaps the child, so `ended` has to keep the code below from signalling
    // or waiting for that pid again.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    // The quote in the pattern ties the match to the start of a title. Without xwininfo the loop
    // simply runs out its 10 s before the window is closed.
    if (have_program("xwininfo") &&
        std::system(("xwininfo -display " + display_ +
                     " -root -tree 2>/dev/null | grep -q '\"Vekpaint'").c_str()) == 0)
      break;
    std::this_thread::sleep_for(100ms);
  }
  if (!ended) {
    std::this_thread::sleep_for(300ms);  // let the program reach its main loop
    kill(pid, SIGTERM);
    status = wait_for_exit(pid, 10000ms);
    // Status stays -1 after the child is stopped, so the assertion below still fails, with the
    // program's output in its message.
    if (status == -1) stop(pid);
  }
  std::string text = host_test::read_text(output);
  ASSERT_NE(status, -1) << "vekpaint did not end after its window was closed\n" << text;
  // False when a signal killed the program, so a SIGTERM that was not turned into a normal close
  // fails here.
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  EXPECT_EQ(text.find("cannot open the window"), std::string::npos) << text;
}

// Real X input through the XTest extension, loaded at run time so the tests
// need no X development files.
class FakeInput {
 public:
  // Xlib types are spelled as plain C ones: Display* as void*, KeySym and Time as unsigned long,
  // Bool as int. The connection is opened last and only if every function was found, so ready()
  // covers each way this can fail, and the other methods may be called only when it is true.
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
  // The connection goes first, because close_ points into libX11. The null checks cover a
  // constructor that returned early.
  ~FakeInput() {
    if (display_) close_(display_);
    if (xtst_) dlclose(xtst_);
    if (x11_) dlclose(x11_);
  }
  // A copy would close the same connection and libraries a second time.
  FakeInput(const FakeInput&) = delete;
  FakeInput& operator=(const FakeInput&) = delete;
  bool ready() const { return display_ != nullptr; }
  // The coordinates are absolute on X screen 0, not relative to a window. Xlib buffers requests,
  // so without the flush the event could stay in this process.
  void move(int x, int y) {
    motion_(display_, 0, x, y, 0);
    flush_(display_);
  }
  // The third argument is 1 for press and 0 for release. The pause keeps the button down long
  // enough for a program that samples the mouse state to see it.
  void click(unsigned button) {
    button_(display_, button, 1, 0);
    flush_(display_);
    std::this_thread::sleep_for(150ms);
    button_(display_, button, 0, 0);
    flush_(display_);
  }
  // XTest wants a keycode, which depends on the server's keyboard map, so the keysym is looked up
  // first. No modifier is pressed, so the keysym must be one the key gives without Shift.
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

// Where the window called `name` is on the screen: x, y, width, height.
std::optional<std::array<int, 4>> find_window(const std::string& display, const std::string& name) {
  // The name goes between single quotes in a shell command, so it must not contain one. When no
  // window matches, the output lacks the labels below and the result is nullopt.
  std::string command = "xwininfo -display " + display + " -name '" + name + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) text += buffer;
  std::array<int, 4> geometry{-1, -1, -1, -1};
  const char* keys[4] = {"Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"};
  for (int i = 0; i < 4; ++i) {
    std::size_t at = text.find(keys[i]);
    if (at == std::string::npos) return std::nullopt;
    // atoi skips the blanks after the label, so "Width: 640" gives 640.
    geometry[static_cast<std::size_t>(i)] = std::atoi(text.c_str() + at + std::strlen(keys[i]));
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
  // Asks libpng for three bytes per pixel whatever the file stores. It has to be set before
  // PNG_IMAGE_SIZE, which computes the buffer size from it.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  width = static_cast<int>(image.width);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return 0xFFFFFFFF;
  // Row stride 0 above means packed rows. In a 320-wide picture (42, 22) starts at byte (22 * 320
  // + 42) * 3 = 21246.
  std::size_t at = static_cast<std::size_t>((y * width + x) * 3);
  return static_cast<std::uint32_t>(pixels[at] << 16 | pixels[at + 1] << 8 | pixels[at + 2]);
}

// The binary in its window takes real X input: a click in the editor grid
// sets a picture pixel, then the key I inverts the picture. A scenario on the
// real clock snapshots the screen and then ends the program with ESC.
TEST_F(XvfbDisplay, VekpaintInItsWindowAnswersRealKeysAndTheMouse) {
  std::string binary = std::string(VEK_BINARY_DIR) + "/vekpaint";
  if (access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << binary << " is not built";
  if (!have_program("xwininfo")) GTEST_SKIP() << "xwininfo is not installed";
  FakeInput input(display_);
  if (!input.ready()) GTEST_SKIP() << "the X test extension (libXtst) is not available";
  host_test::ScratchDir dir;
  std::filesystem::copy_file(std::string(VEK_SOURCE_DIR) + "/data/VEK.14", dir.file("VEK.14"));
  // The click and the key press below must be handled before this wait runs out, or the snapshot
  // shows the picture without them.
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
    // The child is stopped before FAIL returns from the test, so it does not outlive it.
    stop(pid);
    FAIL() << "no window\n" << host_test::read_text(output);
  }
  std::this_thread::sleep_for(500ms);  // the editor screen is up
  auto [wx, wy, ww, wh] = *where;
  // The 4:3 area fills the window's middle; screen pixel (px, py) of the
  // 320x200 editor is at these window coordinates.
  int factor = std::min(ww / 640, wh / 480);
  int ax = wx + (ww - 640 * factor) / 2, ay = wy + (wh - 480 * factor) / 2;
  // At factor 1 a screen column is 640 / 320 = 2 window pixels wide and a row 480 / 200 = 2.4
  // high, so (42, 22.5) lands 84 right and 54 down from the area's corner.
  auto screen_x = [&](double px) { return ax + static_cast<int>(px * 2 * factor); };
  auto screen_y = [&](double py) { return ay + static_cast<int>(py * 2.4 * factor); };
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
  // Starts at 0 so that a snapshot that cannot be opened also fails the width check.
  int width = 0;
  std::uint32_t clicked = png_pixel(dir.file("shot.png"), 42, 22, width);
  std::uint32_t other = png_pixel(dir.file("shot.png"), 242, 42, width);
  EXPECT_EQ(width, 320) << text;
  // A fresh adapter in the same mode supplies the expected colours, so the test relies on the
  // editor leaving palette entries 0 and 10 at their defaults.
  pc::Vga vga;
  vga.set_mode(0x13);
  auto rgb = [&](std::uint8_t index) {
    pc::Rgb c = vga.palette(index);
    return static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
  };
  // A set cell shows colour 0 and a clear one colour 10. The untouched cell goes from clear to set
  // by the inversion; the clicked one is set first and then cleared, so it ends as 10. A lost
  // click would leave both at 0.
  EXPECT_EQ(other, rgb(0)) << "the picture was not inverted";
  EXPECT_EQ(clicked, rgb(10)) << "the click did not set the pixel before the inversion";
}

}  // namespace
}  // namespace host
#endif  // VEK_WINDOW
