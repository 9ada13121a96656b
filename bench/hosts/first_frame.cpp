// Start-up of a program under the window host, seen from outside: starts
// the command as a user would, and notes the time from the fork to the X
// server's first report of drawing into a window the program made (the
// DAMAGE extension, so it counts only pixels that reached the server),
// and the program's memory then and a little later.
//
//   first_frame [--runs N] [--hold SECONDS] COMMAND [ARG...]
//
// Needs DISPLAY, on a server with no other clients making windows (a
// private Xvfb): every new top-level window counts as the program's. After
// --hold seconds (default 1) the program gets SIGTERM, as a closed window.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// A /proc/PID/status figure in kB ("VmRSS", "VmHWM"), or -1.
long StatusKb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::atol(line.c_str() + n + 1);
  }
  return -1;
}

// Windows can vanish between their creation and our look at them.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

struct Run {
  double windowMs = -1, mappedMs = -1, firstFrameMs = -1;
  long rssAtFirstKb = -1, peakKb = -1;
  int framesDrawn = 0;  // damage reports during the hold
};

// Starts the command and watches it; false when it never drew. Each new
// window is watched from its creation: the program draws only once it has
// seen the window mapped, a round trip later, so the watch is in place by
// then. Whatever the server paints as it maps the window (nothing, for a
// window without a background, as SDL makes them) would count too.
bool Measure(Display* d, int damageEvent, char** command, double holdSeconds, Run& run) {
  Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, True);
  Clock::time_point t0 = Clock::now();
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // What it leaves on the terminal at its end is of no interest here.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    execvp(command[0], command);
    std::fprintf(stderr, "first_frame: cannot run %s: %s\n", command[0], std::strerror(errno));
    _exit(127);
  }
  std::vector<Damage> madeOnScreen;
  double stopAtMs = 10'000;  // no frame within ten seconds: give up
  bool exited = false;
  while (MsSince(t0) < stopAtMs) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      exited = true;
      break;
    }
    if (!XPending(d)) {
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 5);
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    double at = MsSince(t0);
    if (e.type == CreateNotify && e.xcreatewindow.parent == root) {
      if (run.windowMs < 0) run.windowMs = at;
      Damage damage = XDamageCreate(d, e.xcreatewindow.window, XDamageReportNonEmpty);
      // A damage object made on a window already on the screen reports the
      // whole of it at once; that report is ours, not the program's drawing.
      XWindowAttributes a;
      if (XGetWindowAttributes(d, e.xcreatewindow.window, &a) && a.map_state == IsViewable)
        madeOnScreen.push_back(damage);
    } else if (e.type == MapNotify && e.xmap.event == root) {
      if (run.mappedMs < 0) run.mappedMs = at;
    } else if (e.type == damageEvent + XDamageNotify) {
      auto& notify = reinterpret_cast<XDamageNotifyEvent&>(e);
      XDamageSubtract(d, notify.damage, None, None);  // so the next drawing reports again
      auto own = std::find(madeOnScreen.begin(), madeOnScreen.end(), notify.damage);
      if (own != madeOnScreen.end()) {
        madeOnScreen.erase(own);
        continue;
      }
      if (run.firstFrameMs < 0) {
        run.firstFrameMs = at;
        run.rssAtFirstKb = StatusKb(pid, "VmRSS");
        stopAtMs = at + holdSeconds * 1000;
      } else {
        ++run.framesDrawn;
      }
    }
  }
  if (!exited) {
    run.peakKb = StatusKb(pid, "VmHWM");
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  XSelectInput(d, root, NoEventMask);
  XSync(d, True);  // the windows are gone, and with them their damage objects
  return run.firstFrameMs >= 0;
}

void Summary(const char* what, std::vector<double> v, const char* unit) {
  std::sort(v.begin(), v.end());
  std::printf("%-28s min %7.1f  median %7.1f  max %7.1f %s\n", what, v.front(), v[v.size() / 2],
              v.back(), unit);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  double hold = 1.0;
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (std::strcmp(argv[i], "--hold") == 0) {
      hold = std::max(0.0, std::atof(argv[i + 1]));
    } else {
      break;
    }
  }
  if (i >= argc || argv[i][0] == '-') {
    std::fprintf(stderr, "usage: first_frame [--runs N] [--hold SECONDS] COMMAND [ARG...]\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "first_frame: no display (DISPLAY is %s)\n",
                 std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "not set");
    return 1;
  }
  int damageEvent = 0, damageError = 0;
  if (!XDamageQueryExtension(d, &damageEvent, &damageError)) {
    std::fprintf(stderr, "first_frame: the X server has no DAMAGE extension\n");
    return 1;
  }
  XSetErrorHandler(IgnoreXErrors);

  std::vector<double> firstMs, mappedMs, rssMb, peakMb, drawnPerSecond;
  std::printf("run  window  mapped  first frame  memory then  peak after %.1f s  frames drawn\n",
              hold);
  for (int r = 1; r <= runs; ++r) {
    Run run;
    if (!Measure(d, damageEvent, argv + i, hold, run)) {
      std::fprintf(stderr, "first_frame: run %d: %s drew nothing into a window\n", r, argv[i]);
      return 1;
    }
    std::printf("%3d %6.1f ms %6.1f ms %8.1f ms %9.1f MB %12.1f MB %10d\n", r, run.windowMs,
                run.mappedMs, run.firstFrameMs, run.rssAtFirstKb / 1024.0, run.peakKb / 1024.0,
                run.framesDrawn);
    firstMs.push_back(run.firstFrameMs);
    mappedMs.push_back(run.mappedMs);
    rssMb.push_back(run.rssAtFirstKb / 1024.0);
    peakMb.push_back(run.peakKb / 1024.0);
    if (hold > 0) drawnPerSecond.push_back(run.framesDrawn / hold);
  }
  Summary("start to window mapped", mappedMs, "ms");
  Summary("start to first frame", firstMs, "ms");
  Summary("memory at the first frame", rssMb, "MB (VmRSS)");
  Summary("peak memory after the hold", peakMb, "MB (VmHWM)");
  if (!drawnPerSecond.empty()) Summary("frames drawn a second after", drawnPerSecond, "");
  XCloseDisplay(d);
  return 0;
}
