#include "pc/host/terminal/terminal_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pc/clock.h"
#include "pc/host/run_file.h"
#include "pc/host/safe_files.h"
#include "pc/host/shared/ansi.h"
#include "pc/host/shared/text_screen.h"
#include "pc/host/terminal/escape_parser.h"
#include "pc/host/terminal/pixels.h"
#include "pc/host/terminal/renderer.h"
#include "pc/machine.h"
#include "pc/vga/scanout.h"

namespace pc {
namespace {

// A key's sequence leaves the terminal in one go but may reach us in
// pieces: on a loaded machine, over a slow link, in a long paste. An Esc
// with nothing after it for this long was the Esc key; shorter, and an
// arrow split in two would quit a menu. Half a second is what readline
// and tmux wait.
constexpr Nanos kEscapeWaitNs = 500'000'000;
// The rest of a sequence already begun is joined to it however late it
// comes; only after this long without a byte is it taken as typed
// (Alt+[ alone), so that it cannot hold up the keys after it for good.
constexpr Nanos kSequenceWaitNs = 2'000'000'000;
// The longest the terminal's answers may take before the program starts:
// a terminal that never answers costs no more than this.
constexpr Nanos kAnswerWaitNs = 100'000'000;
// A trace of what is written to the terminal (for the replayer that holds
// the host against its limit) keeps at most this much.
constexpr size_t kMostTraced = size_t(256) << 20;
constexpr int kFallbackColumns = 80;
constexpr int kFallbackRows = 24;

// Alternate screen, no line wrap, keypad in application mode (so keypad
// minus and plus are told from the main keys), cursor hidden until placed.
constexpr char kTakeOver[] = "\x1b[?1049h\x1b[?7l\x1b=\x1b[?25l\x1b[0m\x1b[2J";
constexpr char kGiveBack[] = "\x1b[0m\x1b[0 q\x1b[?25h\x1b>\x1b[?7h\x1b[?1049l";

// What the signal handlers need; they can reach nothing else.
struct Shared {
  volatile sig_atomic_t active = 0;
  volatile sig_atomic_t endingSignal = 0;
  volatile sig_atomic_t resized = 0;
  termios saved{};
  termios raw{};
  int wakeRead = -1, wakeWrite = -1;
  struct sigaction previous[NSIG] {};
  volatile sig_atomic_t installed[NSIG] = {};
};
Shared g;

// Every signal whose default action ends the process gives the terminal
// back first, then ends it by that same signal. These ask the program to
// end, as a closed window does, so it ends through its usual way out; the
// real-time signals join them.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1,
                               SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                               SIGXFSZ, SIGPIPE, SIGIO,     SIGPWR,  SIGSTKFLT};
// These end it at once, from the handler: the program cannot go on.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

void WriteRaw(const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = write(STDOUT_FILENO, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= size_t(w);
  }
}

// Marked done only once done: a signal that comes in the middle does it
// all again rather than leave it half done.
void GiveBack() {
  if (!g.active) return;
  WriteRaw(kGiveBack, sizeof kGiveBack - 1);
  tcsetattr(STDIN_FILENO, TCSANOW, &g.saved);
  g.active = 0;
}

void TakeOver() {
  g.active = 1;
  tcsetattr(STDIN_FILENO, TCSANOW, &g.raw);
  WriteRaw(kTakeOver, sizeof kTakeOver - 1);
}

void Wake() {
  int saved = errno;
  if (g.wakeWrite >= 0) {
    char b = 1;
    ssize_t ignored = write(g.wakeWrite, &b, 1);
    (void)ignored;
  }
  errno = saved;
}

void OnEnd(int sig) {
  if (!g.endingSignal) g.endingSignal = sig;
  Wake();
}

void OnResize(int) {
  g.resized = 1;
  Wake();
}

// Takes the signal's default action now, even from its own handler: for
// a stop, returns once continued.
void RaiseDefault(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

bool IsFault(int sig, const siginfo_t* info) {
  return info && info->si_code > 0 &&
         (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL);
}

// A crash, or a crash signal sent from outside, still leaves the terminal
// usable.
void OnFatal(int sig, siginfo_t* info, void*) {
  GiveBack();
  if (IsFault(sig, info)) {
    // The faulting instruction runs again on return and meets whoever had
    // the signal before us: the default, or a sanitizer's report.
    sigaction(sig, &g.previous[sig], nullptr);
    return;
  }
  // Sent, or not a fault that comes again: going on would mean running on
  // in a terminal given back, so end by the signal now.
  RaiseDefault(sig);
}

struct sigaction Handler(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  return sa;
}

void Install(int sig, const struct sigaction& sa) {
  if (sigaction(sig, &sa, &g.previous[sig]) == 0) g.installed[sig] = 1;
}

// For the signals that would end the program. One ignored when we start
// stays ignored: whoever started us (nohup, a shell's background job)
// chose that it does not.
void InstallEnding(int sig, bool fatal) {
  struct sigaction now {};
  if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) return;
  if (!fatal) return Install(sig, Handler(OnEnd));
  struct sigaction sa {};
  sa.sa_sigaction = OnFatal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO;
  Install(sig, sa);
}

void Restore(int sig) {
  if (g.installed[sig]) sigaction(sig, &g.previous[sig], nullptr);
  g.installed[sig] = 0;
}

// Calls `f` with every signal whose default action ends the process, and
// whether it is one of the fatal ones.
template <typename F>
void ForEachEnding(F f) {
  for (int sig : kEndSignals) f(sig, false);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig, false);
  for (int sig : kFatalSignals) f(sig, true);
}

