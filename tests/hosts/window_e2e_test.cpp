// The window host as a user meets it: a real window on a virtual X
// display, keys typed into it with xdotool, its pixels read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "pc/clock.h"
#include "pc/host/keys.h"
#include "pc/host/png.h"
#include "pc/host/recording/webp_reader.h"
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

constexpr int kTextLines = 400;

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

// The window's pixels as the window host must have drawn a picture, with
// integer scaling by `integerLines` (0 for none).
std::vector<uint32_t> Expected(const Picture& p, int w, int h, int integerLines) {
  std::vector<uint32_t> px(size_t(w) * h, 0);
  pc::sdl::Rect frame = pc::sdl::FitFrame(p.width, p.height, w, h, integerLines);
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
    xvfb_ = StartXvfb(display_);
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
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

  std::set<unsigned long> Windows(const std::string& name) {
    std::set<unsigned long> found;
    std::istringstream ids(Xdotool("search --name '^" + name + "$'"));
    for (unsigned long id; ids >> id;) found.insert(id);
    return found;
  }

  // Starts one of the programs built beside the tests, in a folder of its
  // own with what it needs beside it, and waits for its window.
  void Start(const std::string& name, std::vector<std::string> args = {}, std::string cwd = "") {
    name_ = name;
    window_ = 0;
    std::set<unsigned long> before = Windows(name);
    std::vector<std::string> env = QuietSanitizers();
    env.push_back("DISPLAY=" + display_);
    // The window's settings stay in this test's own folder.
    env.push_back("XDG_CONFIG_HOME=" + config_);
    args.insert(args.begin(), BinDir() + "/" + name);
    program_ = Spawn({args,
                      env,
                      {"WAYLAND_DISPLAY"},
                      cwd.empty() ? dir_.path : cwd,
                      dir_.path + "/out.txt",
                      dir_.path + "/err.txt",
                      -1,
                      stdoutFd_});
    // The window of this program, not of one still open from before.
    ASSERT_TRUE(Eventually([&] {
      for (unsigned long id : Windows(name))
        if (!before.count(id)) window_ = id;
      return window_ != 0;
    })) << "no window appeared";
    Xdotool("windowfocus --sync " + std::to_string(window_));
  }

  std::string Title() {
    return Output("DISPLAY=" + display_ + " xdotool getwindowname " + std::to_string(window_) +
                  " 2>/dev/null");
  }

  // Once the program has ended on a text screen worth keeping, the window
  // says so in its title.
  bool ShowsItEnded() {
    return Eventually(
        [&] { return Title() == name_ + " has ended: press a key or close the window\n"; });
  }

  // Waits for the window to say the program has ended, then closes it with a key.
  void CloseEndedWindow() {
    EXPECT_TRUE(ShowsItEnded()) << Title();
    Xdotool("key space");
  }

  struct Place {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Place&) const = default;
  };
  Place WindowPlace() {
    Place p;
    x_->Place(window_, p.x, p.y, p.w, p.h);
    return p;
  }

  // Whether the whole screen shows `shot` as the window host draws it in
  // the window where it stands now, black everywhere else (the cursor
  // blinking, a few grabs may be needed). On success `frame` is where the
  // picture is on the screen.
  bool ScreenShows(const Picture& shot, pc::sdl::Rect& frame) {
    for (int grab = 0; grab < 25; ++grab) {
      Place p = WindowPlace();
      int sw = 0, sh = 0;
      std::vector<uint32_t> seen = x_->GrabScreen(sw, sh);
      std::vector<uint32_t> want(size_t(sw) * sh, 0);
      std::vector<uint32_t> inWindow = Expected(shot, p.w, p.h, 0);
      for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
          if (p.x + x >= 0 && p.x + x < sw && p.y + y >= 0 && p.y + y < sh)
            want[size_t(p.y + y) * sw + p.x + x] = inWindow[size_t(y) * p.w + x];
      if (!seen.empty() && seen == want) {
        frame = pc::sdl::FitFrame(shot.width, shot.height, p.w, p.h, 0);
        frame.x += p.x;
        frame.y += p.y;
        return true;
      }
      usleep(40000);
    }
    return false;
  }

  // Takes screenshots with Ctrl+F5 until the window is seen showing the
  // same picture as one of them, scaled as the host scales (integer
  // scaling by `integerLines`, 0 for none); returns it.
  Picture ShotMatchingTheWindow(int integerLines) {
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
        if (!seen.empty() && seen == Expected(shot, w, h, integerLines)) return shot;
        usleep(40000);
      }
    }
    ADD_FAILURE() << "the window never showed what its screenshot shows";
    return {};
  }

  // drunk, started, at its gauge: one "12 oz. Beer", 160 pounds, in mode 13h.
  void StartDrunkAtTheGauge() {
    Start("drunk");
    ShotMatchingTheWindow(0);  // its first screen is up
    Xdotool("key space Down Down Down Return 1 Return n Return 1 6 0 Return Return");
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
  std::string config_ = dir_.path + "/config";
  pid_t xvfb_ = -1, program_ = -1;
  std::unique_ptr<XDisplay> x_;
  unsigned long window_ = 0;
  int shots_ = 0;
  int stdoutFd_ = -1;  // standard output for the next Start, in place of out.txt
};

