#include "pc/host/sdl/x11_window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <vector>

namespace pc::sdl {
namespace {

struct X11Window {
  Display* display = nullptr;
  Window window = 0;
};

bool X11Of(SDL_Window* window, X11Window& x) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  x.display = info.info.x11.display;
  x.window = info.info.x11.window;
  return x.display != nullptr;
}

// The values of a 32-bit property of `owner` of type `type`.
std::vector<unsigned long> Property(Display* d, Window owner, const char* name, Atom type) {
  std::vector<unsigned long> values;
  Atom actualType;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  constexpr long kMaxValues = 4096;
  if (XGetWindowProperty(d, owner, XInternAtom(d, name, False), 0, kMaxValues, False, type,
                         &actualType, &format, &count, &after, &data) != Success)
    return values;
  if (data && actualType == type && format == 32) {
    // Xlib hands 32-bit values over as longs.
    const unsigned long* v = reinterpret_cast<const unsigned long*>(data);
    values.assign(v, v + count);
  }
  if (data) XFree(data);
  return values;
}

// A window manager leaves a window of its own named on the root, naming
// itself too; one that has gone leaves the root's name pointing nowhere.
// The check window may vanish under us, so errors are caught.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool WindowManagerDoesFullScreen(SDL_Window* window) {
  X11Window x;
  if (!X11Of(window, x)) return true;
  Display* d = x.display;
  Window root = DefaultRootWindow(d);
  XSync(d, False);
  XErrorHandler previous = XSetErrorHandler(IgnoreErrors);
  std::vector<unsigned long> check = Property(d, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  bool alive = false;
  if (check.size() == 1) {
    std::vector<unsigned long> self =
        Property(d, Window(check[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    alive = self.size() == 1 && self[0] == check[0];
  }
  XSync(d, False);
  XSetErrorHandler(previous);
  if (!alive) return false;
  Atom fullScreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  for (unsigned long a : Property(d, root, "_NET_SUPPORTED", XA_ATOM))
    if (Atom(a) == fullScreen) return true;
  return false;
}

bool WindowSizeNow(SDL_Window* window, int& width, int& height) {
  X11Window x;
  if (!X11Of(window, x)) return false;
  XWindowAttributes a;
  if (!XGetWindowAttributes(x.display, x.window, &a)) return false;
  width = a.width;
  height = a.height;
  return true;
}

XInputWait::XInputWait(SDL_Window* window) {
  X11Window x;
  if (X11Of(window, x)) display_ = x.display;
}

bool XInputWait::Wait(int timeoutMs) {
  auto* d = static_cast<Display*>(display_);
  // A wait for the next frame on a connection found empty before, with
  // nothing sent or asked since, has nothing to look at but the socket:
  // only an answer to a request could have brought in events that Xlib
  // holds without queueing them. Two reads of the socket a frame saved; a
  // longer wait looks, so that nothing can be held past the next frame's
  // look for events.
  constexpr int kFrameWaitMs = 20;
  bool quiet = empty_ && timeoutMs >= 0 && timeoutMs <= kFrameWaitMs &&
               XNextRequest(d) == emptyAt_ && XEventsQueued(d, QueuedAlready) == 0;
  // Otherwise it flushes, and moves into Xlib's queue whatever the
  // connection holds already, so that an empty socket means nothing is
  // waiting.
  if (!quiet && XEventsQueued(d, QueuedAfterFlush) > 0) {
    empty_ = false;
    return true;
  }
  pollfd p{ConnectionNumber(d), POLLIN, 0};
  int ready = poll(&p, 1, timeoutMs);
  empty_ = ready == 0;
  emptyAt_ = XNextRequest(d);
  return ready != 0;
}

}  // namespace pc::sdl
