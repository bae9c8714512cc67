// The window's picture: the PC's screen and the pointer into one frame at the
// mode's own resolution, then scaled into the window's own surface.
//
// Sharp at every size: each output column (and row) covers a span of the
// source that is at most one source pixel wide when the picture is enlarged.
// A span that lies inside one source pixel takes that pixel's colour as it
// is; only a span that straddles the seam between two source pixels is a
// blend of the two, weighted by how much of each it covers. So the picture
// is made of whole source pixels at any size, and the uneven widths that a
// factor like 2.7 needs are evened out by one blended column or row at a
// seam instead of by pixels of 2 and 3 columns side by side.
//
// The screen is converted and presented only when something on it changed:
// the VGA counts its changes (display memory, pixels, characters, mode and
// palette), and the window compares that count and the pointer with what is
// on show. Beside the count the VGA stamps each scanline it changes, so a
// frame converts, scales and presents only the band of rows that changed
// (and the rows the pointer left and covers); after a change of size or mode
// the frame is whole.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/window/window.h"

namespace host {
namespace {

// The mouse pointer: X outline, . fill, blank transparent; hot spot top left.
constexpr std::array<const char*, 17> kArrow{
    "X          ", "XX         ", "X.X        ", "X..X       ", "X...X      ", "X....X     ",
    "X.....X    ", "X......X   ", "X.......X  ", "X........X ", "X.....XXXXX", "X..X..X    ",
    "X.X X..X   ", "XX  X..X   ", "X    X..X  ", "     X..X  ", "      XX   ",
};
constexpr int kArrowWidth = 11;

std::uint32_t rgb(pc::Rgb c) {
  return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b;
}

// Where one output pixel of a row (or column) takes its colour from: source
// pixel `first` with weight `weight` of 256, the rest from `first + 1`.
struct Tap {
  int first;
  int weight;
};

// The taps for `out` output pixels over `in` source pixels. Output pixel o
// covers the source span [o * in / out, (o + 1) * in / out).
std::vector<Tap> taps(int in, int out) {
  std::vector<Tap> result(static_cast<std::size_t>(out));
  for (int o = 0; o < out; ++o) {
    const long long start = static_cast<long long>(o) * in;  // in units of 1/out source pixels
    const long long end = start + in;
    const int first = static_cast<int>(start / out);
    const long long seam = static_cast<long long>(first + 1) * out;
    int weight = 256;
    if (end > seam && first + 1 < in) weight = static_cast<int>((seam - start) * 256 / in);
    result[static_cast<std::size_t>(o)] = Tap{first, weight};
  }
  return result;
}

std::uint32_t blend(std::uint32_t a, std::uint32_t b, int weight) {
  if (weight >= 256) return a;
  const std::uint32_t wa = static_cast<std::uint32_t>(weight), wb = 256 - wa;
  const std::uint32_t rb = ((a & 0xFF00FFu) * wa + (b & 0xFF00FFu) * wb) >> 8 & 0xFF00FFu;
  const std::uint32_t g = ((a & 0x00FF00u) * wa + (b & 0x00FF00u) * wb) >> 8 & 0x00FF00u;
  return rb | g;
}

// The first screen row the pointer's arrow covers, -1 when it is hidden.
int pointer_top(const pc::Vga& vga, const pc::MouseDriver& mouse) {
  if (!mouse.visible()) return -1;
  return std::max(mouse.y * vga.height() / (mouse.max_y + 1), 0);
}

}  // namespace

SDL_Rect picture_area(int width, int height) {
  SDL_Rect area{0, 0, std::min(width, height * 4 / 3), 0};
  area.h = area.w * 3 / 4;
  area.w = std::max(area.w, 4);
  area.h = std::max(area.h, 3);
  area.x = (width - area.w) / 2;
  area.y = (height - area.h) / 2;
  return area;
}

void capture_screen(const pc::Vga& vga, const pc::MouseDriver& mouse, ScreenFrame& frame) {
  capture_rows(vga, mouse, 0, vga.height(), frame);
}

void capture_rows(const pc::Vga& vga, const pc::MouseDriver& mouse, int first, int end, ScreenFrame& frame) {
  const int w = vga.width(), h = vga.height();
  if (frame.width != w || frame.height != h) {
    frame.width = w;
    frame.height = h;
    frame.pixels.assign(static_cast<std::size_t>(w * h), 0);
    first = 0;
    end = h;
  }
  first = std::max(first, 0);
  end = std::min(end, h);
  std::array<std::uint32_t, 256> palette;
  for (int i = 0; i < 256; ++i) palette[static_cast<std::size_t>(i)] = rgb(vga.palette(static_cast<std::uint8_t>(i)));
  std::array<std::uint8_t, 640> row{};
  for (int y = first; y < end; ++y) {
    vga.scanline(y, row.data());
    std::uint32_t* out = &frame.pixels[static_cast<std::size_t>(y * w)];
    for (int x = 0; x < w; ++x) out[x] = palette[row[static_cast<std::size_t>(x)]];
  }
  frame.pointer_top = pointer_top(vga, mouse);
  if (frame.pointer_top < 0) return;
  // The arrow is as many screen pixels big as on the PC, its tip on the
  // screen pixel the driver's position falls in. Rows outside [first, end)
  // already hold it where it is (it did not move) or are fresh from the VGA.
  const int tip_x = mouse.x * w / (mouse.max_x + 1);
  const int tip_y = frame.pointer_top;
  for (int r = 0; r < static_cast<int>(kArrow.size()); ++r) {
    const int y = tip_y + r;
    if (y < 0 || y >= h) continue;
    for (int c = 0; c < kArrowWidth; ++c) {
      const int x = tip_x + c;
      const char mark = kArrow[static_cast<std::size_t>(r)][c];
      if (x < 0 || x >= w || mark == ' ') continue;
      frame.pixels[static_cast<std::size_t>(y * w + x)] = mark == 'X' ? 0x000000u : 0xFFFFFFu;
    }
  }
}

SDL_Rect scale_sharp(const ScreenFrame& frame, const SDL_Rect& area, std::uint8_t* image, int pitch,
                     const PixelPacking& pack, int first_row, int end_row) {
  SDL_Rect written{area.x, area.y, area.w, 0};
  first_row = std::max(first_row, 0);
  end_row = std::min(end_row, frame.height);
  if (frame.width <= 0 || frame.height <= 0 || area.w <= 0 || area.h <= 0 || first_row >= end_row) return written;
  int out_first = area.h, out_end = 0;
  const std::vector<Tap> columns = taps(frame.width, area.w);
  const std::vector<Tap> rows = taps(frame.height, area.h);
  const bool native = pack.r_shift == 16 && pack.g_shift == 8 && pack.b_shift == 0;
  // One source row enlarged across the area, kept while rows repeat.
  std::vector<std::uint32_t> upper(static_cast<std::size_t>(area.w)), lower(upper.size());
  int upper_row = -1, lower_row = -1;
  auto widen = [&](int source_row, std::vector<std::uint32_t>& out) {
    const std::uint32_t* in = &frame.pixels[static_cast<std::size_t>(source_row * frame.width)];
    for (int o = 0; o < area.w; ++o) {
      const Tap t = columns[static_cast<std::size_t>(o)];
      out[static_cast<std::size_t>(o)] = blend(in[t.first], in[std::min(t.first + 1, frame.width - 1)], t.weight);
    }
  };
  for (int o = 0; o < area.h; ++o) {
    const Tap t = rows[static_cast<std::size_t>(o)];
    // The source rows this output row is made of: t.first, and the next one
    // when it straddles a seam. The rows they reach are one run, as the
    // taps only move down.
    const int last_used = t.weight < 256 ? std::min(t.first + 1, frame.height - 1) : t.first;
    if (last_used < first_row || t.first >= end_row) continue;
    out_first = std::min(out_first, o);
    out_end = o + 1;
    if (upper_row != t.first) {
      if (lower_row == t.first) {
        std::swap(upper, lower);
        std::swap(upper_row, lower_row);
      } else {
        widen(t.first, upper);
        upper_row = t.first;
      }
    }
    const int next = std::min(t.first + 1, frame.height - 1);
    if (t.weight < 256 && lower_row != next) {
      widen(next, lower);
      lower_row = next;
    }
    auto* out = reinterpret_cast<std::uint32_t*>(image + static_cast<std::ptrdiff_t>(area.y + o) * pitch) + area.x;
    for (int x = 0; x < area.w; ++x) {
      std::uint32_t c = upper[static_cast<std::size_t>(x)];
      if (t.weight < 256) c = blend(c, lower[static_cast<std::size_t>(x)], t.weight);
      out[x] = native ? c | pack.alpha
                      : (c >> 16 & 0xFF) << pack.r_shift | (c >> 8 & 0xFF) << pack.g_shift |
                            (c & 0xFF) << pack.b_shift | pack.alpha;
    }
  }
  if (out_end > out_first) {
    written.y = area.y + out_first;
    written.h = out_end - out_first;
  }
  return written;
}

SDL_Rect Window::screen_area() const {
  int w = 0, h = 0;
  if (SDL_Surface* surface = SDL_GetWindowSurface(window_)) {
    w = surface->w;
    h = surface->h;
  } else {
    SDL_GetWindowSize(window_, &w, &h);
  }
  return picture_area(w, h);
}

bool Window::screen_changed() const {
  const pc::MouseDriver& mouse = machine_.mouse;
  const std::array<int, 3> pointer{mouse.visible() ? 1 : 0, mouse.x, mouse.y};
  return redraw_ || frames_ == 0 || machine_.vga.changes() != shown_changes_ ||
         (pointer != shown_pointer_ && (pointer[0] != 0 || shown_pointer_[0] != 0));
}

void Window::render() {
  if (!screen_changed()) return;
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return;
  const pc::Vga& vga = machine_.vga;
  const pc::MouseDriver& mouse = machine_.mouse;

  // Draw into the window's surface when it has 32-bit pixels (it has on
  // every usual desktop), else into a 32-bit one that is copied across.
  SDL_Surface* target = surface;
  if (surface->format->BytesPerPixel != 4) {
    if (shadow_ == nullptr || shadow_->w != surface->w || shadow_->h != surface->h) {
      if (shadow_ != nullptr) SDL_FreeSurface(shadow_);
      shadow_ = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_RGB888);
      redraw_ = true;
    }
    if (shadow_ == nullptr) return;
    target = shadow_;
  }

