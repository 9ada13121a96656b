// The terminal host drawing real pixels: the programs in Debian's xterm as
// a VT340 (sixel) on a virtual X display, its window read back and held
// against what pcrun shows of the same screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

#include "pc/host/png.h"
#include "pc/host/terminal/pixels.h"
#include "pc/vga/scanout.h"
#include "tests/hosts/e2e_support.h"
#include "tests/hosts/x_display.h"

namespace hosts_e2e {
namespace {

using pc::Picture;

// xterm's fixed font is 6x13; its text area lies two pixels in.
constexpr int kColumns = 80, kRows = 24, kBorder = 2;

class Xterm : public testing::Test {
 protected:
  void SetUp() override {
    if (Which("Xvfb").empty() || Which("xdotool").empty() || Which("xterm").empty())
      GTEST_SKIP() << "skipped: Xvfb, xdotool or xterm is not installed (tools/deps.sh installs "
                      "them)";
    xvfb_ = StartXvfb(display_);
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
    x_ = std::make_unique<XDisplay>(display_);
    ASSERT_TRUE(x_->Connected());
  }
  void TearDown() override {
    Stop(xterm_);
    x_.reset();
    Stop(xvfb_);
  }

  std::string Xdotool(const std::string& args) {
    return Output("DISPLAY=" + display_ + " xdotool " + args + " 2>/dev/null");
  }

  // The program in a VT340 xterm of 80x24, run for the terminal.
  void Start(const std::string& name) {
    std::string data = BinDir() + "/" + name + ".dat";
    if (access(data.c_str(), R_OK) == 0) Output("cp '" + data + "' '" + dir_.path + "/'");
    std::vector<std::string> env = QuietSanitizers();
    env.push_back("DISPLAY=" + display_);
    xterm_ = Spawn({{Which("xterm"), "-ti", "vt340", "-fn", "6x13", "-b", std::to_string(kBorder),
                     "-geometry", std::to_string(kColumns) + "x" + std::to_string(kRows), "-T",
                     "sixel-" + name, "-e", BinDir() + "/" + name, "--terminal"},
                    env,
                    {"TMUX", "STY", "COLORTERM", "QUAFFMETER_GRAPHICS", "WAYLAND_DISPLAY"},
                    dir_.path,
                    "",
                    dir_.path + "/err.txt"});
    ASSERT_TRUE(Eventually([&] {
      window_ = std::strtoul(Xdotool("search --onlyvisible --name '^sixel-" + name + "$'").c_str(),
                             nullptr, 10);
      return window_ != 0;
    })) << "no xterm appeared";
    Xdotool("windowfocus --sync " + std::to_string(window_));
  }

  // What pcrun shows once `script` has run.
  Picture Shot(const std::string& program, const std::string& script) {
    std::string data = BinDir() + "/" + program + ".dat";
    std::string folder = dir_.path + "/pcrun";
    Output("mkdir -p '" + folder + "'");
    if (access(data.c_str(), R_OK) == 0) Output("cp '" + data + "' '" + folder + "/'");
    Output("printf '" + script + "shot shot.png\\n' >'" + folder + "/script'");
    Output("cd '" + folder + "' && '" + BinDir() + "/pcrun' --dir . --script script " + program +
           " >/dev/null");
    std::string bytes = ReadFile(folder + "/shot.png");
    Picture shot;
    std::string error;
    EXPECT_TRUE(pc::DecodePng(std::vector<uint8_t>(bytes.begin(), bytes.end()), shot, error))
        << error;
    Output("rm -f '" + folder + "/shot.png'");
    return shot;
  }

  // Where the host puts a mode 13h picture in this xterm, in window pixels.
  pc::term::PixelLayout Layout(int& left, int& top) {
    int w = 0, h = 0;
    x_->Grab(window_, w, h);
    pc::term::PixelLayout l = pc::term::FitPixels(320, 240, w, h, kColumns, kRows, kRows - 1);
    left = kBorder + l.column * l.cellWidth + l.padX;
    top = kBorder + l.row * l.cellHeight + l.padY;
    return l;
  }

  // Pixels of the window that differ from `shot` shown as the host scales
  // it (sixel's colours are in percent, so a channel may be off by a few).
  int Mismatches(const std::vector<uint32_t>& seen, int w, const Picture& shot) {
    int left = 0, top = 0;
    pc::term::PixelLayout l = Layout(left, top);
    int bad = 0;
    for (int y = 0; y < l.height; ++y) {
      for (int x = 0; x < l.width; ++x) {
        uint32_t want = shot.pixels[size_t(y * shot.height / l.height) * shot.width +
                                    size_t(x * shot.width / l.width)];
        uint32_t got = seen[size_t(top + y) * w + left + x];
        for (int s : {0, 8, 16})
          if (std::abs(int((want >> s) & 255) - int((got >> s) & 255)) > 3) {
            ++bad;
            break;
          }
      }
    }
    return bad;
  }

