#pragma once
// The SDL2 window: shows the PC's screen as the largest 4:3 picture that fits
// the window, sharp at every size; turns keys into BIOS key words and the
// mouse into driver units; draws the mouse pointer over the screen; rings the
// bell as a short tone; tells in its title what is on the serial port and
// what the last exchange did; and when closed presses ESC until the program
// has ended.
//
// Files: window.cpp (opening, events, the loop's pump and idle, the window's
// own keys), window_manager.cpp (whether full screen can be asked for), window_render.cpp (the screen into the window), window_title.cpp
// (the title), window_sound.cpp (the bell), window_keys.cpp (key words).
#include <SDL.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/stop_signals.h"
#include "line/line_factory.h"
#include "line/phone_control.h"
#include "pc/machine.h"

namespace host {

// When the process started (taken before main runs).
std::chrono::steady_clock::time_point process_start();

// The BIOS key word for a key pressed in the window (US layout; letters follow
// the host's layout), or nullopt for a key the PC keyboard does not have.
std::optional<std::uint16_t> bios_key_word(const SDL_Keysym& key);

// The largest 4:3 area that fits an output of `width` x `height` pixels,
// centred (at least 4x3).
SDL_Rect picture_area(int width, int height);

// Why the window cannot open on this host, or "" when it can: without a
// display (no DISPLAY, no WAYLAND_DISPLAY) SDL would fall back to a driver
// that shows nothing. An explicit SDL_VIDEODRIVER is always taken.
std::string display_missing();

// The SDL video drivers for the display the environment names ("x11",
// "wayland", "x11,wayland"), so SDL never falls back to one that shows
// nothing; "" when SDL_VIDEODRIVER chooses or no display is named.
std::string display_drivers();

// Whether a window manager looks after `window`, so that full screen can be
// asked of it (window_manager.cpp). True where that cannot be told.
bool has_window_manager(SDL_Window* window);

// What the window is told at opening.
struct WindowSetup {
  line::PhoneControl* phone = nullptr;  // the simulated phone, if any
  const line::Line* line = nullptr;     // what hangs on the port, if anything
  bool quiet = false;                   // the bell stays silent
};

// The screen of one frame at the mode's own resolution, 0x00RRGGBB, with the
// pointer drawn in when it is shown.
struct ScreenFrame {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  int pointer_top = -1;  // the first row the pointer's arrow is drawn on, -1 when not shown
};

// Fills `frame` from the VGA and draws the mouse pointer into it.
void capture_screen(const pc::Vga& vga, const pc::MouseDriver& mouse, ScreenFrame& frame);
// The same for rows [first, end) only, the rest of `frame` kept as it is (all
// rows when the frame is not yet of the mode's size). When the pointer moved,
// the rows it was drawn on and the rows it is drawn on must be among them.
void capture_rows(const pc::Vga& vga, const pc::MouseDriver& mouse, int first, int end, ScreenFrame& frame);

// Scales `frame` into `area` of a 32-bit image (`pitch` bytes a row) in whole
// source pixels, blending only the output pixels that straddle a seam between
// two source pixels. `pack` turns 0x00RRGGBB into the image's pixel format.
// Only the output rows that source rows [first_row, end_row) reach are
// written, exactly as a whole frame writes them; the part of the image written
// is returned (its height 0 when none).
struct PixelPacking {
  int r_shift = 16, g_shift = 8, b_shift = 0;
  std::uint32_t alpha = 0;  // the format's alpha mask, set fully opaque
};
SDL_Rect scale_sharp(const ScreenFrame& frame, const SDL_Rect& area, std::uint8_t* image, int pitch,
                     const PixelPacking& pack, int first_row = 0, int end_row = 1 << 30);

class Window : public pc::HostHooks {
 public:
  // Opens the window on `machine` (which should run on real time). nullptr
  // with a message in `error` when there is no display or SDL cannot open it.
  static std::unique_ptr<Window> open(pc::Machine& machine, const WindowSetup& setup,
                                      std::string& error);
  static std::unique_ptr<Window> open(pc::Machine& machine, line::PhoneControl* phone,
                                      std::string& error) {
    WindowSetup setup;
    setup.phone = phone;
    return open(machine, setup, error);
  }
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void bell() override;
  void pump() override;
  void idle(pc::Nanos until) override;