TEST_F(Window, TypedKeysReachTheProgramAndTheWindowShowsItsScanOut) {
  StartTypist();
  Xdotool("type hello");
  Picture shot = ShotMatchingTheWindow(0);
  ASSERT_EQ(shot.width, 720);
  ASSERT_EQ(shot.height, 400);
  std::vector<Picture> want = TypistPictures("hello");
  bool same = false;
  for (const Picture& p : want) same = same || p.pixels == shot.pixels;
  EXPECT_TRUE(same) << "the screenshot is not the scan-out of the screen after typing";
  Xdotool("key Return");
  CloseEndedWindow();
  EXPECT_EQ(ExitCode(), 5);
  // What the program left on its screen stays behind on standard output.
  EXPECT_EQ(ReadFile(dir_.path + "/out.txt"), "Type a line and press Enter.\nhello\nKeys: 5\n");
}

TEST_F(Window, HostKeysStayWithTheWindow) {
  StartTypist();
  Xdotool("key F12");  // the text's 400 lines once each, 533 wide, centred
  Picture shot = ShotMatchingTheWindow(kTextLines);
  EXPECT_EQ(shot.width, 720);
  Xdotool("key alt+Return");
  Xdotool("key alt+Return");
  Xdotool("type x");
  Xdotool("key Return");
  CloseEndedWindow();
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

TEST_F(Window, ARunIsSavedWhenTheWindowIsClosedOrTheProgramAskedToEnd) {
  // A hang-up is the terminal the window was started from closing.
  struct Case {
    const char* what;
    std::function<void()> end;
  } cases[] = {
      {"closing the window", [&] { x_->RequestClose(window_); }},
      {"SIGTERM", [&] { kill(program_, SIGTERM); }},
      {"SIGHUP", [&] { kill(program_, SIGHUP); }},
  };
  // Started as from a terminal, whatever this test was started under: a
  // hang-up ignored here would be ignored by the window too.
  struct sigaction byDefault {}, before {};
  byDefault.sa_handler = SIG_DFL;
  sigaction(SIGHUP, &byDefault, &before);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_.path + "/closed.pcrun");
    std::filesystem::remove(dir_.path + "/typist-0001.pcrun");
    Start("typist", {"--save-run", "closed.pcrun"});
    Xdotool("type ab");
    ASSERT_TRUE(Eventually([&] {
      Xdotool("key ctrl+shift+F6");  // the run so far, until it holds both keys
      std::string said = ReadFile(dir_.path + "/err.txt");
      return said.find("typist: run ./typist-000") != std::string::npos &&
             ReadFile(dir_.path + "/typist-0001.pcrun").find("b") != std::string::npos;
    }));
    c.end();
    EXPECT_EQ(ExitCode(), 0);
    std::string run = ReadFile(dir_.path + "/closed.pcrun");
    EXPECT_TRUE(run.starts_with("# typist run, saved by quaffmeter ")) << run;
    // It replays to the line typed.
    std::string replayed = Output("cd " + dir_.path + " && (cat closed.pcrun; echo 'text -') | " +
                                  BinDir() + "/pcrun typist 2>&1");
    EXPECT_NE(replayed.find("\nab\n"), std::string::npos) << run << replayed;
  }
  sigaction(SIGHUP, &before, nullptr);
}

