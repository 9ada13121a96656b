// The window host's speed of light: a bare Xlib client that does only what
// the host must to show the same frames. It replays a rect trace that the
// window host writes with QUAFFMETER_WINDOW_TRACE=PATH (the rects each
// frame sent to the server, at the times they went), at the machine's
// 70.086 Hz: every pixel of each rect written once into an image in memory
// shared with the server, the rects sent with XShmPutImage, and the next
// frame slept for. No picture, no scaling, no events beyond the server's
// reports on the image.
//
//   window_limit [--whole] [--seconds N] TRACE
//
// --whole sends the whole window every frame (colours cycling over the
// whole picture). The trace plays over and over; without --seconds the
// client runs until it is killed. Its window is named "window_limit".
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/host/safe_files.h"

namespace {

struct Rect {
  int x, y, w, h;
};

struct Trace {
  int width = 0, height = 0;
  // Rects by frame, from the first frame of the trace.
  std::vector<std::vector<Rect>> frames;
};

bool ReadTrace(const std::string& path, Trace& trace, std::string& error) {
  std::string text;
  if (!pc::ReadRegularFile(path, 256 << 20, text, error)) return false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string first;
    if (!(in >> first)) continue;
    if (first == "window") {
      if (!(in >> trace.width >> trace.height) || trace.width <= 0 || trace.height <= 0 ||
          trace.width > 16384 || trace.height > 16384) {
        error = path + ": a bad window line: " + line;
        return false;
      }
      continue;
    }
    char* end = nullptr;
    double us = std::strtod(first.c_str(), &end);
    if (*end || us < 0 || trace.width == 0) {
      error = path + ": not a trace line: " + line;
      return false;
    }
    size_t frame = size_t(std::llround(us * 1e3 / double(pc::FrameStart(1))));
    if (frame > 10'000'000) {
      error = path + ": a frame too late: " + line;
      return false;
    }
    if (trace.frames.size() <= frame) trace.frames.resize(frame + 1);
    std::string rect;
    while (in >> rect) {
      Rect r{};
      if (std::sscanf(rect.c_str(), "%d,%d,%d,%d", &r.x, &r.y, &r.w, &r.h) != 4 || r.x < 0 ||
          r.y < 0 || r.w <= 0 || r.h <= 0 || r.x + r.w > trace.width ||
          r.y + r.h > trace.height) {
        error = path + ": a bad rect: " + rect;
        return false;
      }
      trace.frames[frame].push_back(r);
    }
  }
  if (trace.frames.empty()) {
    error = path + ": no frames";
    return false;
  }
  return true;
}

int64_t Nanos() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void SleepUntil(int64_t at) {
  timespec t{time_t(at / 1'000'000'000), long(at % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool whole = false;
  double seconds = 0;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--whole") {
      whole = true;
    } else if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (path.empty() && a[0] != '-') {
      path = a;
    } else {
      std::fprintf(stderr, "usage: window_limit [--whole] [--seconds N] TRACE\n");
      return 2;
    }
  }
  if (path.empty()) {
    std::fprintf(stderr, "usage: window_limit [--whole] [--seconds N] TRACE\n");
    return 2;
  }
  Trace trace;
  std::string error;
  if (!ReadTrace(path, trace, error)) {
    std::fprintf(stderr, "window_limit: %s\n", error.c_str());
    return 1;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display || !XShmQueryExtension(display)) {
    std::fprintf(stderr, "window_limit: no X display with shared memory\n");
    return 1;
  }
  int screen = DefaultScreen(display);
  const int w = trace.width, h = trace.height;
  ::Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, unsigned(w),
                                        unsigned(h), 0, 0, 0);
  XStoreName(display, window, "window_limit");
  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  for (XEvent e;;) {
    XNextEvent(display, &e);
    if (e.type == MapNotify) break;
  }
  GC gc = XCreateGC(display, window, 0, nullptr);
  XShmSegmentInfo segment{};
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen),
                                  unsigned(DefaultDepth(display, screen)), ZPixmap, nullptr,
                                  &segment, unsigned(w), unsigned(h));
  if (!image || image->bits_per_pixel != 32) {
    std::fprintf(stderr, "window_limit: needs a 32-bit visual\n");
    return 1;
  }
  segment.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * h, IPC_CREAT | 0600);
  segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
  segment.readOnly = True;
  XShmAttach(display, &segment);
  XSync(display, False);
  shmctl(segment.shmid, IPC_RMID, nullptr);
  auto* pixels = reinterpret_cast<uint32_t*>(image->data);
  const size_t pitch = size_t(image->bytes_per_line) / 4;

  const std::vector<Rect> everything{{0, 0, w, h}};
  const int64_t start = Nanos();
  const int64_t frames = seconds > 0 ? int64_t(seconds * 1e9 / double(pc::FrameStart(1))) : -1;
  for (int64_t k = 0; frames < 0 || k < frames; ++k) {
    SleepUntil(start + pc::FrameStart(k));
    const std::vector<Rect>& rects =
        whole ? everything : trace.frames[size_t(k) % trace.frames.size()];
    // The server's reports on the image, taken as they come, never waited for.
    for (int n = XEventsQueued(display, QueuedAfterReading); n > 0;
         n = XEventsQueued(display, QueuedAlready)) {
      XEvent e;
      XNextEvent(display, &e);
    }
    const uint32_t colour = uint32_t(k) * 0x010203u;
    for (size_t n = 0; n < rects.size(); ++n) {
      const Rect& r = rects[n];
      for (int y = r.y; y < r.y + r.h; ++y)
        std::fill_n(pixels + size_t(y) * pitch + size_t(r.x), size_t(r.w), colour ^ uint32_t(y));
      XShmPutImage(display, window, gc, image, r.x, r.y, r.x, r.y, unsigned(r.w), unsigned(r.h),
                   n + 1 == rects.size() ? True : False);
    }
    XFlush(display);
  }
  XShmDetach(display, &segment);
  XSync(display, False);
  shmdt(segment.shmaddr);
  XCloseDisplay(display);
  return 0;
}
