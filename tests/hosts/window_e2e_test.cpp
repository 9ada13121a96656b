// The window host as a user meets it: a real window on a virtual X
// display, keys typed into it with xdotool, its pixels read back.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "pc/clock.h"
#include "pc/host/keys.h"
#include "pc/host/png.h"
#include "pc/host/sdl/scaler.h"
#include "pc/host/virtual_host.h"
#include "pc/machine.h"
#include "pc/vga/scanout.h"
#include "tests/hosts/e2e_support.h"
#include "tests/hosts/x_display.h"
#include "tests/programs/typist.h"

namespace hosts_e2e {
namespace {

using pc::Picture;

// What the display shows once the typist has read `typed`: one picture
// for each blink phase of the cursor.
std::vector<Picture> TypistPictures(const std::string& typed) {
  std::vector<Picture> pictures;
  pc::VirtualHost host;
  pc::Machine m{host};
  bool fed = false;
  host.onWait = [&](pc::Machine& mm, pc::WaitReason why) {
    if (why != pc::WaitReason::kKeyboard) return false;
    if (!fed) {
      for (char c : typed) {
        auto s = pc::keys::StrokeForChar(c);
        for (uint8_t b : pc::keys::MakeCodes(s->key)) mm.keyboard().Enqueue(b);
        for (uint8_t b : pc::keys::BreakCodes(s->key)) mm.keyboard().Enqueue(b);
      }
      fed = true;
      return true;
    }
    for (int64_t frame : {0, 8, 16, 24}) {
      pictures.emplace_back();
      pc::ScanOut(mm.vga(), frame, pictures.back());
    }
    return false;  // nothing more: the host gives up on the program
  };
  pc::ProgramInfo typist = TypistProgram();
  m.Run(typist.imageBytes, typist.main);
  return pictures;
}

// The window's pixels as the window host must have drawn a picture.
std::vector<uint32_t> Expected(const Picture& p, int w, int h, bool integer) {
  std::vector<uint32_t> px(size_t(w) * h, 0);
  pc::sdl::Rect frame = pc::sdl::FitFrame(p.width, p.height, w, h, integer);
  pc::sdl::Scaler s;
  s.Draw(p, frame, {0, 0, w, h}, px.data(), w);
  return px;
}

class Window : public testing::Test {
 protected:
  void SetUp() override {
    if (Which("Xvfb").empty() || Which("xdotool").empty())
      GTEST_SKIP() << "skipped: Xvfb and xdotool are not installed (tools/deps.sh installs them)";
    typist_ = BinDir() + "/typist";
    ASSERT_EQ(access(typist_.c_str(), X_OK), 0) << typist_ << " is not built";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb_ = Spawn({{Which("Xvfb"), "-displayfd", std::to_string(fds[1]), "-screen", "0",
                    "1280x1024x24", "-nolisten", "tcp"},
                   {},
                   {},
                   "",
                   "",
                   "",
                   fds[1]});
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
    x_ = std::make_unique<XDisplay>(display_);
    ASSERT_TRUE(x_->Connected());
  }

  void TearDown() override {
    Stop(program_);
    x_.reset();
    Stop(xvfb_);
  }

  std::string Xdotool(const std::string& args) {
    return Output("DISPLAY=" + display_ + " xdotool " + args + " 2>/dev/null");
  }

  void StartTypist() { Start("typist"); }

  // Starts one of the programs built beside the tests, in a folder of its
  // own with what it needs beside it, and waits for its window.
  void Start(const std::string& name, std::vector<std::string> args = {}, std::string cwd = "") {
    name_ = name;
    std::vector<std::string> env = QuietSanitizers();
    env.push_back("DISPLAY=" + display_);
    args.insert(args.begin(), BinDir() + "/" + name);
    program_ = Spawn({args,
                      env,
                      {"WAYLAND_DISPLAY"},
                      cwd.empty() ? dir_.path : cwd,
                      dir_.path + "/out.txt",
                      dir_.path + "/err.txt"});
    ASSERT_TRUE(Eventually([&] {
      window_ = std::strtoul(Xdotool("search --name '^" + name + "$'").c_str(), nullptr, 10);
      return window_ != 0;
    })) << "no window appeared";
    Xdotool("windowfocus --sync " + std::to_string(window_));
  }

  // Takes screenshots with Ctrl+F5 until the window is seen showing the
  // same picture as one of them, scaled as the host scales; returns it.
  Picture ShotMatchingTheWindow(bool integer) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::string path = dir_.path + "/" + name_ + "-000" + std::to_string(++shots_) + ".png";
      Xdotool("key ctrl+F5");
      if (!Eventually([&] { return access(path.c_str(), R_OK) == 0 && !ReadFile(path).empty(); }))
        break;
      Picture shot;
      std::string error;
      std::string bytes = ReadFile(path);
      if (!pc::DecodePng(std::vector<uint8_t>(bytes.begin(), bytes.end()), shot, error)) {
        ADD_FAILURE() << error;
        break;
      }
      // Over a second the cursor goes through both its blink phases.
      for (int grab = 0; grab < 25; ++grab) {
        int w, h;
        std::vector<uint32_t> seen = x_->Grab(window_, w, h);
        if (!seen.empty() && seen == Expected(shot, w, h, integer)) return shot;
        usleep(40000);
      }
    }
    ADD_FAILURE() << "the window never showed what its screenshot shows";
    return {};
  }

