/*
 * Connects a simulated PC to an SDL2 window: its screen and pointer go out, while keys, mouse
 * moves and dropped files come in. open() builds a Window through create(), after which the
 * machine's owner drives it through pump() and idle(). Both pass SDL events to handle(), which
 * updates the machine's keyboard and mouse state, changes the title or sets flags. pump() then
 * calls render() when next_frame_ is due, and render() compares the screen with what it last
 * showed before it draws. Output and input share screen_area(), so a click lands on the pixel
 * drawn under it.
 */
#include "host/window.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "host/data_dir_files.h"
#include "host/key_names.h"
#include "host/picture_files.h"

namespace {
// Static initialisation runs before main, so this is close to the process start.
const std::chrono::steady_clock::time_point kProcessStart = std::chrono::steady_clock::now();
}  // namespace

namespace host {

std::chrono::steady_clock::time_point process_start() { return kProcessStart; }
namespace {

using namespace std::chrono_literals;

constexpr auto kFrameInterval = 16ms;         // about 60 frames a second
constexpr auto kEscapeInterval = 200ms;       // ESC presses after the window was closed
constexpr auto kCloseGiveUp = 10s;            // then the program is stopped
constexpr int kAreaWidth = 640, kAreaHeight = 480;  // the 4:3 area at factor 1
constexpr int kBellHz = 880;
constexpr int kBellMilliseconds = 100;

// The mouse pointer: X outline, . fill, blank transparent; hot spot top left.
constexpr std::array<const char*, 17> kArrow{
    "X          ", "XX         ", "X.X        ", "X..X       ", "X...X      ", "X....X     ",
    "X.....X    ", "X......X   ", "X.......X  ", "X........X ", "X.....XXXXX", "X..X..X    ",
    "X.X X..X   ", "XX  X..X   ", "X    X..X  ", "     X..X  ", "      XX   ",
};
// Has to equal the length of the kArrow rows: create() reads this many characters from each row
// and uses it for the texture's width and row size.
constexpr int kArrowWidth = 11;

// Packs a colour as opaque ARGB8888, the format of the textures below: r=1, g=2, b=3 gives
// 0xFF010203.
std::uint32_t argb(pc::Rgb c) {
  return 0xFF000000u | static_cast<std::uint32_t>(c.r) << 16 |
         static_cast<std::uint32_t>(c.g) << 8 | c.b;
}

std::string sdl_error() { return SDL_GetError(); }

// The phone's picture for Ctrl+P: phone.ngg (any case) in the data directory.
std::optional<std::filesystem::path> find_phone_picture() {
  std::error_code ec;
  // With `ec`, a directory that cannot be opened gives an empty loop and so nullopt. If several
  // names differ only in case, the first one listed wins, and directory order is not specified.
  for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
    std::string name = entry.path().filename().string();
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "phone.ngg" && entry.is_regular_file(ec)) return entry.path();
  }
  return std::nullopt;
}

}  // namespace

// Keeps a reference and a bare pointer and owns neither, so the machine and the phone must outlive
// the window. SDL is not touched until create().
Window::Window(pc::Machine& machine, line::PhoneControl* phone)
    : machine_(machine), phone_(phone) {}

std::unique_ptr<Window> Window::open(pc::Machine& machine, line::PhoneControl* phone,
                                     std::string& error) {
  std::unique_ptr<Window> window(new Window(machine, phone));
  // On failure the unique_ptr destroys the half-built window, and the destructor frees whatever
  // create() had already made.
  if (!window->create(error)) return nullptr;
  return window;
}

