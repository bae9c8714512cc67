// The window: opening it, its events, the loop's pump and idle, and the keys
// the window keeps for itself (full screen, the simulated phone's keys).
#include "host/window/window.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "host/cli/data_dir_files.h"
#include "host/cli/picture_files.h"
#include "host/key_names.h"

namespace {
// Static initialisation runs before main, so this is close to the process start.
const std::chrono::steady_clock::time_point kProcessStart = std::chrono::steady_clock::now();
}  // namespace

namespace host {

std::chrono::steady_clock::time_point process_start() { return kProcessStart; }
namespace {

using namespace std::chrono_literals;

constexpr auto kFrameInterval = 10ms;         // at most 100 frames a second
constexpr int kMinimumWidth = 320, kMinimumHeight = 240;
// An idle program's longest sleep: a little over a BIOS tick (54.9 ms), so
// that a program waiting for the next tick wakes once for it, not once 50 ms
// in and again for the rest.
constexpr pc::Nanos kLongestSleep = 60 * pc::kMillisecond;
constexpr auto kQuietAfterInput = 250ms;      // short sleeps after the user's last input
constexpr int kDesktopShare = 90;             // per cent of the desktop the window opens at
constexpr auto kFirstConnectionPatience = 2s;  // for a display server that is still starting
constexpr auto kConnectionRetry = 50ms;        // between its tries

std::string sdl_error() { return SDL_GetError(); }

// The host's steady clock as nanoseconds, the clock the ESC presses after
// closing keep.
pc::Nanos host_nanos(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Starts SDL's video, which connects to the display server. A server started
// just before the program (a session's, a test's Xvfb) may not take
// connections yet, so the first start in the process is tried again for a
// moment before it counts as failed; later ones, once the server was there or
// was waited for, are not.
bool start_video(std::string& error) {
  static bool first = true;
  const auto give_up = std::chrono::steady_clock::now() + (first ? kFirstConnectionPatience : 0s);
  first = false;
  while (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = sdl_error();
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(kConnectionRetry);
  }
  return true;
}

}  // namespace

std::string display_missing() {
  if (set("SDL_VIDEODRIVER") || set("DISPLAY") || set("WAYLAND_DISPLAY")) return {};
  return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set, and no SDL_VIDEODRIVER is chosen";
}

std::string display_drivers() {
  if (set("SDL_VIDEODRIVER")) return {};
  const bool x11 = set("DISPLAY"), wayland = set("WAYLAND_DISPLAY");
  return x11 && wayland ? "x11,wayland" : x11 ? "x11" : wayland ? "wayland" : "";
}

std::string display_named() {
  std::string named;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (set(name)) named += (named.empty() ? "" : ", ") + std::string(name) + "=" + std::getenv(name);
  return named;
}

Window::Window(pc::Machine& machine, const WindowSetup& setup) : machine_(machine), setup_(setup) {}

std::unique_ptr<Window> Window::open(pc::Machine& machine, const WindowSetup& setup, std::string& error) {
  error = display_missing();
  if (!error.empty()) return nullptr;
  std::unique_ptr<Window> window(new Window(machine, setup));
  if (!window->create(error)) return nullptr;
  return window;
}

bool Window::create(std::string& error) {
  // The picture is scaled by the window itself into the window's own pixels
  // (window_render.cpp), so SDL is asked for the plain framebuffer (shared
  // memory on X11) rather than a texture of a renderer behind it: no OpenGL
  // to load, which costs start-up time and most of the memory. The
  // environment variable still wins.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  // Stop signals end the program through its own shut-down (stop_signals.h),
  // not by an SDL_QUIT of SDL's own making.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Only the display the environment names: should it not answer, SDL would
  // otherwise go on to a driver that shows nothing (offscreen) and the
  // program would run unseen.
  const std::string drivers = display_drivers();
  if (!drivers.empty()) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_DEFAULT);
  if (!start_video(error)) {
    if (!drivers.empty()) error = "the display does not answer (" + display_named() + "; " + error + ")";
    return false;
  }
  // The largest 4:3 window that fits 90 % of the desktop (without its panels).
  SDL_Rect desktop{0, 0, 640 * 100 / kDesktopShare, 480 * 100 / kDesktopShare};
  if (SDL_GetDisplayUsableBounds(0, &desktop) != 0) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) desktop = SDL_Rect{0, 0, mode.w, mode.h};
  }
  SDL_Rect size = picture_area(std::max(desktop.w * kDesktopShare / 100, kMinimumWidth),
                               std::max(desktop.h * kDesktopShare / 100, kMinimumHeight));
  size.w -= size.w % 4;  // exactly 4:3
  window_ = SDL_CreateWindow("Vekpaint", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.w * 3 / 4,
                             SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) {
    error = sdl_error();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kMinimumWidth, kMinimumHeight);
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StopTextInput();
  if (setup_.phone != nullptr) note_ = "Ctrl+P: the phone sends, Ctrl+R: it receives";
  watch_exchanges();
  show_title();
  next_frame_ = Clock::now();
  render();
  return true;
}