  // The whole window after a change of its size, its exposure or the mode;
  // else only the scanlines that changed since the last frame, and the rows
  // the pointer left and the rows it now covers when it moved.
  const bool whole = redraw_ || frames_ == 0 || frame_.width != vga.width() || frame_.height != vga.height() ||
                     shown_size_ != std::array<int, 2>{target->w, target->h};
  int first = 0, end = vga.height();
  if (!whole) {
    first = vga.height();
    end = 0;
    auto include = [&](int from, int to) {
      first = std::min(first, from);
      end = std::max(end, to);
    };
    for (int y = 0; y < vga.height(); ++y) {
      if (vga.row_changes(y) > shown_changes_) include(y, y + 1);
    }
    const std::array<int, 3> pointer{mouse.visible() ? 1 : 0, mouse.x, mouse.y};
    const int top = pointer_top(vga, mouse);
    if (pointer != shown_pointer_ || top != frame_.pointer_top) {
      const int arrow = static_cast<int>(kArrow.size());
      if (frame_.pointer_top >= 0) include(frame_.pointer_top, frame_.pointer_top + arrow);
      if (top >= 0) include(top, top + arrow);
    }
  }
  shown_changes_ = vga.changes();
  shown_pointer_ = {mouse.visible() ? 1 : 0, mouse.x, mouse.y};
  shown_size_ = {target->w, target->h};
  if (first >= end) {
    // Written, but nothing the screen shows changed (memory past its end).
    change_seen_.reset();
    return;
  }
  capture_rows(vga, mouse, first, end, frame_);