  TempFolder dir_;
  std::string display_;
  pid_t xvfb_ = -1, xterm_ = -1;
  std::unique_ptr<XDisplay> x_;
  unsigned long window_ = 0;
};

TEST_F(Xterm, DrunksGaugeIsDrawnInSixelAsPcrunShowsIt) {
  if (access((BinDir() + "/drunk").c_str(), X_OK) != 0)
    GTEST_SKIP() << "skipped: drunk is not built yet";
  Picture gauge = Shot("drunk",
                       "key Space\\nkey Down Down Down\\nkey Enter\\ntype 1\\nkey Enter\\ntype "
                       "n\\nkey Enter\\ntype 160\\nkey Enter\\nkey Enter\\n");
  ASSERT_EQ(gauge.width, 640);
  Start("drunk");
  // Each step once the screen before it is up: the program may drop keys
  // typed ahead of a screen.
  auto grab = [&] {
    int w = 0, h = 0;
    return x_->Grab(window_, w, h);
  };
  std::vector<uint32_t> shown = grab();
  ASSERT_TRUE(Eventually([&] {
    std::vector<uint32_t> now = grab();
    return !now.empty() && std::count(now.begin(), now.end(), now[0]) < long(now.size()) / 2;
  })) << "the title never showed";
  for (const char* keys :
       {"x", "Down Down Down Return", "1 Return", "n Return", "1 6 0 Return", "Return"}) {
    usleep(200000);
    shown = grab();
    Xdotool(std::string("key --delay 50 ") + keys);
    ASSERT_TRUE(Eventually([&] { return grab() != shown; })) << keys << " changed nothing";
  }
  // Every pixel of the picture, the needle and the level's digits among
  // them, as pcrun shows it.
  int bad = -1;
  EXPECT_TRUE(Eventually(
      [&] {
        int w = 0, h = 0;
        std::vector<uint32_t> seen = x_->Grab(window_, w, h);
        if (seen.empty()) return false;
        bad = Mismatches(seen, w, gauge);
        return bad == 0;
      },
      20000))
      << bad << " pixels differ\n"
      << ReadFile(dir_.path + "/err.txt");
}

TEST_F(Xterm, TheIntrosScrollerMovesInSixelFrames) {
  if (access((BinDir() + "/intro").c_str(), X_OK) != 0)
    GTEST_SKIP() << "skipped: intro is not built yet";
  // The picture's lines that pcrun shows changing: the scroller's from
  // every frame to the next, the sign's and the glass's now and then.
  std::set<int> band, changing;
  Picture before = Shot("intro", "frames 300\\n");
  for (int k = 1; k <= 6; ++k) {
    Picture after = Shot("intro", "frames " + std::to_string(300 + 3 * k) + "\\n");
    std::set<int> changed;
    for (int y = 0; y < after.height; ++y)
      if (!std::equal(after.pixels.begin() + y * after.width,
                      after.pixels.begin() + (y + 1) * after.width,
                      before.pixels.begin() + y * before.width))
        changed.insert(y);
    std::set<int> both;
    for (int y : changed)
      if (k == 1 || band.count(y)) both.insert(y);
    band = both;
    changing.insert(changed.begin(), changed.end());
    before = after;
  }
  ASSERT_FALSE(band.empty());
  Start("intro");
  int left = 0, top = 0;
  pc::term::PixelLayout l = Layout(left, top);
  // Two grabs a moment apart: the scroller has moved, and nothing else
  // differs but what the intro changes; the rest of the picture is not
  // sent again.
  bool moved = false;
  std::string seen;
  for (int attempt = 0; attempt < 80 && !moved; ++attempt) {
    int w = 0, h = 0;
    std::vector<uint32_t> a = x_->Grab(window_, w, h);
    usleep(60000);
    std::vector<uint32_t> b = x_->Grab(window_, w, h);
    if (a.empty() || a.size() != b.size()) continue;
    bool inBand = false, elsewhere = false;
    seen.clear();
    for (int y = 0; y < h; ++y) {
      if (std::equal(a.begin() + y * w, a.begin() + (y + 1) * w, b.begin() + y * w)) continue;
      int line = (y - top) * 400 / l.height;
      bool inPicture = y >= top && y < top + l.height;
      inBand = inBand || (inPicture && band.count(line));
      elsewhere = elsewhere || !inPicture || !changing.count(line);
      seen += std::to_string(line) + " ";
    }
    moved = inBand && !elsewhere;
  }
  EXPECT_TRUE(moved) << "lines that differed last: " << seen << "\n"
                     << ReadFile(dir_.path + "/err.txt");
}

}  // namespace
}  // namespace hosts_e2e