void OnStop(int) {
  int saved = errno;
  bool wasActive = g.active;
  GiveBack();
  RaiseDefault(SIGTSTP);
  // Continued: take the terminal again and draw everything anew.
  struct sigaction again = Handler(OnStop);
  sigaction(SIGTSTP, &again, nullptr);
  if (wasActive) TakeOver();
  g.resized = 1;
  Wake();
  errno = saved;
}

void OnContinue(int) {
  // Stopped by a signal we could not catch: the shell may have changed the
  // terminal's modes meanwhile.
  if (g.active) tcsetattr(STDIN_FILENO, TCSANOW, &g.raw);
  g.resized = 1;
  Wake();
}

}  // namespace

struct TerminalHost::Impl {
  std::string title;
  std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
  Nanos nextFrameAt = 0;
  term::EscapeParser parser;
  Nanos escapeDeadline = kForever;
  ansi::ColourDepth depth;
  term::Renderer renderer{depth};
  term::Graphics graphics = term::Graphics::kBlocks;
  term::PixelPainter painter{term::Graphics::kSixel};
  // The cell's size in pixels as the terminal gave it, for a terminal
  // whose window size leaves the pixels out.
  int cellWidth = 0, cellHeight = 0;
  // Keys that came in among the terminal's answers.
  std::string typedEarly;
  // Where the trace goes (empty: none), and what it holds: per write, the
  // nanoseconds since the first one and the byte count (eight and four
  // bytes, least significant first), then the bytes.
  std::string tracePath;
  std::string trace;
  Nanos traceStart = -1;
  // The picture kept from frame to frame, so that only the lines that
  // changed are scanned and only the cell rows over them drawn again.
  IncrementalScanOut scan;
  std::string out;
  std::vector<term::KeyStroke> strokes;
  bool shownValid = false;
  bool shownText = false;
  uint64_t shownGeneration = 0;
  bool inputQueued = false;
  // The wait has just looked and found nothing to read: a frame then
  // needs no read of its own (a key after the look wakes the next wait).
  bool inputLookedAt = false;
  // What the machine got from the keyboard, for the run.
  run::KeyLog keyLog;
  bool hungUp = false;
  int endingSignal = 0;
  HostStats stats;

  explicit Impl(ansi::ColourDepth d) : depth(d) {}

