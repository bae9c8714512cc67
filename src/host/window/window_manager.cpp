// Whether a window manager looks after the window. Full screen is a request
// to the window manager (on X11 the _NET_WM_STATE_FULLSCREEN state); with
// none running nobody carries it out, and the window must cover the screen
// itself. libX11 is SDL's own, taken at run time, so the program links
// nothing more.
#include <SDL_syswm.h>

#include "host/window/window.h"

namespace host {

bool has_window_manager(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  // Other systems (Wayland) always have a compositor that manages windows.
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  void* x11 = SDL_LoadObject("libX11.so.6");
  if (x11 == nullptr) return true;
  using InternAtom = Atom (*)(Display*, const char*, Bool);
  using DefaultRoot = ::Window (*)(Display*);
  using GetProperty = int (*)(Display*, ::Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                              unsigned long*, unsigned char**);
  using Free = int (*)(void*);
  const auto intern = reinterpret_cast<InternAtom>(SDL_LoadFunction(x11, "XInternAtom"));
  const auto root_of = reinterpret_cast<DefaultRoot>(SDL_LoadFunction(x11, "XDefaultRootWindow"));
  const auto get_property = reinterpret_cast<GetProperty>(SDL_LoadFunction(x11, "XGetWindowProperty"));
  const auto x_free = reinterpret_cast<Free>(SDL_LoadFunction(x11, "XFree"));
  bool managed = true;
  if (intern != nullptr && root_of != nullptr && get_property != nullptr && x_free != nullptr) {
    Display* display = info.info.x11.display;
    // An EWMH window manager names its check window on the root window; the
    // atom does not even exist where none ever ran.
    const Atom check = intern(display, "_NET_SUPPORTING_WM_CHECK", True);
    managed = false;
    if (check != None) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      const int status = get_property(display, root_of(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                      &count, &after, &data);
      managed = status == Success && type == XA_WINDOW && count == 1;
      if (data != nullptr) x_free(data);
    }
  }
  SDL_UnloadObject(x11);
  return managed;
}

}  // namespace host
