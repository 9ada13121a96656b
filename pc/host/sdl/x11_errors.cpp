#include "pc/host/sdl/x11_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace pc::sdl {
namespace {

XErrorHandler previous = nullptr;
bool installed = false;
Display* passedOver = nullptr;
bool* passedOverSeen = nullptr;

// SDL wakes its own event wait by sending an event to our window over a
// second connection; when the window is closed and destroyed meanwhile,
// the server answers that send with BadWindow, which Xlib would turn into
// "exit 1" as the program leaves.
int OnXError(Display* display, XErrorEvent* e) {
  if (passedOver && display == passedOver) {
    *passedOverSeen = true;
    return 0;
  }
  if (e->error_code == BadWindow && e->request_code == X_SendEvent) return 0;
  return previous ? previous(display, e) : 0;
}

}  // namespace

void PassOverStaleWindowErrors() {
  if (installed) return;
  previous = XSetErrorHandler(OnXError);
  installed = true;
}

void PassOverErrorsOf(Display* display, bool* seen) {
  passedOver = display;
  passedOverSeen = seen;
}

void RestoreXErrorHandler() {
  if (!installed) return;
  XSetErrorHandler(previous);
  previous = nullptr;
  installed = false;
}

}  // namespace pc::sdl
