// Xlib's own answer to any protocol error is to print it and end the
// process with status 1. Some errors are races that mean nothing to us.
// And a display that will not have us says why only on standard error.
#pragma once

#include <string>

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

// Standard error kept back from now until Release: a display that refuses
// us says why only there (libxcb writes the server's reason straight to
// it), and said twice is once too many.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture() { Release(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  // Gives standard error back and hands over what was written to it
  // meanwhile (the first 64 KiB).
  std::string Release();

 private:
  int saved_ = -1, kept_ = -1;
};

// How the X display `name` takes a connection of ours: nobody answers
// there, its server refuses us (with its reason, as it gave it), or it
// lets us in.
struct XAnswer {
  enum class Kind { kNobody, kRefused, kOpened } kind = Kind::kNobody;
  std::string reason;  // for kRefused, without the line break
};
XAnswer AskXDisplay(const char* name);

}  // namespace pc::sdl