TEST_F(Window, ScaleSetsTheWindowsSize) {
  struct Case {
    std::vector<std::string> args;
    int width, height;
  };
  const Case cases[] = {
      {{"--scale", "2"}, 640, 480},
      {{"--scale=1"}, 320, 240},
      {{}, 960, 720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no options" : c.args[0]);
    Start("typist", c.args);
    EXPECT_TRUE(Eventually([&] {
      return WindowPlace().w == c.width && WindowPlace().h == c.height;
    })) << "the window is not "
        << c.width << "x" << c.height;
    Xdotool("key Return");
    CloseEndedWindow();
    EXPECT_EQ(ExitCode(), 0);
  }
}

TEST_F(Window, TheRecordingKeyStartsAndStopsARecordingAndTheTitleSaysSo) {
  Start("typist");
  Xdotool("key ctrl+shift+F5");
  EXPECT_TRUE(Eventually([&] {
    return std::strtoul(Xdotool("search --name '^typist \\(recording\\)$'").c_str(), nullptr, 10) ==
           window_;
  })) << "the title does not say it records";
  Xdotool("type hi");
  const std::string path = dir_.path + "/typist-0001.webp";
  // The recording stops once the program has drawn what was typed (a key
  // stroke's echo takes the program more than one turn).
  const std::vector<Picture> typed = TypistPictures("hi");
  auto showsTyped = [&](const Picture& p) {
    return std::any_of(typed.begin(), typed.end(),
                       [&](const Picture& t) { return t.pixels == p.pixels; });
  };
  // On a busy machine that may take a while; each try is a screenshot.
  EXPECT_TRUE(Eventually([&] { return showsTyped(ShotMatchingTheWindow(0)); }))
      << "the window never showed what was typed";
  Xdotool("key ctrl+shift+F5");
  // The line comes once the file is whole.
  ASSERT_TRUE(Eventually([&] {
    return ReadFile(dir_.path + "/err.txt").find("typist: recording ./typist-0001.webp\n") !=
           std::string::npos;
  })) << ReadFile(dir_.path + "/err.txt");
  EXPECT_TRUE(Eventually([&] {
    return std::strtoul(Xdotool("search --name '^typist$'").c_str(), nullptr, 10) == window_;
  })) << "the title still says it records";
  std::string bytes = ReadFile(path);
  pc::WebpAnimation webp;
  std::string error;
  ASSERT_TRUE(pc::DecodeAnimatedWebp(std::vector<uint8_t>(bytes.begin(), bytes.end()), webp, error))
      << error;
  EXPECT_EQ(webp.width, 720);
  EXPECT_EQ(webp.height, 400);
  ASSERT_FALSE(webp.frames.empty());
  // Its last frame is the screen after the typing, in either blink phase.
  EXPECT_TRUE(showsTyped(webp.frames.back().picture))
      << "the recording does not end on the screen after typing";
  Xdotool("key Return");
  CloseEndedWindow();
  EXPECT_EQ(ExitCode(), 2);
}

// A recording of a screen where nothing moves lasts from one press of the
// key to the other all the same. The test's clock brackets the presses,
// but not when a busy machine lets the program see them: the bound is
// loose, the recording's own precision the recorder's tests' to hold.
TEST_F(Window, AStillScreenRecordedLastsUntilTheRecordingStopped) {
  if (access((BinDir() + "/drunk").c_str(), X_OK) != 0)
    GTEST_SKIP() << "skipped: drunk is not built yet";
  StartDrunkAtTheGauge();
  // Once it is drawn whole: two screenshots a while apart show the same.
  Picture gauge = ShotMatchingTheWindow(0);
  for (int attempt = 0; attempt < 10; ++attempt) {
    usleep(300000);
    Picture again = ShotMatchingTheWindow(0);
    bool same = again.pixels == gauge.pixels;
    gauge = again;
    if (same) break;
  }
  ASSERT_EQ(gauge.width, 640);
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  Clock::time_point a = Clock::now();
  Xdotool("key ctrl+shift+F5");
  Clock::time_point b = Clock::now();
  std::this_thread::sleep_until(a + std::chrono::seconds(2));
  Clock::time_point c = Clock::now();
  Xdotool("key ctrl+shift+F5");
  Clock::time_point d = Clock::now();
  const std::string path = dir_.path + "/drunk-0001.webp";
  ASSERT_TRUE(Eventually([&] {
    return ReadFile(dir_.path + "/err.txt").find("drunk: recording ./drunk-0001.webp\n") !=
           std::string::npos;
  })) << ReadFile(dir_.path + "/err.txt");
  std::string bytes = ReadFile(path);
  pc::WebpAnimation webp;
  std::string error;
  ASSERT_TRUE(pc::DecodeAnimatedWebp(std::vector<uint8_t>(bytes.begin(), bytes.end()), webp, error))
      << error;
  ASSERT_GE(webp.frames.size(), 2u) << "a still picture, which lasts no time";
  // What the program may take to see each key, beyond when it was sent:
  // under the sanitizers on a loaded machine, well over half a second.
  constexpr int kSlackMs = 1000;
  EXPECT_GE(webp.frames.back().endMs, ms(c - b) - kSlackMs);
  EXPECT_LE(webp.frames.back().endMs, ms(d - a) + kSlackMs);
  for (const auto& f : webp.frames) {
    Picture halved;
    halved.pixels.clear();
    for (int y = 0; y < gauge.height; y += 2)
      for (int x = 0; x < gauge.width; x += 2)
        halved.pixels.push_back(gauge.pixels[size_t(y) * gauge.width + x]);
    EXPECT_EQ(f.picture.pixels, halved.pixels) << "the gauge moved";
  }
  x_->RequestClose(window_);
  EXPECT_EQ(ExitCode(), 0);
}

// The programs themselves, once they are built.
TEST_F(Window, DrunkShowsItsTitleAndLeavesItBehindWhenClosed) {
  if (access((BinDir() + "/drunk").c_str(), X_OK) != 0)
    GTEST_SKIP() << "skipped: drunk is not built yet";
  Start("drunk");
  Picture shot = ShotMatchingTheWindow(0);
  EXPECT_EQ(shot.width, 720);
  x_->RequestClose(window_);
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_NE(ReadFile(dir_.path + "/out.txt").find("Quaffmeter"), std::string::npos)
      << ReadFile(dir_.path + "/out.txt");
}

// What mode 13h memory and colour registers look like on the display:
// each byte two pixels wide and two lines high, in its register's colour.
Picture Mode13Picture(const std::string& vram, const std::string& dac) {
  Picture p;
  p.width = 640;
  p.height = 400;
  auto eight = [](uint8_t v) { return uint32_t((v & 0x3F) * 255 + 31) / 63; };
  for (int y = 0; y < 400 && vram.size() == 64000 && dac.size() == 768; ++y) {
    for (int x = 0; x < 640; ++x) {
      size_t c = size_t(uint8_t(vram[size_t(y / 2) * 320 + size_t(x / 2)])) * 3;
      p.pixels.push_back(eight(uint8_t(dac[c])) << 16 | eight(uint8_t(dac[c + 1])) << 8 |
                         eight(uint8_t(dac[c + 2])));
    }
  }
  return p;
}

TEST_F(Window, ARunSavedByItsKeyReplaysInPcrunToTheWindowsPicture) {
  for (const char* tool : {"drunk", "pcrun"}) {
    if (access((BinDir() + "/" + tool).c_str(), X_OK) != 0)
      GTEST_SKIP() << "skipped: " << tool << " is not built yet";
  }
  Start("drunk");
  ShotMatchingTheWindow(false);  // its first screen is up
  for (const char* keys : {"key space", "key Down Down Down Return", "type 1", "key Return",
                           "type n", "key Return", "type 160", "key Return Return"})
    Xdotool(keys);
  // The gauge, once it stands still: two screenshots alike.
  Picture gauge, before;
  for (int tries = 0; tries < 20 && !(gauge.width == 640 && gauge.pixels == before.pixels);
       ++tries) {
    before = gauge;
    gauge = ShotMatchingTheWindow(false);
  }
  ASSERT_EQ(gauge.width, 640) << "the gauge never showed";
  ASSERT_TRUE(gauge.pixels == before.pixels) << "the gauge never stood still";
  Xdotool("key ctrl+shift+F6");
  const std::string run = dir_.path + "/drunk-0001.pcrun";
  std::string said;
  ASSERT_TRUE(Eventually([&] {
    said = ReadFile(dir_.path + "/err.txt");
    return said.find("drunk: run ./drunk-0001.pcrun, ") != std::string::npos;
  })) << said;
  // The program goes on: the key ends the gauge's screen.
  Xdotool("key space");
  ASSERT_TRUE(Eventually([&] { return ShotMatchingTheWindow(false).width == 720; }));
  x_->RequestClose(window_);
  EXPECT_EQ(ExitCode(), 0);

  const std::string frames =
      said.substr(said.find(", ") + 2, said.find(" frames") - said.find(", ") - 2);
  std::string script = ReadFile(run);
  ASSERT_TRUE(script.starts_with("# drunk run, saved by quaffmeter ")) << script;
  std::ofstream(dir_.path + "/replay.pcrun") << script << "vram vram.bin\ndac dac.bin\n";
  int status = -1;
  std::string replayed = Output(
      "cd " + dir_.path + " && " + BinDir() + "/pcrun --script replay.pcrun drunk 2>&1", &status);
  EXPECT_EQ(replayed, "exit waiting beeps 0 frames " + frames + "\n") << script;
  Picture fromMemory =
      Mode13Picture(ReadFile(dir_.path + "/vram.bin"), ReadFile(dir_.path + "/dac.bin"));
  EXPECT_TRUE(fromMemory.pixels == gauge.pixels)
      << "the replay's frame buffer and colours are not the window's gauge";
}

TEST_F(Window, TheEndedProgramsScreenStaysUntilAKeyAClickOrAClose) {
  struct Case {
    const char* what;
    std::function<void()> close;
  } cases[] = {
      {"a key", [&] { Xdotool("key x"); }},
      {"a click",
       [&] { Xdotool("mousemove --window " + std::to_string(window_) + " 100 100 click 1"); }},
      {"closing the window", [&] { x_->RequestClose(window_); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(config_);  // F12 below is remembered
    Start("typist");
    Xdotool("type ab");
    Xdotool("key Return");
    ASSERT_TRUE(ShowsItEnded()) << Title();
    // Neither a modifier alone nor a window key is an answer; the window
    // keys still work on the ended screen.
    Xdotool("key shift");
    Xdotool("key F12");
    Picture shot = ShotMatchingTheWindow(kTextLines);
    EXPECT_EQ(shot.width, 720);
    Xdotool("key ctrl+shift+F5");  // nothing left to record
    EXPECT_FALSE(WaitExit(program_, 0)) << "the window closed before it was answered";
    c.close();
    // The process ends with the program's own exit status.
    EXPECT_EQ(ExitCode(), 2);
    EXPECT_EQ(ReadFile(dir_.path + "/out.txt"), "Type a line and press Enter.\nab\nKeys: 2\n");
    EXPECT_EQ(ReadFile(dir_.path + "/err.txt").find("recording"), std::string::npos);
  }
}

TEST_F(Window, IntroLeavesItsEndScreenInTheWindowUntilAKey) {
  if (access((BinDir() + "/intro").c_str(), X_OK) != 0)
    GTEST_SKIP() << "skipped: intro is not built yet";
  Start("intro");
  Xdotool("key Escape");
  ASSERT_TRUE(ShowsItEnded()) << Title();
  // Long after the wipe, the end screen is still there to be read.
  sleep(2);
  Picture shot = ShotMatchingTheWindow(0);
  EXPECT_EQ(shot.width, 720);
  EXPECT_EQ(shot.height, 400);
  size_t lit =
      std::count_if(shot.pixels.begin(), shot.pixels.end(), [](uint32_t p) { return p != 0; });
  EXPECT_GT(lit, shot.pixels.size() / 20) << "the end screen is all but empty";
  Xdotool("key Return");
  EXPECT_EQ(ExitCode(), 0);
  // And it is on standard output too.
  EXPECT_FALSE(ReadFile(dir_.path + "/out.txt").empty());
}

TEST_F(Window, DrunksBlankLastScreenClosesTheWindowAtOnce) {
  if (access((BinDir() + "/drunk").c_str(), X_OK) != 0)
    GTEST_SKIP() << "skipped: drunk is not built yet";
  Start("drunk");
  ShotMatchingTheWindow(0);  // its first screen is up
  Xdotool("key space");
  Xdotool("key Escape");  // quits from the drink menu
  EXPECT_EQ(ExitCode(), 0);
}

// Xvfb runs no window manager, as a kiosk's bare X server: full screen
// has to cover the screen all the same, and leaving it give the window back.
TEST_F(Window, FullScreenWithoutAWindowManagerShowsTheWholePictureAndGivesTheWindowBack) {
  if (access((BinDir() + "/drunk").c_str(), X_OK) != 0)
    GTEST_SKIP() << "skipped: drunk is not built yet";
  const Place screen{0, 0, 1280, 1024};
  const Place windowed{160, 152, 960, 720};  // the default size, centred
  struct Case {
    std::vector<std::string> args;
    bool startsFull;
  } cases[] = {{{}, false}, {{"--fullscreen"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startsFull ? "--fullscreen" : "windowed");
    Start("drunk", c.args);
    Picture shot = ShotMatchingTheWindow(0);
    pc::sdl::Rect frames[3];
    for (int step = 0; step < 3; ++step) {
      bool full = c.startsFull != (step == 1);
      SCOPED_TRACE(step);
      if (step > 0) Xdotool("key alt+Return");
      const Place& want = full ? screen : windowed;
      EXPECT_TRUE(Eventually([&] { return WindowPlace() == want; }))
          << "the window is " << WindowPlace().w << "x" << WindowPlace().h << " at "
          << WindowPlace().x << "," << WindowPlace().y;
      EXPECT_TRUE(ScreenShows(shot, frames[step])) << "the screen does not show the picture whole";
    }
    pc::sdl::Rect fullFrame = frames[c.startsFull ? 0 : 1];
    EXPECT_EQ(fullFrame, (pc::sdl::Rect{0, 32, 1280, 960}))
        << "full screen is not 4:3 on the screen";
    EXPECT_EQ(frames[0], frames[2]);
    x_->RequestClose(window_);
    EXPECT_EQ(ExitCode(), 0);
  }
}

// Where the picture of `shot` is in a window's pixels `seen` (black
// around it), measured from the pixels alone, and how many window rows
// each of its `lines` source lines takes: 0 when they are not all as tall.
// Neighbouring lines that are the same make one run, in the picture and
// in the window alike; each run of the window must be the same whole
// number of rows for every line of the picture's run.
struct Box {
  pc::sdl::Rect box;
  int rowsPerLine = 0;
};
Box Measure(const std::vector<uint32_t>& seen, int w, int h, const Picture& shot, int lines) {
  Box m;
  int x0 = w, x1 = 0, y0 = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (seen[size_t(y) * w + x] != 0) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x + 1);
        y0 = std::min(y0, y);
      }
  if (x0 >= x1) return m;
  int scan = shot.height / lines;  // picture rows a source line
  auto sourceLine = [&](int j) { return &shot.pixels[size_t(j) * scan * shot.width]; };
  auto sameSource = [&](int a, int b) {
    return std::equal(sourceLine(a), sourceLine(a) + shot.width, sourceLine(b));
  };
  auto windowRow = [&](int y) { return &seen[size_t(y) * w + x0]; };
  auto sameWindow = [&](int a, int b) {
    return std::equal(windowRow(a), windowRow(a) + (x1 - x0), windowRow(b));
  };
  int y = y0, k = 0;
  for (int j = 0; j < lines;) {
    int run = 1;
    while (j + run < lines && sameSource(j, j + run)) ++run;
    int rows = 1;
    while (y + rows < h && sameWindow(y, y + rows)) ++rows;
    bool black = std::all_of(sourceLine(j), sourceLine(j) + shot.width * scan,
                             [](uint32_t p) { return p == 0; });
    if (j + run == lines && black) {
      // The picture's last lines are black: they run into the border.
      if (k == 0 || rows < run * k) return m;
    } else {
      if (rows % run != 0 || (k != 0 && rows / run != k)) return m;
      k = rows / run;
    }
    y += run * k;
    j += run;
  }
  m.box = {x0, y0, x1 - x0, k * lines};
  m.rowsPerLine = k;
  return m;
}

// Integer scaling in a window and full screen: the height a whole number
// of rows for each of the mode's lines, the width 4:3 of it, centred.
TEST_F(Window, IntegerScalingGivesEveryLineTheSameRowsAndKeeps43) {
  if (access((BinDir() + "/drunk").c_str(), X_OK) != 0)
    GTEST_SKIP() << "skipped: drunk is not built yet";
  StartDrunkAtTheGauge();
  Xdotool("key F12");
  constexpr int kLines = 200;
  struct Step {
    const char* what;
    pc::sdl::Rect box;  // in the window
    int rowsPerLine;
  } steps[] = {{"in 960x720", {80, 60, 800, 600}, 3},
               {"full screen at 1280x1024", {106, 112, 1067, 800}, 4}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.rowsPerLine == 4) {
      Xdotool("key alt+Return");
      EXPECT_TRUE(Eventually([&] { return WindowPlace() == Place{0, 0, 1280, 1024}; }));
    }
    Picture shot = ShotMatchingTheWindow(kLines);
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 400);
    int w = 0, h = 0;
    std::vector<uint32_t> seen = x_->Grab(window_, w, h);
    ASSERT_FALSE(seen.empty());
    Box m = Measure(seen, w, h, shot, kLines);
    EXPECT_EQ(m.rowsPerLine, step.rowsPerLine) << "the lines are not all as tall";
    EXPECT_EQ(m.box, step.box) << m.box.x << "," << m.box.y << " " << m.box.w << "x" << m.box.h;
    EXPECT_LE(std::abs(m.box.w * 3 - m.box.h * 4), 3) << "not 4:3 within a pixel";
    EXPECT_EQ(m.box.x * 2 + m.box.w, w - (w - m.box.w) % 2) << "not centred across";
    EXPECT_EQ(m.box.y * 2 + m.box.h, h - (h - m.box.h) % 2) << "not centred down";
  }
  x_->RequestClose(window_);
  EXPECT_EQ(ExitCode(), 0);
}