  Nanos Now() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                epoch)
        .count();
  }

  void Measure() {
    winsize ws{};
    int columns = kFallbackColumns, rows = kFallbackRows;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      columns = ws.ws_col;
      rows = ws.ws_row;
    }
    renderer.Resize(columns, rows);
    int pixelWidth = ws.ws_xpixel, pixelHeight = ws.ws_ypixel;
    if (pixelWidth <= 0 || pixelHeight <= 0) {
      pixelWidth = cellWidth * columns;
      pixelHeight = cellHeight * rows;
    }
    painter.Resize(columns, rows, pixelWidth, pixelHeight);
    shownValid = false;
  }

  void Signals(Machine& m) {
    if (g.endingSignal) {
      endingSignal = g.endingSignal;
      if (endingSignal == SIGHUP) hungUp = true;
      m.Abandon(false);
    }
    if (hungUp) m.Abandon(false);
  }

  void Deliver(Machine& m) {
    for (const term::KeyStroke& k : strokes) keyLog.Add(m, term::ScanCodes(k));
    if (!strokes.empty()) {
      stats.keyEvents += strokes.size();
      stats.lastKeyAt = Now();
    }
    strokes.clear();
  }

  void ReadInput(Machine& m, Nanos now) {
    char buf[256];
    bool got = false;
    if (!typedEarly.empty()) {
      parser.Feed(typedEarly, strokes);
      typedEarly.clear();
      got = true;
    }
    for (;;) {
      ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n > 0) {
        parser.Feed(std::string_view(buf, size_t(n)), strokes);
        got = true;
        if (size_t(n) < sizeof buf) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) hungUp = true;
      break;
    }
    Deliver(m);
    // The wait for what may follow runs from the last byte that came.
    if (!parser.Pending()) {
      escapeDeadline = kForever;
    } else if (got) {
      escapeDeadline = now + (parser.PendingEscape() ? kEscapeWaitNs : kSequenceWaitNs);
    }
    if (hungUp) m.Abandon(false);
  }

  void FlushEscape(Machine& m) {
    parser.Flush(strokes);
    escapeDeadline = kForever;
    Deliver(m);
  }

  bool NeedsFrame(Machine& m) const {
    return !shownValid || g.resized || m.vga().Generation() != shownGeneration ||
           ShowsText(m.vga()) != shownText;
  }

  void Present(Machine& m, Nanos now) {
    if (g.resized) {
      g.resized = 0;
      Measure();
    }
    if (!NeedsFrame(m)) return;
    out.clear();
    bool text = ShowsText(m.vga());
    uint64_t generation = m.vga().Generation();
    bool pixels = graphics != term::Graphics::kBlocks;
    if (pixels && shownValid && text != shownText) {
      // Pictures and text do not share the screen: the one goes before
      // the other is drawn.
      if (text) painter.Clear(out);
      painter.Invalidate();
      renderer.Invalidate();
      scan.Reset();
    }
    if (text) {
      renderer.DrawText(ReadTextScreen(m), out);
    } else if (pixels) {
      scan.Update(m.vga(), FrameAt(now));
      painter.Draw(scan.picture(), PixelShapeOf(m.vga()), &scan.changedLines(), out);
    } else {
      scan.Update(m.vga(), FrameAt(now));
      renderer.DrawPicture(scan.picture(), &scan.changedLines(), ReadPictureText(m.vga()), out);
    }
    Write(out);
    if (!out.empty()) {
      ++stats.framesShown;
      stats.lastShownAt = Now();
    }
    stats.shownGeneration = generation;
    shownValid = true;
    shownText = text;
    shownGeneration = generation;
  }

  void Trace(const std::string& s) {
    if (tracePath.empty() || s.empty() || trace.size() + s.size() + 12 > kMostTraced) return;
    Nanos now = Now();
    if (traceStart < 0) traceStart = now;
    uint64_t at = uint64_t(now - traceStart);
    uint32_t n = uint32_t(s.size());
    for (int k = 0; k < 8; ++k) trace += char(at >> (8 * k));
    for (int k = 0; k < 4; ++k) trace += char(n >> (8 * k));
    trace += s;
  }

  void SaveTrace() {
    if (tracePath.empty()) return;
    std::string error;
    if (!ReplaceFileAtomically(tracePath, trace, error))
      std::fprintf(stderr, "%s: terminal trace not written: %s\n", title.c_str(), error.c_str());
    tracePath.clear();
  }

  void Write(const std::string& s) {
    Trace(s);
    size_t done = 0;
    while (done < s.size() && !hungUp) {
      ssize_t w = write(STDOUT_FILENO, s.data() + done, s.size() - done);
      if (w > 0) {
        done += size_t(w);
      } else if (w < 0 && errno == EINTR) {
        continue;
      } else if (w < 0 && errno == EAGAIN) {
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        poll(&p, 1, 100);
      } else {
        hungUp = true;
      }
    }
  }

  void Frame(Machine& m, Nanos now) {
    Signals(m);
    if (!inputLookedAt) ReadInput(m, now);
    if (now >= escapeDeadline) FlushEscape(m);
    Present(m, now);
    nextFrameAt = FrameStart(FrameAt(now) + 1);
  }
};

