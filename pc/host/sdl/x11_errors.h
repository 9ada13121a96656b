// Xlib's own answer to any protocol error is to print it and end the
// process with status 1. Some errors are races that mean nothing to us.
#pragma once

namespace pc::sdl {

// From now on, Xlib errors that only say a window was already gone are
// passed over; every other error still goes where it went before.
void PassOverStaleWindowErrors();
// Puts back the handler there was before.
void RestoreXErrorHandler();

}  // namespace pc::sdl