bool Window::create(std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = sdl_error();
    return false;
  }
  int factor = 1;
  SDL_DisplayMode desktop;
  // Opens at factor 2 if that fits in nine tenths of the desktop, otherwise at 1. For 1920x1080
  // this gives 1728/640 = 2 and 972/480 = 2, so 1280x960; for 1366x768 it gives 1 and 1, so
  // 640x480. If the desktop size is unknown, the factor stays 1.
  if (SDL_GetDesktopDisplayMode(0, &desktop) == 0)
    factor = std::clamp(std::min(desktop.w * 9 / 10 / kAreaWidth, desktop.h * 9 / 10 / kAreaHeight),
                        1, 2);
  window_ = SDL_CreateWindow("Vekpaint", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             kAreaWidth * factor, kAreaHeight * factor,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window_ == nullptr) {
    error = sdl_error();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, 320, 240);
  // A renderer that can draw into textures is preferred, because render() enlarges the screen in
  // one. The fallback takes whatever SDL offers, and render() then does without that step if it
  // has to.
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_TARGETTEXTURE);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) {
    error = sdl_error();
    return false;
  }

  // The pointer's arrow as a small texture with transparency.
  pointer_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                               kArrowWidth, static_cast<int>(kArrow.size()));
  // The arrow is optional: without its texture the window still opens and draw_pointer() does
  // nothing.
  if (pointer_ != nullptr) {
    std::vector<std::uint32_t> pixels;
    for (const char* row : kArrow)
      for (int x = 0; x < kArrowWidth; ++x)
        pixels.push_back(row[x] == 'X' ? 0xFF000000u : row[x] == '.' ? 0xFFFFFFFFu : 0u);
    // The last argument is the size of a row in bytes: 11 pixels of 4 bytes are 44.
    SDL_UpdateTexture(pointer_, nullptr, pixels.data(), kArrowWidth * 4);
    SDL_SetTextureBlendMode(pointer_, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(pointer_, SDL_ScaleModeNearest);
  }
  // The host's cursor is hidden because render() draws the arrow at the position the simulated
  // mouse driver holds.
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StopTextInput();

  // The bell; without an audio device the bell is silent.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    SDL_AudioSpec want{}, have{};
    want.freq = 22050;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    // The final 0 allows no change of format, so SDL converts if the device differs and bell() can
    // go on queueing 16-bit mono samples.
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (audio_ != 0) {
      audio_rate_ = have.freq;
      // SDL opens a device paused; once released it plays silence until bell() queues something.
      SDL_PauseAudioDevice(audio_, 0);
    }
  }
  set_title("");
  next_frame_ = Clock::now();
  render();
  return true;
}

// Also runs after a create() that stopped halfway, hence the tests for null. Textures go before
// their renderer, and the renderer before its window.
Window::~Window() {
  if (audio_ != 0) SDL_CloseAudioDevice(audio_);
  if (pointer_ != nullptr) SDL_DestroyTexture(pointer_);
  if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
  if (screen_ != nullptr) SDL_DestroyTexture(screen_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_ShowCursor(SDL_ENABLE);
  SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_VIDEO);
  SDL_Quit();
}

// Rebuilds the whole title each time, so a new note replaces the last one and an empty note leaves
// just the fixed part.
void Window::set_title(const std::string& note) {
  std::string title = "Vekpaint";
  if (phone_ != nullptr)
    title += " - phone " + phone_->model() + " (Ctrl+P: phone sends a picture, Ctrl+R: phone receives)";
  if (!note.empty()) title += " - " + note;
  SDL_SetWindowTitle(window_, title.c_str());
}

void Window::bell() {
  if (audio_ == 0 || audio_rate_ <= 0) return;
  // A bell during a bell is dropped, so a program that beeps in a tight loop does not build up a
  // long queue of tones.
  if (SDL_GetQueuedAudioSize(audio_) > 0) return;  // still ringing
  // At 22050 Hz this is 2205 samples, with half_period = 22050 / 1760 = 12. The square wave flips
  // every 12 samples, which makes about 919 Hz instead of 880 because of the rounding.
  int count = audio_rate_ * kBellMilliseconds / 1000;
  int half_period = std::max(1, audio_rate_ / (2 * kBellHz));
  std::vector<std::int16_t> samples(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    samples[static_cast<std::size_t>(i)] = (i / half_period) % 2 ? 4000 : -4000;
  // SDL counts in bytes, two per sample. It copies the data, so the vector may end here.
  SDL_QueueAudio(audio_, samples.data(), static_cast<Uint32>(samples.size() * 2));
}

// Never waits: it empties SDL's queue, then does the timed work that has fallen due. After closing
// it may throw MachineHalt, which also passes out through idle().
void Window::pump() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) handle(event);
  Clock::time_point now = Clock::now();
  if (closing_ && now >= next_escape_) {
    if (now - close_time_ > kCloseGiveUp)
      throw pc::MachineHalt{"the program did not end after its window was closed"};
    // One ESC at a time, so a program that is busy for a moment does not find
    // a buffer full of them.
    if (machine_.keyboard.empty()) machine_.keyboard.push(KEY_ESC);
    // Moves on even if no key was pushed, so a program with unread keys is looked at again after
    // 200 ms.
    next_escape_ = now + kEscapeInterval;
  }
  if (now >= next_frame_) {
    render();
    next_frame_ = now + kFrameInterval;
  }
}

