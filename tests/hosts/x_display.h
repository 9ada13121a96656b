// What the window tests ask of the X server directly: a window's pixels,
// and the close request a window manager sends. Xlib's names stay in the
// .cpp, away from the test framework's.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace hosts_e2e {

class XDisplay {
 public:
  explicit XDisplay(const std::string& name);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;
  bool Connected() const { return display_ != nullptr; }

  // The window's pixels as 0x00RRGGBB, row after row; empty if it cannot be read.
  std::vector<uint32_t> Grab(unsigned long window, int& width, int& height);
  // From now on, notes the requests that windows make of a window manager,
  // forgetting those made before.
  void WatchRequests();
  // Whether `window` has asked the window manager to show it full screen
  // (with no window manager on the display, nothing else can be seen of it).
  bool AskedForFullScreen(unsigned long window);
  // Asks the window to close, as the close button of a desktop does.
  void RequestClose(unsigned long window);

  // The screen's pixels, as Grab gives a window's.
  std::vector<uint32_t> GrabScreen(int& width, int& height);
  // Where `window` is on the screen and how big; false if it cannot be asked.
  bool Place(unsigned long window, int& x, int& y, int& width, int& height);
  // Names a window manager on the root that says it does full screen, as
  // one does, while nothing on the display ever answers a request.
  void PretendWindowManager();

 private:
  void* display_;
  std::set<unsigned long> fullScreenAsked_;
};

}  // namespace hosts_e2e
