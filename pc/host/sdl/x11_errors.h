// Xlib's own answer to any protocol error is to print it and end the
// process with status 1. Some errors are races that mean nothing to us.
#pragma once

struct _XDisplay;  // Xlib's Display, whose header's macros stay out of here

namespace pc::sdl {

// From now on, Xlib errors that only say a window was already gone are
// passed over; every other error still goes where it went before.
void PassOverStaleWindowErrors();
// Every error on `display` (a connection of our own, whose failure we
// handle) sets `*seen` instead; null for none.
void PassOverErrorsOf(_XDisplay* display, bool* seen);
// Puts back the handler there was before.
void RestoreXErrorHandler();

}  // namespace pc::sdl
