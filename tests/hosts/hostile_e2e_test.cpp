// The hosts as a hostile user meets them: signals of every kind sent to a
// program in a terminal, key sequences that arrive in pieces, a display
// that does not answer. The terminal is a pseudo-terminal of the test's
// own, so every byte and every pause is the test's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/hosts/e2e_support.h"

namespace hosts_e2e {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int kBoundMs = 15000;

// A display name no server answers to.
std::string StaleDisplay() {
  std::string sockets = ReadFile("/proc/net/unix");
  for (int n = 97;; ++n) {
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (access(socket.c_str(), F_OK) != 0 && sockets.find(socket + "\n") == std::string::npos)
      return ":" + std::to_string(n);
  }
}

// The text a terminal shows after `bytes`, row by row, read the plain way:
// characters and cursor moves; colours and modes change no text, and
// trailing blanks are dropped.
std::vector<std::string> ScreenRows(const std::string& bytes) {
  std::vector<std::string> rows;
  size_t row = 0, column = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      size_t end = bytes.find_first_of(
          "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", i + 2);
      if (end == std::string::npos) break;
      if (bytes[end] == 'H') {
        int r = 1, col = 1;
        std::sscanf(bytes.c_str() + i + 2, "%d;%d", &r, &col);
        row = size_t(std::max(r, 1) - 1);
        column = size_t(std::max(col, 1) - 1);
      } else if (std::strchr("ABCDG", bytes[end])) {
        int n = 1;
        std::sscanf(bytes.c_str() + i + 2, "%d", &n);
        size_t k = size_t(std::max(n, 1));
        if (bytes[end] == 'A') row -= std::min(row, k);
        if (bytes[end] == 'B') row += k;
        if (bytes[end] == 'C') column += k;
        if (bytes[end] == 'D') column -= std::min(column, k);
        if (bytes[end] == 'G') column = k - 1;
      }
      i = end;
    } else if (c == '\x1b') {
      ++i;  // a two-byte escape: keypad mode
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\b') {
      column -= std::min<size_t>(column, 1);
    } else if (c == '\n') {
      ++row;
    } else if (uint8_t(c) >= 0x20) {
      if (rows.size() <= row) rows.resize(row + 1);
      if (rows[row].size() <= column) rows[row].resize(column + 1, ' ');
      rows[row][column++] = c;
    }
  }
  for (std::string& r : rows) r.erase(r.find_last_not_of(' ') + 1);
  return rows;
}

// One program run in a pseudo-terminal. The test keeps the terminal's
// own end open too, to read its settings after the program has gone.
class PtyRun {
 public:
  PtyRun(const std::string& program, const std::string& dir, std::vector<std::string> env,
         int ignoredSignal = 0) {
    winsize ws{};
    ws.ws_col = 100;
    ws.ws_row = 30;
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) return;
    slave_ = slave;
    std::string path = BinDir() + "/" + program;
    for (const std::string& kv : QuietSanitizers()) env.push_back(kv);
    env.push_back("TERM=xterm-256color");
    pid_ = fork();
    if (pid_ == 0) {
      // The child: as a shell starts a program, with every signal at its
      // default, nothing blocked, and no core files left behind.
      for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
      if (ignoredSignal) signal(ignoredSignal, SIG_IGN);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      close(master_);
      if (login_tty(slave) != 0 || chdir(dir.c_str()) != 0) _exit(126);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      unsetenv("SDL_VIDEODRIVER");
      for (const std::string& kv : env) putenv(const_cast<char*>(kv.c_str()));
      execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }

  ~PtyRun() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  bool Started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

  void Send(const std::string& bytes) {
    ssize_t ignored = write(master_, bytes.data(), bytes.size());
    (void)ignored;
  }

  // Reads what the program drew until `text` shows after `from`.
  bool WaitFor(const std::string& text, size_t from = 0) {
    return Until([&] { return output_.find(text, from) != std::string::npos; });
  }

  // The status, as waitpid gives it, once the program has ended.
  std::optional<int> WaitEnd() {
    Until([&] {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
      return status_.has_value();
    });
    Drain();
    return status_;
  }

