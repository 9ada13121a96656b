// What SDL cannot tell about a window on an X display: whether anyone is
// there to make it full screen, and the size the server gives it now.
// Without a window manager SDL asks for full screen all the same, takes
// the screen's size as the window's, and keeps believing it after full
// screen is left, while the window itself never changed.
#pragma once

struct SDL_Window;

namespace pc::sdl {

// Whether a window manager on the window's display makes windows full
// screen when asked (it names itself and lists full screen among what it
// does). True on a display that is not X: there the compositor does it.
bool WindowManagerDoesFullScreen(SDL_Window* window);

// The window's size as the X server has it now, with a round trip to it;
// false on a display that is not X, or when the server does not answer.
bool WindowSizeNow(SDL_Window* window, int& width, int& height);

// Waiting for input on the window's own X connection. SDL's wait looks
// through Xlib's queue a dozen times over before it sleeps, a read of the
// socket each time that finds nothing; between frames one look and one
// poll do. Inert where the display is not X.
class XInputWait {
 public:
  explicit XInputWait(SDL_Window* window);
  bool available() const { return display_ != nullptr; }
  // Sends what SDL has queued for the server, then sleeps until the server
  // sends something or `timeoutMs` runs out (-1: no end). True when there
  // may be input to take (events queued, the server's bytes arrived, or a
  // signal came); false when the time ran out with none.
  bool Wait(int timeoutMs);

 private:
  void* display_ = nullptr;
  // Whether the connection was found empty, nothing asked of the server
  // since (the request it would number next, then).
  bool empty_ = false;
  unsigned long emptyAt_ = 0;
};

}  // namespace pc::sdl