Window::~Window() {
  if (std::getenv("VEKPAINT_REPORT_FRAMES") != nullptr)
    std::fprintf(stderr, "vekpaint: %d frames, the longest %.1f ms after a change\n", frames_,
                 std::chrono::duration<double, std::milli>(longest_wait_).count());
  close_sound();
  if (shadow_ != nullptr) SDL_FreeSurface(shadow_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_ShowCursor(SDL_ENABLE);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

void Window::pump() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) handle(event);
  keep_up();
}

// What the window does between events: ESC after closing, the title, and a
// frame when the screen changed and the last frame is old enough.
void Window::keep_up() {
  Clock::time_point now = Clock::now();
  watch_exchanges();
  if (!change_seen_ && screen_changed()) change_seen_ = now;
  if (now >= next_frame_ && screen_changed()) {
    render();
    next_frame_ = now + kFrameInterval;
    now = Clock::now();
  }
  if (!closing_.started() && stop_signal() != 0)
    begin_closing("the program did not end after " + signal_name(stop_signal()));
  closing_.keep_up(machine_, host_nanos(now), closing_why_);
}

void Window::begin_closing(const std::string& why) {
  if (closing_.started()) return;
  closing_why_ = why;
  closing_.start(host_nanos(Clock::now()));
  set_title("closing");
}

void Window::idle(pc::Nanos until) {
  // SDL_WaitEventTimeout below takes the events that are waiting; polling
  // for them here as well would cost the X connection several reads a wake.
  keep_up();
  // The sound device is looked for while the program first waits for the
  // user, so the start does not wait for it.
  if (reported_start_ && !sound_looked_for_) open_sound();
  const pc::Nanos now = machine_.clock.now();
  pc::Nanos wait = std::max<pc::Nanos>(until, idle_horizon(now)) - now;
  if (screen_changed()) {
    auto to_frame = std::chrono::duration_cast<std::chrono::nanoseconds>(next_frame_ - Clock::now());
    wait = std::min<pc::Nanos>(wait, std::max<pc::Nanos>(to_frame.count(), 0));
  }
  if (wait >= pc::kMillisecond) {
    // Sleep, but wake for the user.
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(wait / pc::kMillisecond))) {
      handle(event);
      pump();
    }
  } else {
    pump();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
  }
}

// How long an idle program may sleep. The machine wakes its idle program
// about every millisecond; when nothing can happen sooner, the window sleeps
// on to the next scheduled event (the modelled devices' next byte, a timer) or
// the next BIOS tick, at most kLongestSleep, and any input wakes it at once.
// A line that is polled rather than scheduled (a real tty, a peer socket)
// keeps the short sleeps, and so do an exchange under way (its pauses must
// end on time) and a program the user just worked with (a button's feedback
// pause).
pc::Nanos Window::idle_horizon(pc::Nanos now) const {
  if (setup_.line != nullptr && setup_.line->needs_real_time()) return now;
  if (watch_.last.link_active) return now;
  if (Clock::now() - last_input_ < kQuietAfterInput) return now;
  pc::Nanos horizon = std::min(now + kLongestSleep, pc::Clock::tick_start(machine_.clock.ticks() + 1));
  if (const auto next = machine_.scheduler.next_time(); next && *next < horizon) horizon = *next;
  return horizon;
}

void Window::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      begin_closing("the program did not end after its window was closed");
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: {
          SDL_Event quit{};
          quit.type = SDL_QUIT;
          handle(quit);
          break;
        }
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
          redraw_ = true;
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
      last_input_ = Clock::now();
      key_pressed(event.key.keysym);
      break;
    case SDL_DROPFILE:
      set_title(take_dropped_file(event.drop.file, "."));
      SDL_free(event.drop.file);
      break;
    case SDL_MOUSEMOTION:
      last_input_ = Clock::now();
      mouse_moved(event.motion.x, event.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      last_input_ = Clock::now();
      mouse_moved(event.button.x, event.button.y);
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
  if (window_key(key)) return;
  std::optional<std::uint16_t> word = bios_key_word(key);
  if (!word) return;
  if (!machine_.keyboard.push(*word)) bell();  // a full buffer beeps, as on a PC
  machine_.activity();
}

