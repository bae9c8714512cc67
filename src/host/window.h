#pragma once
// The SDL2 window: shows the PC's screen on a 4:3 area scaled by an integer
// factor, turns keys into BIOS key words and the mouse into driver units,
// draws the mouse pointer over the screen, rings the bell as a short tone, and
// when closed presses ESC until the program has ended.
#include <SDL.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "line/phone_control.h"
#include "pc/machine.h"

namespace host {

// When the process started (taken before main runs).
std::chrono::steady_clock::time_point process_start();

// The BIOS key word for a key pressed in the window (US layout; letters follow
// the host's layout), or nullopt for a key the PC keyboard does not have.
std::optional<std::uint16_t> bios_key_word(const SDL_Keysym& key);

class Window : public pc::HostHooks {
 public:
  // Opens the window on `machine` (which should run on real time). `phone` may
  // be null. nullptr with a message in `error` when SDL cannot open it.
  static std::unique_ptr<Window> open(pc::Machine& machine, line::PhoneControl* phone,
                                      std::string& error);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void bell() override;
  void pump() override;
  void idle(pc::Nanos until) override;

  // One SDL event as the window takes it (pump() takes them from SDL's queue).
  void handle(const SDL_Event& event);
  // Draws the current screen and presents it.
  void render();

  int frames() const { return frames_; }
  bool closing() const { return closing_; }
  // The 4:3 area of the window's drawable that shows the screen.
  SDL_Rect screen_area() const;

 private:
  using Clock = std::chrono::steady_clock;
  Window(pc::Machine& machine, line::PhoneControl* phone);
  bool create(std::string& error);
  void mouse_moved(int window_x, int window_y);
  void key_pressed(const SDL_Keysym& key);
  void phone_sends_picture();
  void set_title(const std::string& note);
  void draw_pointer(const SDL_Rect& area);
  void report_first_editor_frame();

  pc::Machine& machine_;
  line::PhoneControl* phone_;
  bool reported_start_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* screen_ = nullptr;   // the PC's screen at its own resolution
  SDL_Texture* sharp_ = nullptr;    // the same, enlarged by whole pixels
  SDL_Texture* pointer_ = nullptr;  // the mouse pointer's arrow
  int screen_w_ = 0, screen_h_ = 0, sharp_w_ = 0, sharp_h_ = 0;
  std::vector<std::uint32_t> last_frame_;  // what is on show, to skip unchanged frames
  std::array<int, 3> last_pointer_{};      // visible, x, y
  SDL_Rect last_area_{};
  bool redraw_ = true;
  SDL_AudioDeviceID audio_ = 0;
  int audio_rate_ = 0;
  bool closing_ = false;
  Clock::time_point close_time_{}, next_escape_{}, next_frame_{};
  int frames_ = 0;
};

}  // namespace host