// Where a window manager says it does full screen, it is asked; when it
// never does it, the picture is still drawn for the window as it is.
TEST_F(Window, FullScreenIsAskedOfAWindowManagerAndTheWindowDrawnAsItIs) {
  x_->PretendWindowManager();
  x_->WatchRequests();
  StartTypist();
  Xdotool("type hello");
  ShotMatchingTheWindow(0);
  Place before = WindowPlace();
  for (const char* typed : {"x", "y"}) {
    SCOPED_TRACE(typed);
    Xdotool("key alt+Return");
    if (*typed == 'x') {
      EXPECT_TRUE(Eventually([&] { return x_->AskedForFullScreen(window_); }));
    }
    // What is typed now shows only in a frame drawn since full screen
    // changed, which has to fit the window as it is.
    Xdotool(std::string("type ") + typed);
    ShotMatchingTheWindow(0);
    EXPECT_EQ(WindowPlace(), before);
  }
  x_->RequestClose(window_);
  EXPECT_EQ(ExitCode(), 0);
}

// What the user changes in the window is how it opens next time; the
// command line wins for its run and is not remembered.
TEST_F(Window, TheWindowOpensAsItWasLeft) {
  const Place screen{0, 0, 1280, 1024};
  const std::string settings = config_ + "/quaffmeter/settings.toml";
  StartTypist();
  Xdotool("windowsize " + std::to_string(window_) + " 640 480");  // by hand
  EXPECT_TRUE(Eventually([&] { return WindowPlace().w == 640 && WindowPlace().h == 480; }));
  Xdotool("key F12");
  Xdotool("key alt+Return");
  EXPECT_TRUE(Eventually([&] { return WindowPlace() == screen; }));
  Xdotool("key Return");
  CloseEndedWindow();
  EXPECT_EQ(ExitCode(), 0);
  std::string written = ReadFile(settings);
  for (const char* line : {"\nscale = 2\n", "\nfullscreen = true\n", "\ninteger_scaling = true\n"})
    EXPECT_NE(written.find(line), std::string::npos) << line << " is not in\n" << written;

  StartTypist();
  EXPECT_TRUE(Eventually([&] { return WindowPlace() == screen; })) << "not full screen";
  ShotMatchingTheWindow(kTextLines);
  Xdotool("key alt+Return");
  EXPECT_TRUE(Eventually([&] {
    return WindowPlace() == Place{320, 272, 640, 480};
  })) << "not the window of scale 2, centred";
  Xdotool("key Return");
  CloseEndedWindow();
  EXPECT_EQ(ExitCode(), 0);
  written = ReadFile(settings);
  EXPECT_NE(written.find("\nfullscreen = false\n"), std::string::npos) << written;

  Start("typist", {"--scale", "1", "--fullscreen"});
  EXPECT_TRUE(Eventually([&] { return WindowPlace() == screen; }));
  Xdotool("key Return");
  CloseEndedWindow();
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_EQ(ReadFile(settings), written);

  // A scale remembered from a bigger screen is not forced on this one.
  { std::ofstream(settings) << "[window]\nscale = 8\n"; }
  StartTypist();
  EXPECT_TRUE(Eventually([&] {
    return WindowPlace() == Place{64, 80, 1152, 864};
  })) << WindowPlace().w
      << "x" << WindowPlace().h << " at " << WindowPlace().x << "," << WindowPlace().y;
  x_->RequestClose(window_);
  EXPECT_EQ(ExitCode(), 0);
}