  // The terminal as it was before: cooked, echoing, main screen, cursor shown.
  void ExpectGivenBack() const {
    termios t{};
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON) << "canonical mode is off";
    EXPECT_TRUE(t.c_lflag & ECHO) << "echo is off";
    EXPECT_TRUE(t.c_lflag & ISIG) << "signal keys are off";
    EXPECT_TRUE(t.c_oflag & OPOST) << "output processing is off";
    EXPECT_TRUE(LastOf("\x1b[?1049l") > LastOf("\x1b[?1049h")) << "still on the alternate screen";
    EXPECT_TRUE(LastOf("\x1b[?25h") > LastOf("\x1b[?25l")) << "the cursor is left hidden";
  }

 private:
  long LastOf(const char* s) const {
    size_t at = output_.rfind(s);
    return at == std::string::npos ? -1 : long(at);
  }

  void Drain() {
    char buf[65536];
    ssize_t n;
    while ((n = read(master_, buf, sizeof buf)) > 0) output_.append(buf, size_t(n));
  }

  template <typename F>
  bool Until(F done) {
    auto until = steady_clock::now() + milliseconds(kBoundMs);
    for (;;) {
      Drain();
      if (done()) return true;
      if (steady_clock::now() > until) return false;
      std::this_thread::sleep_for(milliseconds(5));
    }
  }

  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string output_;
};

class Hostile : public testing::Test {
 protected:
  void SetUp() override {
    if (access((BinDir() + "/drunk").c_str(), X_OK) != 0)
      GTEST_SKIP() << "skipped: drunk is not built yet";
    Output("cp '" + BinDir() + "/drunk.dat' '" + dir_.path + "/'");
  }

  // drunk in a fresh terminal, at its title screen.
  std::unique_ptr<PtyRun> StartDrunk(std::vector<std::string> env = {}, int ignoredSignal = 0) {
    auto run = std::make_unique<PtyRun>("drunk", dir_.path, env, ignoredSignal);
    EXPECT_TRUE(run->Started());
    EXPECT_TRUE(run->WaitFor("Press any key")) << run->output();
    return run;
  }

  // drunk at its drink menu.
  std::unique_ptr<PtyRun> StartDrunkAtMenu() {
    std::unique_ptr<PtyRun> run = StartDrunk();
    run->Send(" ");
    EXPECT_TRUE(run->WaitFor("OTHER")) << run->output();
    return run;
  }

  TempFolder dir_;
};

std::string Ending(int status) {
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  return "?";
}

std::string EndedBy(int sig) { return "signal " + std::to_string(sig); }

// The program ends as `ending` says and leaves the terminal as it was.
void ExpectEnd(PtyRun& run, const std::string& ending) {
  std::optional<int> status = run.WaitEnd();
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(Ending(*status), ending);
  run.ExpectGivenBack();
}

TEST_F(Hostile, EverySignalThatWouldEndTheProgramGivesTheTerminalBackFirst) {
  struct Case {
    int signal;
    std::string ending;
  };
  std::vector<Case> cases;
  // A hang-up ends the program as a closed window does; every other one
  // ends it by the signal, as the sender expects.
  cases.push_back({SIGHUP, "exit 0"});
  for (int sig : {SIGTERM, SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,   SIGVTALRM, SIGPROF,
                  SIGXCPU, SIGXFSZ, SIGPIPE, SIGIO,   SIGPWR,  SIGSTKFLT, SIGSEGV,   SIGBUS,
                  SIGFPE,  SIGILL,  SIGABRT, SIGTRAP, SIGSYS,  SIGRTMIN,  SIGRTMAX})
    cases.push_back({sig, EndedBy(sig)});
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    std::unique_ptr<PtyRun> run = StartDrunk();
    kill(run->pid(), c.signal);
    ExpectEnd(*run, c.ending);
  }
}

TEST_F(Hostile, ASignalIgnoredAtTheStartStaysIgnored) {
  // As nohup or a shell's background job leaves it. Signals pending together
  // come lowest first, so a caught SIGUSR1 would be the one that ends it.
  std::unique_ptr<PtyRun> run = StartDrunk({}, SIGUSR1);
  kill(run->pid(), SIGUSR1);
  kill(run->pid(), SIGTERM);
  ExpectEnd(*run, EndedBy(SIGTERM));
}

