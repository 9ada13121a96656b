// The terminal host as a user meets it: the program in a real terminal
// (a tmux pane), keys sent to it, the screen read back.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "tests/hosts/e2e_support.h"

namespace hosts_e2e {
namespace {

class Terminal : public testing::Test {
 protected:
  void SetUp() override {
    if (Which("tmux").empty())
      GTEST_SKIP() << "skipped: tmux is not installed (tools/deps.sh installs it)";
    typist_ = BinDir() + "/typist";
    ASSERT_EQ(access(typist_.c_str(), X_OK), 0) << typist_ << " is not built";
    socket_ = "hosts_e2e_" + std::to_string(getpid()) + "_" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override { Tmux("kill-server"); }

  std::string Tmux(const std::string& args) {
    return Output("tmux -L " + socket_ + " " + args + " 2>/dev/null");
  }

  // Starts the typist in a pane of `columns` x `rows`; after it ends the
  // pane says how it ended and how the terminal is set, and stays.
  void Start(int columns, int rows) { StartProgram("typist", "Type a line", columns, rows); }

  // Without `truecolor` the terminal is one of 256 colours, as tmux and
  // most SSH sessions are.
  void StartProgram(const std::string& name, const std::string& firstText, int columns, int rows,
                    bool truecolor = true, const std::string& args = "",
                    const std::string& extraEnv = "") {
    std::string data = BinDir() + "/" + name + ".dat";
    if (access(data.c_str(), R_OK) == 0) Output("cp '" + data + "' '" + dir_.path + "/'");
    std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY -u COLORTERM TERM=xterm-256color";
    if (truecolor) env += " COLORTERM=truecolor";
    if (!extraEnv.empty()) env += " " + extraEnv;
    for (const std::string& kv : QuietSanitizers()) env += " " + kv;
    std::string command = "cd " + dir_.path + " && " + env + " " + BinDir() + "/" + name + " " +
                          args + "; echo \"exit $?\"; stty -a >" + dir_.path + "/stty; sleep 600";
    Tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " '" +
         command + "'");
    ASSERT_TRUE(Eventually([&] { return Screen().find(firstText) != std::string::npos; }))
        << Screen();
  }

  std::string Screen() { return Tmux("capture-pane -p"); }
  bool ScreenHas(const std::string& text) {
    return Eventually([&] { return Screen().find(text) != std::string::npos; });
  }
  std::string Flags() {
    return Tmux("display -p '#{alternate_on} #{cursor_flag} #{keypad_flag} #{wrap_flag}'");
  }

  pid_t ProgramPid() {
    std::string shell = Tmux("display -p '#{pane_pid}'");
    std::string children = ReadFile("/proc/" + std::to_string(std::atoi(shell.c_str())) + "/task/" +
                                    std::to_string(std::atoi(shell.c_str())) + "/children");
    return std::atoi(children.c_str());
  }

  // After the program: the terminal as it was, cooked and echoing.
  void ExpectTerminalGivenBack() {
    EXPECT_EQ(Flags(), "0 1 0 1\n") << "alternate screen, cursor, keypad mode, line wrap";
    std::string settings;
    ASSERT_TRUE(Eventually([&] { return !(settings = ReadFile(dir_.path + "/stty")).empty(); }));
    std::set<std::string> words;
    std::istringstream in(settings);
    for (std::string w; in >> w;) words.insert(w);
    for (const char* on : {"icanon", "echo", "isig", "icrnl", "opost", "ixon"})
      EXPECT_TRUE(words.count(on)) << on << " is off:\n" << settings;
  }