// The keys the window keeps for itself; true when `key` was one of them.
bool Window::window_key(const SDL_Keysym& key) {
  const bool alt_only = (key.mod & KMOD_ALT) != 0 && (key.mod & (KMOD_CTRL | KMOD_SHIFT)) == 0;
  const bool ctrl_only = (key.mod & KMOD_CTRL) != 0 && (key.mod & (KMOD_ALT | KMOD_SHIFT)) == 0;
  if (key.scancode == SDL_SCANCODE_F11 && (key.mod & (KMOD_CTRL | KMOD_ALT | KMOD_SHIFT)) == 0) {
    toggle_fullscreen();
    return true;
  }
  if (alt_only && (key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER)) {
    toggle_fullscreen();
    return true;
  }
  if (ctrl_only && key.scancode == SDL_SCANCODE_P) {
    phone_sends_picture();
    return true;
  }
  if (ctrl_only && key.scancode == SDL_SCANCODE_E) {
    set_title(export_current_picture("."));
    return true;
  }
  if (ctrl_only && key.scancode == SDL_SCANCODE_R) {
    if (setup_.phone == nullptr) {
      set_title("no simulated phone on the serial port");
      return true;
    }
    setup_.phone->reception(true);
    set_title("the phone waits for a picture");
    return true;
  }
  return false;
}

void Window::toggle_fullscreen() {
  // Where the window is, with or without its frame.
  const auto place = [this](const SDL_Rect& where, bool bordered) {
    SDL_SetWindowBordered(window_, bordered ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowSize(window_, where.w, where.h);
    SDL_SetWindowPosition(window_, where.x, where.y);
    own_fullscreen_ = fullscreen_ = !bordered;
    redraw_ = true;
  };
  if (own_fullscreen_) {
    place(windowed_, true);
    return;
  }
  if (!fullscreen_ && !has_window_manager(window_)) {
    // Nobody would carry out a request for full screen: the window takes the
    // whole display itself.
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &bounds) != 0) {
      set_title("no full screen: " + sdl_error());
      return;
    }
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
    place(bounds, false);
    return;
  }
  const Uint32 flags = fullscreen_ ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (SDL_SetWindowFullscreen(window_, flags) != 0) {
    set_title("no full screen: " + sdl_error());
    return;
  }
  fullscreen_ = !fullscreen_;
  redraw_ = true;
}

void Window::phone_sends_picture() {
  if (setup_.phone == nullptr) {
    set_title("no simulated phone on the serial port");
    return;
  }
  const PhonePicture picture = phone_picture();
  setup_.phone->send_group_graphic(picture.rows);
  if (!picture.refusal.empty()) {
    std::fprintf(stderr, "vekpaint: %s; the phone sends a test picture\n", picture.refusal.c_str());
    set_title(picture.refusal + "; the phone sends a test picture");
    return;
  }
  set_title("the phone sends " + picture.source);
}

void Window::mouse_moved(int window_x, int window_y) {
  int win_w = 1, win_h = 1;
  SDL_GetWindowSize(window_, &win_w, &win_h);
  SDL_Rect area = screen_area();
  int out_w = win_w, out_h = win_h;
  if (SDL_Surface* surface = SDL_GetWindowSurface(window_)) {
    out_w = surface->w;
    out_h = surface->h;
  }
  // Window coordinates to the surface's pixels (they differ on a scaled
  // desktop), then to driver units across the 4:3 area.
  long long px = static_cast<long long>(window_x) * out_w / std::max(win_w, 1);
  long long py = static_cast<long long>(window_y) * out_h / std::max(win_h, 1);
  pc::MouseDriver& mouse = machine_.mouse;
  long long dx = px - area.x, dy = py - area.y;
  long long x = dx < 0 ? -1 : dx * (mouse.max_x + 1) / area.w;
  long long y = dy < 0 ? -1 : dy * (mouse.max_y + 1) / area.h;
  mouse.set(static_cast<int>(std::clamp<long long>(x, 0, mouse.max_x)),
            static_cast<int>(std::clamp<long long>(y, 0, mouse.max_y)), mouse.buttons);
  machine_.activity();
}

}  // namespace host