  // One SDL event as the window takes it (pump() takes them from SDL's queue).
  void handle(const SDL_Event& event);
  // Shows the current screen when anything on it changed since the last
  // frame (display memory, mode, palette, pointer, window size).
  void render();

  int frames() const { return frames_; }
  bool closing() const { return closing_.started(); }
  bool fullscreen() const { return fullscreen_; }
  const std::string& title() const { return title_; }
  // The 4:3 area of the window's pixels that shows the screen.
  SDL_Rect screen_area() const;
  // The part of the window's pixels the last frame converted and presented:
  // the whole window after a change of size or mode, else the rows of the
  // picture that the changed scanlines and the pointer reach.
  SDL_Rect last_update() const { return last_update_; }
  // A pixel of the last frame shown, 0xRRGGBB (window pixels).
  std::uint32_t shown_pixel(int x, int y) const;
  // Whether the bell has a sound device (it is looked for on the first bell,
  // or once the program first waits after its first screen).
  bool has_sound() const { return audio_ != 0; }

 private:
  using Clock = std::chrono::steady_clock;
  Window(pc::Machine& machine, const WindowSetup& setup);
  bool create(std::string& error);
  void mouse_moved(int window_x, int window_y);
  void key_pressed(const SDL_Keysym& key);
  bool window_key(const SDL_Keysym& key);
  void toggle_fullscreen();
  void begin_closing(const std::string& why);
  void phone_sends_picture();
  void keep_up();
  bool screen_changed() const;
  pc::Nanos idle_horizon(pc::Nanos now) const;
  void report_first_editor_frame();
  // Title (window_title.cpp).
  void set_title(const std::string& note);
  void show_title();
  void watch_exchanges();
  // Sound (window_sound.cpp).
  void open_sound();
  void close_sound();

  pc::Machine& machine_;
  WindowSetup setup_;
  SDL_Window* window_ = nullptr;

  // What is on show, so unchanged frames are skipped.
  ScreenFrame frame_;
  std::uint64_t shown_changes_ = 0;
  std::array<int, 3> shown_pointer_{};  // visible, x, y
  std::array<int, 2> shown_size_{};     // of the surface drawn into
  SDL_Rect last_update_{};
  bool redraw_ = true;                  // size, exposure or full screen changed
  SDL_Surface* shadow_ = nullptr;       // for a window surface that is not 32-bit
  bool fullscreen_ = false;
  // Without a window manager the window covers the screen itself, and goes
  // back to where and how large it was.
  bool own_fullscreen_ = false;
  SDL_Rect windowed_{};

  // The title: where, then the note of the last thing that happened.
  std::string note_, title_;
  struct ProgramView {  // what the window looks at in the program's state
    bool port_open = false;
    int com = 0;  // 1..4
    bool sending = false;
    bool link_active = false;  // an exchange is under way (the link time-out is armed)
    bool content_complete = false;
    int content_kind = 0;
    bool timed_out = false;  // the latest link time-out test found 5 seconds gone
    int send_as = 0, mcc = 0, mnc = 0;
  };
  struct ExchangeWatch {
    ProgramView last;
    ProgramView send_started;         // the state as the current send began
    std::size_t phone_log_start = 0;  // the phone's log lines when it began
    unsigned notice_serial = 0;
    std::string where;                // "COM2: simulated Nokia 6110"
  };
  static ProgramView look_at_program();
  ExchangeWatch watch_;

  SDL_AudioDeviceID audio_ = 0;
  int audio_rate_ = 0;
  bool sound_looked_for_ = false;

  // With VEKPAINT_REPORT_FRAMES set, the frames shown and the longest wait
  // from a change being seen to its frame go to stderr at the end.
  std::optional<Clock::time_point> change_seen_;
  Clock::duration longest_wait_{};
  bool reported_start_ = false;
  EndPresses closing_;  // after the window was closed, or a stop signal came
  std::string closing_why_;
  Clock::time_point next_frame_{}, last_input_{};
  int frames_ = 0;
};

}  // namespace host
