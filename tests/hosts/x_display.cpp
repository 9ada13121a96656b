#include "tests/hosts/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace hosts_e2e {
namespace {
Display* D(void* d) { return static_cast<Display*>(d); }
}  // namespace

XDisplay::XDisplay(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}

XDisplay::~XDisplay() {
  if (display_) XCloseDisplay(D(display_));
}

std::vector<uint32_t> XDisplay::Grab(unsigned long window, int& width, int& height) {
  std::vector<uint32_t> px;
  XWindowAttributes a;
  if (!display_ || !XGetWindowAttributes(D(display_), window, &a)) return px;
  width = a.width;
  height = a.height;
  XImage* image =
      XGetImage(D(display_), window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  if (!image) return px;
  px.reserve(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) px.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF);
  XDestroyImage(image);
  return px;
}

void XDisplay::WatchRequests() {
  if (!display_) return;
  XSelectInput(D(display_), DefaultRootWindow(D(display_)), SubstructureNotifyMask);
  // Window numbers come round again once their client is gone.
  XSync(D(display_), True);
  fullScreenAsked_.clear();
}

bool XDisplay::AskedForFullScreen(unsigned long window) {
  if (!display_) return false;
  Atom state = XInternAtom(D(display_), "_NET_WM_STATE", False);
  Atom fullScreen = XInternAtom(D(display_), "_NET_WM_STATE_FULLSCREEN", False);
  constexpr long kAdd = 1;
  XSync(D(display_), False);
  while (XPending(D(display_))) {
    XEvent e;
    XNextEvent(D(display_), &e);
    if (e.type == ClientMessage && e.xclient.window == window && e.xclient.message_type == state &&
        e.xclient.data.l[0] == kAdd &&
        (Atom(e.xclient.data.l[1]) == fullScreen || Atom(e.xclient.data.l[2]) == fullScreen))
      fullScreenAsked_.insert(window);
  }
  return fullScreenAsked_.count(window) > 0;
}

void XDisplay::RequestClose(unsigned long window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(D(display_), "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(D(display_), "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(D(display_), window, False, NoEventMask, &e);
  XFlush(D(display_));
}

std::vector<uint32_t> XDisplay::GrabScreen(int& width, int& height) {
  if (!display_) return {};
  return Grab(DefaultRootWindow(D(display_)), width, height);
}

bool XDisplay::Place(unsigned long window, int& x, int& y, int& width, int& height) {
  XWindowAttributes a;
  Window child;
  if (!display_ || !XGetWindowAttributes(D(display_), window, &a) ||
      !XTranslateCoordinates(D(display_), window, DefaultRootWindow(D(display_)), 0, 0, &x, &y,
                             &child))
    return false;
  width = a.width;
  height = a.height;
  return true;
}

void XDisplay::PretendWindowManager() {
  if (!display_) return;
  Display* d = D(display_);
  Window root = DefaultRootWindow(d);
  Window check = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  Atom checkAtom = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  for (Window w : {root, check})
    XChangeProperty(d, w, checkAtom, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&check), 1);
  Atom supported[] = {XInternAtom(d, "_NET_WM_STATE", False),
                      XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False)};
  XChangeProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(supported), 2);
  XSync(d, False);
}

}  // namespace hosts_e2e