TEST_F(Hostile, AKeySequenceInPiecesIsStillOneKey) {
  struct Case {
    std::string first, rest;
    int pauseMs;
  } cases[] = {
      {"\x1b", "[B", 100},   // Down, as a loaded machine or a slow link delivers it
      {"\x1b[", "B", 1000},  // a sequence begun waits for the rest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.first + "|" + c.rest));
    std::unique_ptr<PtyRun> run = StartDrunkAtMenu();
    run->Send(c.first);
    std::this_thread::sleep_for(milliseconds(c.pauseMs));
    run->Send(c.rest);
    run->Send("\r");
    // The marker moved to the second drink, whose question comes; an Esc
    // would have quit.
    ASSERT_TRUE(run->WaitFor("you have?")) << run->output();
    std::vector<std::string> rows = ScreenRows(run->output());
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1], "How many drinks of 12 oz. Light Beer did you have?: ?");
    kill(run->pid(), SIGTERM);
    run->WaitEnd();
  }
}

TEST_F(Hostile, TheEscKeyAloneStillQuitsTheMenu) {
  std::unique_ptr<PtyRun> run = StartDrunkAtMenu();
  run->Send("\x1b");
  ExpectEnd(*run, "exit 0");
}

TEST_F(Hostile, ADisplayThatDoesNotAnswerFallsBackToTheTerminal) {
  // StartDrunk sees the title screen in the terminal.
  std::unique_ptr<PtyRun> run = StartDrunk({"DISPLAY=" + StaleDisplay()});
  kill(run->pid(), SIGTERM);
  ExpectEnd(*run, EndedBy(SIGTERM));
}

// An X server that lets in only whoever brings its cookie, which nobody
// here has; stopped with the object.
class RefusingDisplay {
 public:
  explicit RefusingDisplay(const std::string& folder) {
    // One record of the authority file: any address, any display, a cookie.
    std::string record = {'\xff', '\xff', 0, 0, 0, 0, 0, 18};
    record += "MIT-MAGIC-COOKIE-1";
    record += std::string{0, 16} + "0123456789abcdef";
    std::string cookies = folder + "/cookies";
    FILE* f = std::fopen(cookies.c_str(), "wb");
    if (!f) return;
    std::fwrite(record.data(), 1, record.size(), f);
    std::fclose(f);
    pid_ = StartXvfb(name_, {"-auth", cookies});
  }
  ~RefusingDisplay() { Stop(pid_); }
  // "" when it did not start.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// A display that cannot be used and no terminal to fall back on: one line
// says why, in the display's words where it gave any, and SDL's.
TEST_F(Hostile, ADisplayThatCannotBeUsedAndNoTerminalIsSaidAndEnds) {
  if (Which("Xvfb").empty())
    GTEST_SKIP() << "skipped: Xvfb is not installed (tools/deps.sh installs it)";
  RefusingDisplay refusing(dir_.path);
  ASSERT_FALSE(refusing.name().empty()) << "Xvfb did not start";
  std::string stale = StaleDisplay();
  struct Case {
    const char* what;
    std::string display;
    std::string start;  // of the reason, before SDL's words
  } cases[] = {
      {"nobody answers", stale, "no display answers (DISPLAY=" + stale + ": "},
      {"the server refuses us", refusing.name(),
       "the display refused the connection (DISPLAY=" + refusing.name() +
           "): Authorization required, but no authorization protocol specified (SDL: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> env = QuietSanitizers();
    env.push_back("DISPLAY=" + c.display);
    env.push_back("XAUTHORITY=" + dir_.path + "/no-cookies");
    pid_t pid = Spawn({{BinDir() + "/drunk"},
                       env,
                       {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
                       dir_.path,
                       dir_.path + "/out.txt",
                       dir_.path + "/err.txt"});
    std::optional<int> status = WaitExit(pid, kBoundMs);
    if (!status) Stop(pid);
    ASSERT_TRUE(status) << "still running, unseen";
    EXPECT_EQ(Ending(*status), "exit 1");
    std::string err = ReadFile(dir_.path + "/err.txt");
    const std::string start = "drunk: cannot run: " + c.start;
    const std::string end = "), and standard input and output are not both a terminal\n";
    EXPECT_EQ(err.rfind(start, 0), 0u) << err;
    EXPECT_TRUE(err.size() > start.size() + end.size() &&
                err.compare(err.size() - end.size(), end.size(), end) == 0)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "not one line: " << err;
  }
}

}  // namespace
}  // namespace hosts_e2e