  std::string typist_, socket_;
  TempFolder dir_;
};

TEST_F(Terminal, KeysReachTheProgramAndItsScreenStaysBehind) {
  Start(100, 30);
  EXPECT_EQ(Flags(), "1 1 1 0\n") << "the program runs on the alternate screen";
  Tmux("send-keys hi");
  ASSERT_TRUE(ScreenHas("\nhi")) << Screen();
  // Ctrl+C is a key for the program (it echoes it as the heart of code page 437).
  Tmux("send-keys C-c");
  ASSERT_TRUE(ScreenHas("hi\u2665")) << Screen();
  Tmux("send-keys Enter");
  ASSERT_TRUE(ScreenHas("exit 3")) << Screen();
  std::string s = Screen();
  EXPECT_EQ(s.substr(0, s.find("exit 3")), "Type a line and press Enter.\nhi\u2665\nKeys: 3\n");
  ExpectTerminalGivenBack();
}

TEST_F(Terminal, ASmallTerminalShowsThePartWithTheCursor) {
  Start(20, 5);
  Tmux("send-keys abcdefghijklmnopqrstuvwxyz");
  // The row being typed is in view, scrolled so the cursor is.
  ASSERT_TRUE(ScreenHas("lmnopqrstuvwxyz")) << Screen();
  Tmux("send-keys Enter");
  ASSERT_TRUE(ScreenHas("exit 26")) << Screen();
}

TEST_F(Terminal, SignalsGiveTheTerminalBack) {
  struct Case {
    int signal;
    const char* ending;
  } cases[] = {{SIGTERM, "exit 143"}, {SIGHUP, "exit 0"}};
  const std::string server = socket_;
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    // A server of its own for each case: kill-server returns before the
    // last one has let go of its socket, and a busy machine can then hand
    // the next session to the server that is going away.
    socket_ = server + "_" + std::to_string(c.signal);
    Start(100, 30);
    pid_t pid = ProgramPid();
    ASSERT_GT(pid, 0);
    kill(pid, c.signal);
    EXPECT_TRUE(ScreenHas(c.ending)) << Screen();
    ExpectTerminalGivenBack();
    Tmux("kill-server");
    unlink((dir_.path + "/stty").c_str());
  }
}

TEST_F(Terminal, ARunIsSavedWhenASignalEndsTheProgram) {
  StartProgram("typist", "Type a line", 80, 24, false, "--save-run run.pcrun");
  Tmux("send-keys xy");
  ASSERT_TRUE(ScreenHas("\nxy")) << Screen();
  kill(ProgramPid(), SIGTERM);
  ASSERT_TRUE(ScreenHas("exit 143")) << Screen();
  std::string run = ReadFile(dir_.path + "/run.pcrun");
  EXPECT_TRUE(run.starts_with("# typist run, saved by quaffmeter ")) << run;
  // It replays to the line typed.
  std::string replayed = Output("cd " + dir_.path + " && (cat run.pcrun; echo 'text -') | " +
                                BinDir() + "/pcrun typist 2>&1");
  EXPECT_NE(replayed.find("\nxy\n"), std::string::npos) << run << replayed;
  ExpectTerminalGivenBack();
}

TEST_F(Terminal, DrunkShowsItsScreensAndEndsOnHangUp) {
  if (access((BinDir() + "/drunk").c_str(), X_OK) != 0)
    GTEST_SKIP() << "skipped: drunk is not built yet";
  StartProgram("drunk", "Press any key to continue.", 100, 30);
  Tmux("send-keys x");
  ASSERT_TRUE(ScreenHas("12 oz. Beer")) << Screen();
  kill(ProgramPid(), SIGHUP);
  EXPECT_TRUE(ScreenHas("exit 0")) << Screen();
  ExpectTerminalGivenBack();
}

TEST_F(Terminal, DrunksGaugeReadsAsTextAt80x24) {
  if (access((BinDir() + "/drunk").c_str(), X_OK) != 0)
    GTEST_SKIP() << "skipped: drunk is not built yet";
  StartProgram("drunk", "Press any key to continue.", 80, 24, false);
  const struct {
    const char* keys;
    const char* next;
  } steps[] = {
      {"x", "12 oz. Beer"},
      {"Down Down Down Enter", "did you have?"},
      {"1 Enter", "Did you drink anything else?"},
      {"n Enter", "What is your weight in pounds:"},
      {"1 6 0 Enter", "How long ago in minutes"},
      {"Enter", "You are buzzed."},
  };
  for (const auto& step : steps) {
    Tmux(std::string("send-keys ") + step.keys);
    ASSERT_TRUE(ScreenHas(step.next)) << step.keys << "\n" << Screen();
  }
  // The captions are text among the picture's half blocks, each on a row
  // of its own, the level word at the top and the level at the bottom.
  ASSERT_TRUE(ScreenHas("Your blood alcohol level is .02376")) << Screen();
  std::vector<std::string> rows;
  std::istringstream in(Screen());
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_NE(rows[0].find("You are buzzed."), std::string::npos) << Screen();
  EXPECT_NE(rows[23].find("Your blood alcohol level is .02376"), std::string::npos) << Screen();
  EXPECT_NE(rows[12].find("\u2580"), std::string::npos) << "the gauge is still drawn:\n"
                                                        << Screen();
  Tmux("send-keys x");
  ASSERT_TRUE(ScreenHas("vant audi...")) << Screen();
  Tmux("send-keys x");
  EXPECT_TRUE(ScreenHas("exit 0")) << Screen();
  ExpectTerminalGivenBack();
}

TEST_F(Terminal, TheIntrosWholeEndScreenStaysInThePane) {
  if (access((BinDir() + "/intro").c_str(), X_OK) != 0)
    GTEST_SKIP() << "skipped: intro is not built yet";
  // An end screen of eight rows, and an exit message of one that leaves
  // the cursor on the third.
  std::string image = dir_.path + "/end.img";
  int status = -1;
  std::string packed = Output(BinDir() + "/intro-pack " + std::string(HOSTS_E2E_SOURCE_DIR) +
                                  "/tests/fixtures/intro_end_screen/intro.toml " + image + " 2>&1",
                              &status);
  ASSERT_EQ(status, 0) << packed;
  StartProgram("intro", "", 80, 24, false, image);
  // Once it has the terminal, so that the terminal does not echo the key.
  ASSERT_TRUE(Eventually([&] { return Flags().starts_with("1 "); })) << Flags();
  Tmux("send-keys Escape");
  ASSERT_TRUE(ScreenHas("exit 0")) << Screen();
  std::string s = Screen();
  EXPECT_EQ(s.substr(0, s.find("exit 0")),
            "╔══════════════════╗\n"
            "Bye!\n"
            "║  Last orders     ║\n"
            "║  at the bar,     ║\n"
            "║  then home.      ║\n"
            "╚══════════════════╝\n"
            "\n"
            "   the end screen ends here\n");
  ExpectTerminalGivenBack();
}

// The limit program that the host is measured against writes the host's
// traced bytes again: the same screen comes of them.
TEST_F(Terminal, WhatTheHostWroteReplaysToTheSameScreen) {
  std::string replay = BinDir() + "/terminal_replay";
  if (access(replay.c_str(), X_OK) != 0) GTEST_SKIP() << "skipped: terminal_replay is not built";
  std::string trace = dir_.path + "/trace";
  StartProgram("typist", "Type a line", 60, 10, true, "",
               "QUAFFMETER_TERMINAL_TRACE=" + trace);
  Tmux("send-keys hello");
  ASSERT_TRUE(ScreenHas("\nhello")) << Screen();
  usleep(200000);
  std::string shown = Screen();
  Tmux("send-keys Enter");
  ASSERT_TRUE(ScreenHas("exit 5")) << Screen();
  ASSERT_TRUE(Eventually([&] { return !ReadFile(trace).empty(); }));
  Tmux("kill-server");
  Tmux("new-session -d -x 60 -y 10 '" + replay + " " + trace + "; sleep 600'");
  EXPECT_TRUE(Eventually([&] { return Screen() == shown; })) << Screen() << "\n---\n" << shown;
}

TEST_F(Terminal, IntroEndsOnEsc) {
  if (access((BinDir() + "/intro").c_str(), X_OK) != 0)
    GTEST_SKIP() << "skipped: intro is not built yet";
  StartProgram("intro", "", 100, 30);
  Tmux("send-keys Escape");
  EXPECT_TRUE(ScreenHas("exit 0")) << Screen();
  ExpectTerminalGivenBack();
}

TEST_F(Terminal, TheIntroStoppedMidScrollerReplaysToItsEndScreenAtItsFrame) {
  for (const char* tool : {"intro", "pcrun"}) {
    if (access((BinDir() + "/" + tool).c_str(), X_OK) != 0)
      GTEST_SKIP() << "skipped: " << tool << " is not built yet";
  }
  StartProgram("intro", "", 80, 24, false, "--save-run run.pcrun");
  ASSERT_TRUE(Eventually([&] { return Flags().starts_with("1 "); })) << Flags();
  sleep(4);  // the text scrolls by now
  Tmux("send-keys Escape");
  ASSERT_TRUE(ScreenHas("exit 0")) << Screen();
  std::string s = Screen();
  std::string shown = s.substr(0, s.find("exit 0"));
  while (shown.ends_with("\n")) shown.pop_back();

  std::string run = ReadFile(dir_.path + "/run.pcrun");
  ASSERT_TRUE(run.starts_with("# intro run, saved by quaffmeter ")) << run;
  ASSERT_NE(run.find("\nkey Esc\n"), std::string::npos) << run;
  // The run lasts until the program ended: the frame the wipe began in
  // and the wipe's length decide it.
  int64_t frames = 0;
  std::istringstream lines(run);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("frames ")) frames += std::stoll(line.substr(7));
  ASSERT_GT(frames, 4 * 70);
  // The end screen once the program is done with it.
  std::ofstream(dir_.path + "/replay.pcrun") << run << "idle\ntext end.txt\n";
  int status = -1;
  std::string replayed = Output(
      "cd " + dir_.path + " && " + BinDir() + "/pcrun --script replay.pcrun intro 2>&1", &status);
  EXPECT_EQ(replayed, "exit 0 beeps 0 frames " + std::to_string(frames) + "\n") << run;
  std::string end = ReadFile(dir_.path + "/end.txt");
  while (end.ends_with("\n")) end.pop_back();
  EXPECT_EQ(end, shown);
  ExpectTerminalGivenBack();
}

}  // namespace
}  // namespace hosts_e2e