std::unique_ptr<TerminalHost> TerminalHost::Open(const std::string& title, std::string& why,
                                                 std::optional<ansi::ColourDepth> colours,
                                                 std::optional<term::Graphics> graphics) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    why = "standard input and output are not both a terminal";
    return nullptr;
  }
  if (!graphics) {
    term::Graphics said;
    const char* env = std::getenv("QUAFFMETER_GRAPHICS");
    if (env && *env) {
      if (term::ParseGraphics(env, said)) {
        graphics = said;
      } else {
        std::fprintf(stderr,
                     "%s: QUAFFMETER_GRAPHICS ignored: '%s' is not auto, sixel, kitty or blocks\n",
                     title.c_str(), env);
      }
    }
  }
  term::Graphics asked = graphics.value_or(term::Graphics::kAuto);
  bool multiplexer = term::InsideMultiplexer(std::getenv("TMUX"), std::getenv("STY"),
                                             std::getenv("TERM"));
  if (tcgetattr(STDIN_FILENO, &g.saved) != 0) {
    why = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return nullptr;
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
    why = std::string("cannot make a pipe: ") + std::strerror(errno);
    return nullptr;
  }
  g.wakeRead = pipeFds[0];
  g.wakeWrite = pipeFds[1];
  g.endingSignal = 0;
  g.resized = 0;
  // Raw: every byte as it comes, nothing echoed, and Ctrl+C, Ctrl+Z and
  // Ctrl+\ are keys for the program rather than signals.
  g.raw = g.saved;
  g.raw.c_iflag &= tcflag_t(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
  g.raw.c_oflag &= tcflag_t(~OPOST);
  g.raw.c_lflag &= tcflag_t(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
  g.raw.c_cflag = (g.raw.c_cflag & tcflag_t(~(CSIZE | PARENB))) | CS8;
  g.raw.c_cc[VMIN] = 0;
  g.raw.c_cc[VTIME] = 0;
  ForEachEnding(InstallEnding);
  Install(SIGWINCH, Handler(OnResize));
  Install(SIGTSTP, Handler(OnStop));
  Install(SIGCONT, Handler(OnContinue));
  static bool atExitInstalled = false;
  if (!atExitInstalled) {
    std::atexit(GiveBack);
    atExitInstalled = true;
  }
  TakeOver();
  auto impl = std::make_unique<Impl>(
      colours.value_or(ansi::DetectColourDepth(std::getenv("COLORTERM"), std::getenv("TERM"))));
  impl->title = title;
  if (const char* trace = std::getenv("QUAFFMETER_TERMINAL_TRACE")) impl->tracePath = trace;
  // Asked only where pixels may come of it; raw already, so the answers
  // are not echoed.
  term::TerminalAnswers answers;
  if (asked != term::Graphics::kBlocks && !(asked == term::Graphics::kAuto && multiplexer)) {
    answers = term::AskTerminal(STDIN_FILENO, STDOUT_FILENO, kAnswerWaitNs, impl->typedEarly);
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      if (answers.pixelWidth <= 0 || answers.pixelHeight <= 0) {
        answers.pixelWidth = ws.ws_xpixel;
        answers.pixelHeight = ws.ws_ypixel;
      }
      if (answers.cellWidth <= 0 || answers.cellHeight <= 0) {
        answers.cellWidth = answers.pixelWidth / ws.ws_col;
        answers.cellHeight = answers.pixelHeight / ws.ws_row;
      }
    }
  }
  impl->graphics = term::ChooseGraphics(asked, answers, multiplexer);
  impl->cellWidth = answers.cellWidth;
  impl->cellHeight = answers.cellHeight;
  if (impl->graphics != term::Graphics::kBlocks && (impl->cellWidth <= 0 || impl->cellHeight <= 0)) {
    // Asked for pixels by name in a terminal that does not say how many:
    // the usual cell.
    impl->cellWidth = 10;
    impl->cellHeight = 20;
  }
  impl->painter = term::PixelPainter(impl->graphics);
  impl->Measure();
  return std::unique_ptr<TerminalHost>(new TerminalHost(std::move(impl)));
}