  const SDL_Rect area = picture_area(target->w, target->h);
  if (whole) SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
  redraw_ = false;
  PixelPacking pack;
  pack.r_shift = target->format->Rshift;
  pack.g_shift = target->format->Gshift;
  pack.b_shift = target->format->Bshift;
  pack.alpha = target->format->Amask;
  if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
  SDL_Rect rows = scale_sharp(frame_, area, static_cast<std::uint8_t*>(target->pixels), target->pitch, pack, first, end);
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  last_update_ = whole ? SDL_Rect{0, 0, target->w, target->h} : rows;
  if (target != surface) {
    SDL_Rect to = last_update_;
    SDL_BlitSurface(target, &last_update_, surface, &to);
  }
  if (whole) {
    SDL_UpdateWindowSurface(window_);
  } else {
    SDL_UpdateWindowSurfaceRects(window_, &last_update_, 1);
  }
  ++frames_;
  if (change_seen_) {
    longest_wait_ = std::max(longest_wait_, Clock::now() - *change_seen_);
    change_seen_.reset();
  }
  report_first_editor_frame();
}

std::uint32_t Window::shown_pixel(int x, int y) const {
  SDL_Surface* surface = shadow_ != nullptr ? shadow_ : SDL_GetWindowSurface(window_);
  if (surface == nullptr || x < 0 || y < 0 || x >= surface->w || y >= surface->h) return 0xFFFFFFFFu;
  const std::uint8_t* row = static_cast<const std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
  std::uint32_t value = 0;
  std::memcpy(&value, row + x * surface->format->BytesPerPixel, std::min<int>(4, surface->format->BytesPerPixel));
  Uint8 r = 0, g = 0, b = 0;
  SDL_GetRGB(value, surface->format, &r, &g, &b);
  return static_cast<std::uint32_t>(r << 16 | g << 8 | b);
}

// With VEKPAINT_REPORT_START set, the time from the process start to the first
// frame that shows the editor's mode goes to stderr (BENCHMARKS.md uses it).
void Window::report_first_editor_frame() {
  if (reported_start_ || machine_.vga.mode() != 0x13) return;
  reported_start_ = true;
  if (std::getenv("VEKPAINT_REPORT_START") == nullptr) return;
  const auto elapsed = std::chrono::steady_clock::now() - process_start();
  std::fprintf(stderr, "vekpaint: first editor frame after %.1f ms\n",
               std::chrono::duration<double, std::milli>(elapsed).count());
}

}  // namespace host