  int ExitCode() {
    std::optional<int> status = WaitExit(program_, 10000);
    program_ = -1;
    if (!status || !WIFEXITED(*status)) return -1;
    return WEXITSTATUS(*status);
  }

  std::string typist_, name_;
  std::string display_;
  TempFolder dir_;
  pid_t xvfb_ = -1, program_ = -1;
  std::unique_ptr<XDisplay> x_;
  unsigned long window_ = 0;
  int shots_ = 0;
};

TEST_F(Window, TypedKeysReachTheProgramAndTheWindowShowsItsScanOut) {
  StartTypist();
  Xdotool("type hello");
  Picture shot = ShotMatchingTheWindow(false);
  ASSERT_EQ(shot.width, 720);
  ASSERT_EQ(shot.height, 400);
  std::vector<Picture> want = TypistPictures("hello");
  bool same = false;
  for (const Picture& p : want) same = same || p.pixels == shot.pixels;
  EXPECT_TRUE(same) << "the screenshot is not the scan-out of the screen after typing";
  Xdotool("key Return");
  EXPECT_EQ(ExitCode(), 5);
  // What the program left on its screen stays behind on standard output.
  EXPECT_EQ(ReadFile(dir_.path + "/out.txt"), "Type a line and press Enter.\nhello\nKeys: 5\n");
}

TEST_F(Window, HostKeysStayWithTheWindow) {
  StartTypist();
  Xdotool("key F12");  // whole multiples: the 720x400 text at 1x1, centred
  Picture shot = ShotMatchingTheWindow(true);
  EXPECT_EQ(shot.width, 720);
  Xdotool("key alt+Return");
  Xdotool("key alt+Return");
  Xdotool("type x");
  Xdotool("key Return");
  // Only x reached the program: not F12, Ctrl+F5 or Alt+Enter.
  EXPECT_EQ(ExitCode(), 1);
  EXPECT_EQ(ReadFile(dir_.path + "/out.txt"), "Type a line and press Enter.\nx\nKeys: 1\n");
}

TEST_F(Window, ClosingTheWindowEndsTheProgramWithExitCodeZero) {
  StartTypist();
  // Once the prompt shows, the program is waiting for a key.
  ASSERT_TRUE(Eventually([&] {
    int w, h;
    std::vector<uint32_t> seen = x_->Grab(window_, w, h);
    return std::any_of(seen.begin(), seen.end(), [](uint32_t p) { return p != 0; });
  }));
  x_->RequestClose(window_);
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_EQ(ReadFile(dir_.path + "/out.txt"), "Type a line and press Enter.\n");
}

TEST_F(Window, ScaleSetsTheWindowsSizeAndFullScreenIsAskedFor) {
  struct Case {
    std::vector<std::string> args;
    int width, height;
    bool fullScreen;
  };
  const Case cases[] = {
      {{"--scale", "2"}, 640, 480, false},
      {{"--scale=1"}, 320, 240, false},
      {{"--fullscreen", "--scale", "2"}, 640, 480, true},
      {{}, 960, 720, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no options" : c.args[0]);
    x_->WatchRequests();
    Start("typist", c.args);
    EXPECT_TRUE(Eventually([&] {
      int w = 0, h = 0;
      x_->Grab(window_, w, h);
      return w == c.width && h == c.height;
    })) << "the window is not "
        << c.width << "x" << c.height;
    if (c.fullScreen) {
      EXPECT_TRUE(Eventually([&] { return x_->AskedForFullScreen(window_); }));
    } else {
      EXPECT_FALSE(x_->AskedForFullScreen(window_));
    }
    Xdotool("key Return");
    EXPECT_EQ(ExitCode(), 0);
  }
}

TEST_F(Window, AScreenshotThatCannotBeWrittenIsReportedAndTheProgramGoesOn) {
  auto gone = std::make_unique<TempFolder>();
  Start("typist", {}, gone->path);
  gone.reset();  // the current folder is no more: nothing can be written there
  Xdotool("key ctrl+F5");
  EXPECT_TRUE(Eventually([&] {
    return ReadFile(dir_.path + "/err.txt").find("typist: no screenshot: ") != std::string::npos;
  })) << ReadFile(dir_.path + "/err.txt");
  Xdotool("type x");
  Xdotool("key Return");
  EXPECT_EQ(ExitCode(), 1);
}

// The programs themselves, once they are built.
TEST_F(Window, DrunkShowsItsTitleAndLeavesItBehindWhenClosed) {
  if (access((BinDir() + "/drunk").c_str(), X_OK) != 0)
    GTEST_SKIP() << "skipped: drunk is not built yet";
  Start("drunk");
  Picture shot = ShotMatchingTheWindow(false);
  EXPECT_EQ(shot.width, 720);
  x_->RequestClose(window_);
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_NE(ReadFile(dir_.path + "/out.txt").find("Quaffmeter"), std::string::npos)
      << ReadFile(dir_.path + "/out.txt");
}

TEST_F(Window, IntroEndsOnEscWithItsEndScreenLeftBehind) {
  if (access((BinDir() + "/intro").c_str(), X_OK) != 0)
    GTEST_SKIP() << "skipped: intro is not built yet";
  Start("intro");
  Xdotool("key Escape");
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_FALSE(ReadFile(dir_.path + "/out.txt").empty());
}

}  // namespace
}  // namespace hosts_e2e