// A change is written while the window is open: a run that is killed
// keeps it.
TEST_F(Window, ASettingIsKeptAsSoonAsItChanges) {
  const std::string settings = config_ + "/quaffmeter/settings.toml";
  StartTypist();
  Xdotool("key alt+Return");
  EXPECT_TRUE(Eventually([&] {
    return ReadFile(settings).find("\nfullscreen = true\n") != std::string::npos;
  })) << ReadFile(settings);
  kill(program_, SIGKILL);
  WaitExit(program_, 10000);
  program_ = -1;
  StartTypist();
  EXPECT_TRUE(Eventually([&] {
    return WindowPlace() == Place{0, 0, 1280, 1024};
  })) << "not full screen";
  x_->RequestClose(window_);
  EXPECT_EQ(ExitCode(), 0);
}

// Two windows at once: each keeps its own change, whichever quits last.
TEST_F(Window, TwoWindowsEachKeepTheirOwnChange) {
  const std::string settings = config_ + "/quaffmeter/settings.toml";
  auto has = [&](const char* line) {
    return Eventually([&] { return ReadFile(settings).find(line) != std::string::npos; });
  };
  StartTypist();
  pid_t first = program_;
  unsigned long firstWindow = window_;
  program_ = -1;
  StartTypist();
  Xdotool("key F12");
  EXPECT_TRUE(has("\ninteger_scaling = true\n")) << ReadFile(settings);
  Xdotool("windowfocus --sync " + std::to_string(firstWindow));
  Xdotool("key alt+Return");
  EXPECT_TRUE(has("\nfullscreen = true\n")) << ReadFile(settings);
  EXPECT_TRUE(has("\ninteger_scaling = true\n")) << "the first window wrote over the second's";
  x_->RequestClose(window_);
  EXPECT_EQ(ExitCode(), 0);
  // The first quits last, with nothing changed since it last wrote.
  program_ = first;
  x_->RequestClose(firstWindow);
  EXPECT_EQ(ExitCode(), 0);
  std::string written = ReadFile(settings);
  for (const char* line : {"\nfullscreen = true\n", "\ninteger_scaling = true\n"})
    EXPECT_NE(written.find(line), std::string::npos) << line << " is not in\n" << written;
}

