#include "pc/host/sdl/x11_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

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

StderrCapture::StderrCapture() {
  std::fflush(stderr);
  kept_ = memfd_create("stderr", MFD_CLOEXEC);
  if (kept_ < 0) return;
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ >= 0 && dup2(kept_, STDERR_FILENO) >= 0) return;
  if (saved_ >= 0) close(saved_);
  close(kept_);
  saved_ = kept_ = -1;
}

std::string StderrCapture::Release() {
  if (saved_ < 0) return "";
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  saved_ = -1;
  constexpr size_t kMaxBytes = 64 * 1024;
  std::string text(kMaxBytes, '\0');
  size_t got = 0;
  for (ssize_t n;
       got < kMaxBytes && (n = pread(kept_, &text[got], kMaxBytes - got, off_t(got))) > 0;)
    got += size_t(n);
  text.resize(got);
  close(kept_);
  kept_ = -1;
  return text;
}

XAnswer AskXDisplay(const char* name) {
  XAnswer answer;
  if (!name || !*name) return answer;
  StderrCapture capture;
  Display* display = XOpenDisplay(name);
  std::string said = capture.Release();
  if (display) {
    XCloseDisplay(display);
    answer.kind = XAnswer::Kind::kOpened;
    return answer;
  }
  // Nothing is said where nobody answers; a server that refuses gives a reason.
  size_t first = said.find_first_not_of(" \t\r\n"), last = said.find_last_not_of(" \t\r\n");
  if (first == std::string::npos) return answer;
  answer.kind = XAnswer::Kind::kRefused;
  answer.reason = said.substr(first, last + 1 - first);
  return answer;
}

}  // namespace pc::sdl