// Waits until the machine's clock reaches `until`, the next frame is due or an event arrives,
// whichever is first. It may return early, so a caller that needs the full time has to call again.
void Window::idle(pc::Nanos until) {
  pump();
  pc::Nanos wait = until - machine_.clock.now();
  auto to_frame = std::chrono::duration_cast<std::chrono::nanoseconds>(next_frame_ - Clock::now());
  // `until` is on the machine's clock and next_frame_ on the host's, so only the remaining times
  // are compared. With 5 ms to `until` and 3 ms to the frame, the wait is 3 ms; an overdue frame
  // counts as 0, so there is no sleep.
  wait = std::min<pc::Nanos>(wait, std::max<pc::Nanos>(to_frame.count(), 0));
  if (wait >= pc::kMillisecond) {
    // Sleep, but wake for the user.
    SDL_Event event;
    // The timeout is in whole milliseconds, rounded down: 2.7 ms waits for 2, so it does not
    // oversleep by rounding.
    if (SDL_WaitEventTimeout(&event, static_cast<int>(wait / pc::kMillisecond))) handle(event);
  } else if (wait > 0) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
  }
}

void Window::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      // Only the first request counts; a second one would otherwise restart the ten seconds that
      // pump() allows the program.
      if (!closing_) {
        closing_ = true;
        // Setting next_escape_ to now makes the first ESC due at once.
        close_time_ = next_escape_ = Clock::now();
        set_title("closing");
      }
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        // Closing the window takes the same path as quitting. SDL may send its own SDL_QUIT as
        // well, which the closing_ test then ignores.
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        handle(quit);
      } else {
        // A window event such as an uncovering can lose what was on show though the PC's screen is
        // unchanged, so render() must not skip the next frame.
        redraw_ = true;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      redraw_ = true;
      break;
    case SDL_KEYDOWN:
      key_pressed(event.key.keysym);
      break;
    case SDL_DROPFILE:
      set_title(take_dropped_file(event.drop.file, "."));
      // SDL hands the file name over to the receiver of the event, who has to free it.
      SDL_free(event.drop.file);
      break;
    case SDL_MOUSEMOTION:
      mouse_moved(event.motion.x, event.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // The position is updated first, so the program sees the button change at the place of the
      // click.
      mouse_moved(event.button.x, event.button.y);
      // Buttons are bits: left down gives 1, right down as well gives 3, left up then leaves 2. A
      // button the driver does not know gives 0 and changes nothing.
      std::uint16_t bit = event.button.button == SDL_BUTTON_LEFT    ? 1
                          : event.button.button == SDL_BUTTON_RIGHT ? 2
                          : event.button.button == SDL_BUTTON_MIDDLE && machine_.mouse.button_count >= 3
                              ? 4
                              : 0;
      pc::MouseDriver& mouse = machine_.mouse;
      std::uint16_t buttons = event.type == SDL_MOUSEBUTTONDOWN
                                  ? static_cast<std::uint16_t>(mouse.buttons | bit)
                                  : static_cast<std::uint16_t>(mouse.buttons & ~bit);
      mouse.set(mouse.x, mouse.y, buttons);
      machine_.activity();
      break;
    }
    default:
      break;
  }
}

void Window::key_pressed(const SDL_Keysym& key) {
  // Either Ctrl key counts, but with Alt or Shift held the key goes on to the program instead.
  bool ctrl_only = (key.mod & KMOD_CTRL) != 0 && (key.mod & (KMOD_ALT | KMOD_SHIFT)) == 0;
  if (ctrl_only && key.scancode == SDL_SCANCODE_P) {
    phone_sends_picture();
    return;
  }
  if (ctrl_only && key.scancode == SDL_SCANCODE_E) {
    set_title(export_current_picture("."));
    return;
  }
  if (ctrl_only && key.scancode == SDL_SCANCODE_R) {
    if (phone_ == nullptr) {
      set_title("no simulated phone on the serial port");
      return;
    }
    // The phone is set to receive here; the picture itself has to come from the program over the
    // line.
    phone_->reception(true);
    set_title("the phone waits for a picture");
    return;
  }
  std::optional<std::uint16_t> word = bios_key_word(key);
  if (!word) return;
  if (!machine_.keyboard.push(*word)) bell();  // a full buffer beeps, as on a PC
  machine_.activity();
}