// Turns a folder read-only even for root (as the tests may run), and back.
class ReadOnly {
 public:
  explicit ReadOnly(const std::string& folder) : folder_(folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      immutable_ = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) close(fd);
    chmod(folder.c_str(), 0555);
  }
  ~ReadOnly() {
    int fd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (immutable_ && fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) close(fd);
    chmod(folder_.c_str(), 0755);
  }
  // Whether nothing can be made in it now.
  bool Holds() const {
    std::string probe = folder_ + "/probe";
    if (mkdir(probe.c_str(), 0700) != 0) return true;
    rmdir(probe.c_str());
    return false;
  }

 private:
  std::string folder_;
  bool immutable_ = false;
};

// What the window cannot write is said in one line, at once, and the run
// goes on: the typist still reads its line, ends on its screen and keeps
// a setting changed on it.
TEST_F(Window, WhatCannotBeWrittenIsSaidAtOnceAndTheRunGoesOn) {
  struct Case {
    const char* what;
    const char* keys;  // pressed once the window is up, "" for none
    std::string line;  // the start of what standard error says
    std::string out;   // what standard output holds at the end
  } cases[] = {
      {"a screenshot in a folder that is gone", "ctrl+F5",
       "typist: no screenshot: ", "Type a line and press Enter.\nx\nKeys: 1\n"},
      {"a recording in a folder that is gone", "ctrl+shift+F5",
       "typist: no recording: ", "Type a line and press Enter.\nx\nKeys: 1\n"},
      {"the end screen into a pipe nobody reads", "",
       "typist: the end screen was not written to standard output: Broken pipe\n", ""},
      // Last: where a folder cannot be made read-only, it is skipped.
      {"a recording in a read-only folder", "ctrl+shift+F5",
       "typist: no recording: ./typist-0001.webp: ", "Type a line and press Enter.\nx\nKeys: 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string what = c.what;
    std::filesystem::remove_all(config_);
    std::filesystem::remove(dir_.path + "/out.txt");
    auto folder = std::make_unique<TempFolder>();
    std::unique_ptr<ReadOnly> readOnly;
    int pipeFds[2] = {-1, -1};
    if (what.find("pipe") != std::string::npos) {
      ASSERT_EQ(pipe(pipeFds), 0);
      close(pipeFds[0]);
      stdoutFd_ = pipeFds[1];
    }
    if (what.find("read-only") != std::string::npos) {
      readOnly = std::make_unique<ReadOnly>(folder->path);
      if (!readOnly->Holds()) GTEST_SKIP() << "skipped: the folder cannot be made read-only here";
    }
    Start("typist", {}, folder->path);
    if (pipeFds[1] >= 0) close(pipeFds[1]);
    stdoutFd_ = -1;
    if (what.find("gone") != std::string::npos) folder.reset();  // nothing can be written there
    if (*c.keys) Xdotool(std::string("key ") + c.keys);
    auto said = [&] {
      std::string err = ReadFile(dir_.path + "/err.txt");
      return std::count(err.begin(), err.end(), '\n') == 1 && err.rfind(c.line, 0) == 0;
    };
    if (*c.keys) {
      EXPECT_TRUE(Eventually(said)) << ReadFile(dir_.path + "/err.txt");
    }
    EXPECT_TRUE(Windows("typist \\(recording\\)").empty()) << "the title says it records";
    Xdotool("type x");
    Xdotool("key Return");
    EXPECT_TRUE(ShowsItEnded()) << Title();
    Xdotool("key F12");
    EXPECT_TRUE(Eventually([&] {
      return ReadFile(config_ + "/quaffmeter/settings.toml").find("\ninteger_scaling = true\n") !=
             std::string::npos;
    })) << "the settings are not kept";
    Xdotool("key space");
    EXPECT_EQ(ExitCode(), 1);
    EXPECT_TRUE(said()) << ReadFile(dir_.path + "/err.txt");
    EXPECT_EQ(ReadFile(dir_.path + "/out.txt"), c.out);
    readOnly.reset();
  }
}

TEST_F(Window, SettingsThatCannotBeReadOrWrittenCostOneLineAndNothingElse) {
  auto settingsLines = [&] {
    std::string err = ReadFile(dir_.path + "/err.txt"), lines;
    size_t start = 0;
    for (size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1)
      if (err.compare(start, 23, "typist: window settings") == 0)
        lines += err.substr(start, end + 1 - start);
    return lines;
  };
  auto runToggled = [&] {
    StartTypist();
    EXPECT_TRUE(Eventually([&] {
      return WindowPlace() == Place{160, 152, 960, 720};
    })) << "not the default window";
    Xdotool("key alt+Return");
    Xdotool("key Return");
    CloseEndedWindow();
    EXPECT_EQ(ExitCode(), 0);
  };

  const std::string settings = config_ + "/quaffmeter/settings.toml";
  ASSERT_EQ(mkdir(config_.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((config_ + "/quaffmeter").c_str(), 0700), 0);
  const std::string broken = "[window]\nscale = 3\nfullscreen = yes\n";
  { std::ofstream(settings) << broken; }
  runToggled();
  std::string lines = settingsLines();
  EXPECT_EQ(lines.rfind("typist: window settings ignored: " + settings + ":3:14: ", 0), 0u)
      << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
  EXPECT_EQ(ReadFile(settings), broken) << "a file being mended is written over";

  std::filesystem::remove_all(config_ + "/quaffmeter");
  ReadOnly readOnly(config_);
  if (!readOnly.Holds()) GTEST_SKIP() << "skipped: the folder cannot be made read-only here";
  runToggled();
  lines = settingsLines();
  EXPECT_EQ(lines.rfind("typist: window settings not saved: " + config_ + "/quaffmeter: ", 0), 0u)
      << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
}

}  // namespace
}  // namespace hosts_e2e