TerminalHost::TerminalHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TerminalHost::~TerminalHost() {
  GiveBack();
  impl_->SaveTrace();
  ForEachEnding([](int sig, bool) { Restore(sig); });
  Restore(SIGWINCH);
  Restore(SIGTSTP);
  Restore(SIGCONT);
  close(g.wakeRead);
  close(g.wakeWrite);
  g.wakeRead = g.wakeWrite = -1;
}

Nanos TerminalHost::Now() { return impl_->Now(); }

void TerminalHost::Start(Machine& m) {
  // Keys typed before the program started come first.
  impl_->keyLog.Start(m);
  impl_->ReadInput(m, impl_->Now());
  impl_->keyLog.HandOver(m, /*now=*/true);
}

void TerminalHost::Poll(Machine& m) {
  if (g.endingSignal) impl_->Signals(m);
  impl_->inputLookedAt = false;
  Nanos now = impl_->Now();
  if (now >= impl_->nextFrameAt) impl_->Frame(m, now);
}

void TerminalHost::Wait(Machine& m, Nanos deadline, WaitReason) {
  Impl& s = *impl_;
  s.inputQueued = false;
  s.inputLookedAt = false;
  for (;;) {
    Nanos now = s.Now();
    s.Signals(m);
    if (now >= s.nextFrameAt) s.Frame(m, now);
    if (now >= s.escapeDeadline) s.FlushEscape(m);
    if (s.keyLog.HandOver(m)) s.inputQueued = true;
    if (s.inputQueued || now >= deadline) return;
    Nanos wake = std::min({deadline, s.escapeDeadline, s.keyLog.HandOverAt()});
    if (s.NeedsFrame(m)) wake = std::min(wake, s.nextFrameAt);
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g.wakeRead, POLLIN, 0}};
    timespec ts{};
    if (wake != kForever) {
      Nanos left = std::max<Nanos>(wake - now, 0);
      ts.tv_sec = time_t(left / 1'000'000'000);
      ts.tv_nsec = long(left % 1'000'000'000);
    }
    int n = ppoll(fds, 2, wake == kForever ? nullptr : &ts, nullptr);
    s.inputLookedAt = n == 0;
    if (n <= 0) continue;
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (read(g.wakeRead, drain, sizeof drain) > 0) {
      }
    }
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      s.hungUp = true;
      m.Abandon(false);
    }
    if (fds[0].revents & POLLIN) s.ReadInput(m, s.Now());
  }
}

void TerminalHost::Beep(int, int) { impl_->Write("\a"); }

void TerminalHost::Finish(Machine& m, int) {
  impl_->keyLog.End(m);
  GiveBack();
}

std::string TerminalHost::SavedRun(Machine& m) const { return impl_->keyLog.Text(m, impl_->title); }

int TerminalHost::EndingSignal() const {
  return impl_->endingSignal == SIGHUP ? 0 : impl_->endingSignal;
}

bool TerminalHost::HungUp() const { return impl_->hungUp; }

const HostStats& TerminalHost::stats() const { return impl_->stats; }

ansi::ColourDepth TerminalHost::colourDepth() const { return impl_->depth; }

term::Graphics TerminalHost::graphics() const { return impl_->graphics; }

}  // namespace pc