void Window::phone_sends_picture() {
  if (phone_ == nullptr) {
    set_title("no simulated phone on the serial port");
    return;
  }
  PictureRows picture = builtin_test_picture();
  std::string source = "a test picture";
  if (std::optional<std::filesystem::path> path = find_phone_picture()) {
    std::string error;
    if (read_picture_file(path->string(), picture, error)) {
      source = path->filename().string();
    } else {
      std::fprintf(stderr, "vekpaint: %s; the phone sends a test picture\n", error.c_str());
      // Starts again from the test picture, so nothing a failed read may have left in `picture` is
      // sent.
      picture = builtin_test_picture();
    }
  }
  phone_->send_group_graphic(picture);
  set_title("the phone sends " + source);
}

SDL_Rect Window::screen_area() const {
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  // Whole factors only: a 1500x1000 drawable gives min(2, 2) = 2, an area of 1280x960 with borders
  // of 110 and 20 pixels.
  int factor = std::min(out_w / kAreaWidth, out_h / kAreaHeight);
  SDL_Rect area{0, 0, kAreaWidth * factor, kAreaHeight * factor};
  if (factor < 1) {  // a window smaller than 640x480: the largest 4:3 area
    // At 500x300 the width is min(500, 400) = 400 and the height 300, centred with 50 pixels at
    // each side.
    area.w = std::min(out_w, out_h * 4 / 3);
    area.h = area.w * 3 / 4;
  }
  // Keeps both sides above zero even if the drawable's size is 0, since mouse_moved() divides by
  // them.
  area.w = std::max(area.w, 4);
  area.h = std::max(area.h, 3);
  area.x = (out_w - area.w) / 2;
  area.y = (out_h - area.h) / 2;
  return area;
}

void Window::mouse_moved(int window_x, int window_y) {
  int win_w = 1, win_h = 1, out_w = 1, out_h = 1;
  SDL_GetWindowSize(window_, &win_w, &win_h);
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  // Events come in window coordinates, while the area is in drawable pixels, which are more on a
  // high-DPI display.
  long long px = static_cast<long long>(window_x) * out_w / std::max(win_w, 1);
  long long py = static_cast<long long>(window_y) * out_h / std::max(win_h, 1);
  SDL_Rect area = screen_area();
  pc::MouseDriver& mouse = machine_.mouse;
  // Scales over max_x + 1 positions so that each gets an equal share. With max_x = 639 and an area
  // 1280 wide starting at 110, px = 750 gives 640 * 640 / 1280 = 320. Points on the borders are
  // clamped to the nearest edge.
  long long x = (px - area.x) * (mouse.max_x + 1) / area.w;
  long long y = (py - area.y) * (mouse.max_y + 1) / area.h;
  mouse.set(static_cast<int>(std::clamp<long long>(x, 0, mouse.max_x)),
            static_cast<int>(std::clamp<long long>(y, 0, mouse.max_y)), mouse.buttons);
  machine_.activity();
}

void Window::render() {
  const pc::Vga& vga = machine_.vga;
  int w = vga.width(), h = vga.height();
  std::array<std::uint32_t, 256> palette;
  for (int i = 0; i < 256; ++i) palette[static_cast<std::size_t>(i)] = argb(vga.palette(static_cast<std::uint8_t>(i)));
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(w * h));
  // Mode 0x13 has one byte per pixel in a row, so it is read directly; other modes are asked pixel
  // by pixel.
  if (vga.mode() == 0x13) {
    const std::uint8_t* pixels = vga.linear();
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = palette[pixels[i]];
  } else {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        frame[static_cast<std::size_t>(y * w + x)] = palette[vga.pixel(x, y)];
  }

  // Nothing new to show: no upload, no present, so an idle program costs
  // next to nothing.
  const pc::MouseDriver& mouse = machine_.mouse;
  std::array<int, 3> pointer{mouse.visible() ? 1 : 0, mouse.x, mouse.y};
  SDL_Rect area = screen_area();
  if (!redraw_ && screen_ != nullptr && w == screen_w_ && h == screen_h_ && frame == last_frame_ &&
      pointer == last_pointer_ && SDL_RectEquals(&area, &last_area_))
    return;
  // Cleared before the texture is made. If that fails below, screen_ is null, and the test above
  // lets the next call try again.
  redraw_ = false;
  last_pointer_ = pointer;
  last_area_ = area;

  // A change of video mode can change the resolution, and a texture's size is fixed once it is
  // created.
  if (screen_ == nullptr || w != screen_w_ || h != screen_h_) {
    if (screen_ != nullptr) SDL_DestroyTexture(screen_);
    screen_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                w, h);
    if (screen_ == nullptr) return;
    SDL_SetTextureScaleMode(screen_, SDL_ScaleModeNearest);
    screen_w_ = w;
    screen_h_ = h;
  }
  SDL_UpdateTexture(screen_, nullptr, frame.data(), w * 4);
  // `frame` is empty from here on; last_frame_ holds the picture for the next comparison.
  last_frame_ = std::move(frame);

  // The screen fills the 4:3 area, so the 200- and 400-line modes have the
  // tall pixels of a VGA monitor. To keep them sharp, the screen is first
  // enlarged by whole pixels to at least the area's size, then smoothly
  // brought down to it: only the seams between pixels are blended.
  int sharp_w = w * ((area.w + w - 1) / w);
  int sharp_h = h * ((area.h + h - 1) / h);
  if (SDL_RenderTargetSupported(renderer_) &&
      (sharp_ == nullptr || sharp_w != sharp_w_ || sharp_h != sharp_h_)) {
    if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
    sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                               sharp_w, sharp_h);
    if (sharp_ != nullptr) SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
    sharp_w_ = sharp_w;
    sharp_h_ = sharp_h;
  }
  // If the enlarged texture cannot be made or drawn into, the plain screen is stretched straight
  // to the area.
  SDL_Texture* shown = screen_;
  if (sharp_ != nullptr && SDL_SetRenderTarget(renderer_, sharp_) == 0) {
    SDL_RenderCopy(renderer_, screen_, nullptr, nullptr);
    // Drawing has to return to the window before the clear and the copy below, which would
    // otherwise go into sharp_.
    SDL_SetRenderTarget(renderer_, nullptr);
    shown = sharp_;
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  // Clears the whole window, which also paints the borders around the area black.
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, shown, nullptr, &area);
  if (mouse.visible()) draw_pointer(area);
  SDL_RenderPresent(renderer_);
  ++frames_;
  report_first_editor_frame();
}

// With VEKPAINT_REPORT_START set, the time from the process start to the first
// frame that shows the editor's mode goes to stderr (BENCHMARKS.md uses it).
void Window::report_first_editor_frame() {
  if (reported_start_ || machine_.vga.mode() != 0x13) return;
  // Set before the environment is read, so the variable is looked up once and not on each frame.
  reported_start_ = true;
  if (std::getenv("VEKPAINT_REPORT_START") == nullptr) return;
  const auto elapsed = std::chrono::steady_clock::now() - process_start();
  std::fprintf(stderr, "vekpaint: first editor frame after %.1f ms\n",
               std::chrono::duration<double, std::milli>(elapsed).count());
}

void Window::draw_pointer(const SDL_Rect& area) {
  if (pointer_ == nullptr) return;
  const pc::MouseDriver& mouse = machine_.mouse;
  // The arrow is as many screen pixels big as on the PC.
  int pixel_w = std::max(1, area.w / std::max(screen_w_, 1));
  // Whole factors, at least 1: a 320x200 screen on 1280x960 gives 4 across and 960 / 200 = 4 down.
  // render() has set the screen size by now.
  int pixel_h = std::max(1, area.h / std::max(screen_h_, 1));
  SDL_Rect arrow{area.x + mouse.x * area.w / (mouse.max_x + 1),
                 area.y + mouse.y * area.h / (mouse.max_y + 1), kArrowWidth * pixel_w,
                 static_cast<int>(kArrow.size()) * pixel_h};
  // The clip keeps an arrow at the right or bottom edge from spilling onto the border. It is
  // lifted afterwards so that the next frame can be drawn in full.
  SDL_RenderSetClipRect(renderer_, &area);
  SDL_RenderCopy(renderer_, pointer_, nullptr, &arrow);
  SDL_RenderSetClipRect(renderer_, nullptr);
}

}  // namespace host
