#include "pc/host/web/web_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pc/clock.h"
#include "pc/host/run_file.h"
#include "pc/host/safe_files.h"
#include "pc/host/shared/text_screen.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/vga/modes.h"
#include "tests/programs/typist.h"

namespace pc::web {
namespace {

using Kind = TabEvent::Kind;

TabEvent Down(std::string code, bool shift = false, bool ctrl = false, bool repeat = false) {
  TabEvent e;
  e.kind = Kind::kKeyDown;
  e.code = std::move(code);
  e.shift = shift;
  e.ctrl = ctrl;
  e.repeat = repeat;
  return e;
}

TabEvent Up(std::string code) {
  TabEvent e;
  e.kind = Kind::kKeyUp;
  e.code = std::move(code);
  return e;
}

TabEvent Of(Kind kind) {
  TabEvent e;
  e.kind = kind;
  return e;
}

TabEvent Start(std::string program, std::string file = "", Kind kind = Kind::kStart) {
  TabEvent e = Of(kind);
  e.code = std::move(program);
  e.file = std::move(file);
  return e;
}

// A tab on virtual time that types as a test in a browser does: it hands
// over the next batch of events only once the host has said it waits for
// a key with everything shown, a millisecond later. Otherwise a sleep
// jumps to its deadline, and at `closeAt` (or when the host would sleep
// for ever) the page goes away. What is drawn lands on a canvas of its
// own at the size the screen shows it (each canvas pixel as large as the
// host says), so a test can compare it with what the VGA shows.
class ScriptedTab : public Tab {
 public:
  explicit ScriptedTab(std::vector<std::vector<TabEvent>> batches)
      : batches_(batches.begin(), batches.end()) {}

  Nanos Now() override { return now; }
  void Sleep(Nanos deadline) override {
    ++sleeps;
    if (!queue_.empty()) return;
    if (waiting_ && !batches_.empty()) {
      for (TabEvent& e : batches_.front()) queue_.push_back(std::move(e));
      batches_.pop_front();
      now = std::min(deadline, now + 1'000'000);
      return;
    }
    if (deadline >= closeAt) {
      now = std::max(now, closeAt);
      queue_.push_back(Of(Kind::kClose));
      return;
    }
    now = std::max(now, deadline) + (sleeps == stallOnSleep ? stallNs : lateNs);
  }
  std::optional<TabEvent> NextEvent() override {
    if (queue_.empty()) return std::nullopt;
    TabEvent e = queue_.front();
    queue_.pop_front();
    return e;
  }
  void Draw(int w, int h, PixelShape s, const uint8_t* rgba, int firstRow, int rows,
            int64_t) override {
    if (w != width || h != height || s.width != scale.width || s.height != scale.height) {
      canvas.assign(size_t(w) * s.width * h * s.height, 0);
    }
    width = w;
    height = h;
    scale = s;
    const size_t shownWidth = size_t(w) * s.width;
    for (int y = firstRow; y < firstRow + rows; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
        uint32_t pixel = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        for (int dy = 0; dy < s.height; ++dy) {
          for (int dx = 0; dx < s.width; ++dx) {
            canvas[(size_t(y) * s.height + dy) * shownWidth + size_t(x) * s.width + dx] = pixel;
          }
        }
      }
    }
    draws.push_back({firstRow, rows, waits});
  }
  void Waiting(bool waitingForKey) override {
    waiting_ = waitingForKey;
    if (!waitingForKey) return;
    ++waits;
    if (onWaiting) onWaiting();
  }
  void Beep(int, int) override {}
  void Text(const ScreenLines& lines) override { texts.push_back(lines); }
  void Say(const std::vector<std::string>& spoken) override { said.push_back(spoken); }
  void Ended(const RunEnd& end) override {
    ended.push_back(end);
    waiting_ = true;  // for the page to start it again
  }
  void Refused(const std::string& why) override {
    refused.push_back(why);
    waiting_ = true;
  }
  void TakeKeys(const std::vector<std::string_view>& codes) override { keyCodes = codes.size(); }
  bool FetchFile(const std::string& name, const std::string& folder) override {
    fetched.push_back({name, folder});
    return false;
  }
  void Replay(bool over, const std::string& note) override {
    replays.push_back({over, note});
    waiting_ = false;  // a replay takes no keys; the program says when it waits again
  }
  void RunText(const std::string& text) override { runs.push_back(text); }

  struct DrawCall {
    int firstRow, rows;
    int waitsBefore;
  };
  Nanos now = 5'000'000'000;  // the page has been open a while
  // When the page goes away.
  Nanos closeAt = kForever;
  // How late a timed sleep wakes: always, and once much later.
  Nanos lateNs = 0;
  int stallOnSleep = -1;
  Nanos stallNs = 0;
  int sleeps = 0;
  int waits = 0;
  int width = 0, height = 0;
  PixelShape scale;
  std::vector<uint32_t> canvas;
  std::vector<DrawCall> draws;
  std::vector<RunEnd> ended;
  std::vector<ScreenLines> texts;
  std::vector<std::vector<std::string>> said;
  std::vector<std::string> refused;
  size_t keyCodes = 0;
  std::vector<std::pair<std::string, std::string>> fetched;
  std::vector<std::pair<bool, std::string>> replays;
  std::vector<std::string> runs;
  std::function<void()> onWaiting;

 private:
  std::deque<std::vector<TabEvent>> batches_;
  std::deque<TabEvent> queue_;
  bool waiting_ = false;
};

// The scan codes that a batch of events puts at the keyboard controller.
std::vector<uint8_t> CodesFor(std::vector<TabEvent> events) {
  ScriptedTab tab({std::move(events)});
  WebHost host(tab);
  Machine m(host);
  tab.Waiting(true);
  tab.Sleep(kForever);  // hands over the one batch
  host.Start(m);        // which the host takes
  std::vector<uint8_t> codes;
  while (m.keyboard().Pending()) {
    m.keyboard().Deliver();
    codes.push_back(m.keyboard().Data());
  }
  return codes;
}

TEST(WebHostKeys, EventsBecomeTheScanCodesOfThePcKeys) {
  using Codes = std::vector<uint8_t>;
  struct Case {
    const char* what;
    std::vector<TabEvent> events;
    Codes want;
  } cases[] = {
      {"a letter", {Down("KeyA"), Up("KeyA")}, {0x1E, 0x9E}},
      {"a grey arrow", {Down("ArrowUp"), Up("ArrowUp")}, {0xE0, 0x48, 0xE0, 0xC8}},
      {"keypad minus", {Down("NumpadSubtract"), Up("NumpadSubtract")}, {0x4A, 0xCA}},
      {"a held key repeats its make code",
       {Down("KeyA"), Down("KeyA", false, false, true), Up("KeyA")},
       {0x1E, 0x1E, 0x9E}},
      {"Pause sends all at once and nothing on release",
       {Down("Pause"), Down("Pause", false, false, true), Up("Pause")},
       {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
      {"Ctrl+Pause is Break",
       {Down("ControlLeft", false, true), Down("Pause", false, true), Up("Pause"),
        Up("ControlLeft")},
       {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D}},
      {"a key comes up as the key it went down as",
       {Down("ShiftLeft", true), Down("PrintScreen", true), Up("ShiftLeft"), Up("PrintScreen")},
       {0x2A, 0xE0, 0x37, 0xAA, 0xE0, 0xB7}},
      {"a capital whose Shift went down elsewhere gets a Shift around it",
       {Down("KeyY", true), Up("KeyY")},
       {0x2A, 0x15, 0xAA, 0x95}},
      {"and Ctrl+C with a Ctrl of its own, but not one already held",
       {Down("KeyC", false, true), Up("KeyC"), Down("ControlRight", false, true),
        Down("KeyC", false, true), Up("KeyC"), Up("ControlRight")},
       {0x1D, 0x2E, 0x9D, 0xAE, 0xE0, 0x1D, 0x2E, 0xAE, 0xE0, 0x9D}},
      {"a key the PC lacks, and a key that never went down",
       {Down("AudioVolumeUp"), Up("AudioVolumeUp"), Up("KeyB")},
       {}},
  };
  for (Case& c : cases) EXPECT_EQ(CodesFor(c.events), c.want) << c.what;
}

TEST(WebHostKeys, LosingTheFocusLetsGoOfEveryKeyHeld) {
  std::vector<uint8_t> codes =
      CodesFor({Down("ShiftLeft", true), Down("KeyQ", true), Of(Kind::kBlur), Up("KeyQ")});
  ASSERT_EQ(codes.size(), 4u);
  EXPECT_EQ((std::vector<uint8_t>(codes.begin(), codes.begin() + 2)),
            (std::vector<uint8_t>{0x2A, 0x10}));
  // Both breaks, in either order, and nothing when the key comes up later.
  std::vector<uint8_t> breaks(codes.begin() + 2, codes.end());
  std::sort(breaks.begin(), breaks.end());
  EXPECT_EQ(breaks, (std::vector<uint8_t>{0x90, 0xAA}));
}

// Runs typist on a web host in `tab`; the machine's screen is read by
// `check` right after the program ended.
template <typename Check>
int RunTypist(ScriptedTab& tab, Check check) {
  WebHost host(tab);
  Machine m(host);
  tab.onWaiting = [&] {
    // Whenever the host says it waits for a key, the canvas shows what
    // the VGA does.
    Picture now;
    ScanOut(m.vga(), FrameAt(host.Now()), now);
    EXPECT_EQ(tab.canvas, now.pixels) << "at wait " << tab.waits;
  };
  ProgramInfo typist = TypistProgram();
  int code = m.Run(typist.imageBytes, typist.main).exitCode;
  check(m, host);
  return code;
}

TEST(WebHost, TypedKeysReachTheProgramAndEveryWaitShowsTheScreenAsItIs) {
  ScriptedTab tab({{Down("ShiftLeft", true), Down("KeyH", true), Up("KeyH"), Up("ShiftLeft")},
                   {Down("KeyI"), Up("KeyI")},
                   {Down("Enter"), Up("Enter")}});
  int code = RunTypist(tab, [](Machine& m, WebHost&) {
    TextScreen s = ReadTextScreen(m);
    EXPECT_EQ(s.At(1, 0).ch, 'H');
    EXPECT_EQ(s.At(1, 1).ch, 'i');
  });
  EXPECT_EQ(code, 2);
  EXPECT_GE(tab.waits, 3);
  // The end shows the whole last picture.
  ASSERT_FALSE(tab.draws.empty());
  EXPECT_EQ(tab.draws.back().firstRow, 0);
  EXPECT_EQ(tab.draws.back().rows, 400);
}

TEST(WebHost, ThePageGetsTheScreenAsWordsAndWhatIsNewOnceAtEachWaitForAKey) {
  ScriptedTab tab(
      {{Down("KeyH"), Up("KeyH")}, {Down("KeyI"), Up("KeyI")}, {Down("Enter"), Up("Enter")}});
  RunTypist(tab, [](Machine&, WebHost&) {});
  // The prompt once as the first key is awaited, the typed line never (it
  // is the cursor's, being edited), the report as the program ends.
  EXPECT_EQ(tab.said,
            (std::vector<std::vector<std::string>>{{"Type a line and press Enter."}, {"Keys: 2"}}));
  // The rows follow each change, the cursor with them, and not the blink.
  ASSERT_GE(tab.texts.size(), 4u);
  EXPECT_LE(tab.texts.size(), 6u);
  const ScreenLines& typed = tab.texts[tab.texts.size() - 2];
  EXPECT_EQ(SpokenRow(typed.rows[1]), "hi");
  EXPECT_EQ(typed.cursorRow, 1);
  EXPECT_EQ(typed.cursorColumn, 2);
  EXPECT_FALSE(typed.graphics);
  EXPECT_EQ(SpokenRow(tab.texts.back().rows[2]), "Keys: 2");
}

TEST(WebHost, DrawsOnlyTheChangedLinesAndOnlyWhenTheyChange) {
  // One key, then a second with nothing typed.
  ScriptedTab tab({{Down("KeyX"), Up("KeyX")}});
  tab.closeAt = tab.now + 1'000'000'000;
  RunTypist(tab, [](Machine&, WebHost&) {});
  // The first picture is whole. Once the prompt is shown, the echo
  // redraws one text row (16 lines) and the cursor's blinking only its own
  // two lines; the page going away draws nothing more.
  ASSERT_GE(tab.draws.size(), 4u);
  EXPECT_EQ(tab.draws.front().rows, 400);
  int blinks = 0;
  for (size_t i = 1; i < tab.draws.size(); ++i) {
    const ScriptedTab::DrawCall& d = tab.draws[i];
    if (d.waitsBefore < 1) continue;
    EXPECT_LE(d.rows, 16) << "draw " << i;
    if (d.waitsBefore >= 2) {
      EXPECT_EQ(d.rows, 2) << "draw " << i;
      ++blinks;
    }
  }
  EXPECT_GE(blinks, 8);
}

TEST(WebHost, WaitingForAKeyWakesOnlyForTheCursorBlink) {
  ScriptedTab tab({});
  tab.closeAt = tab.now + 10'000'000'000;
  RunTypist(tab, [](Machine&, WebHost&) {});
  // The cursor changes every 8 frames, 70.086 / 8 times a second: once a
  // phase the host wakes and draws, and not otherwise.
  EXPECT_GE(tab.sleeps, 86);
  EXPECT_LE(tab.sleeps, 90);
  EXPECT_GE(tab.draws.size(), 86u);
  EXPECT_LE(tab.draws.size(), 90u);
}

TEST(WebHost, TheCanvasHoldsEachPixelOnceWhereTheVgaRepeatsItAndTheScreenShowsItAsLarge) {
  struct Case {
    const char* what;
    uint8_t mode;
    int lineCompare;  // -1: none
    int width, height, scaleX, scaleY;
  } cases[] = {
      {"mode 13h: a pixel of memory is 2 x 2 of the picture", 0x13, -1, 320, 200, 2, 2},
      {"a split line between the two lines of a row: every line", 0x13, 201, 640, 400, 1, 1},
      {"a split line at the start of a row", 0x13, 200, 320, 200, 2, 2},
      {"80-column text: every dot its own", 0x03, -1, 720, 400, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTab tab({});
    tab.closeAt = tab.now + 1'000'000'000;
    WebHost host(tab);
    Machine m(host);
    m.Run(0x100, [&](Machine& mm, uint16_t) {
      Vga& vga = mm.vga();
      LoadVgaMode(vga, c.mode);
      if (c.mode == 0x13) {
        // Each row a colour of its own, one pixel of it another.
        for (int r = 0; r < 200; ++r) {
          vga.FillWindow(uint16_t(r * 320), uint8_t(r + 1), 320);
          vga.SetDacEntry(uint8_t(r + 1), uint8_t(r & 63), uint8_t(r >> 6), 63);
          vga.WriteWindow(uint16_t(r * 320 + r), 255);
        }
      } else {
        for (int cell = 0; cell < 80 * 25; ++cell) {
          vga.TextMemory()[cell * 2] = uint8_t('A' + cell % 26);
          vga.TextMemory()[cell * 2 + 1] = uint8_t(1 + cell % 15);
        }
        vga.Touch();
      }
      if (c.lineCompare >= 0) {
        auto setCrtc = [&](uint8_t index, uint8_t v) {
          mm.Out8(ports::kCrtcIndex, index);
          mm.Out8(ports::kCrtcData, v);
        };
        setCrtc(crtc::kLineCompare, uint8_t(c.lineCompare));
        setCrtc(crtc::kOverflow,
                uint8_t((vga.CrtcRegister(crtc::kOverflow) & ~0x10) | (c.lineCompare >> 4 & 0x10)));
        setCrtc(crtc::kMaxScanLine, uint8_t((vga.CrtcRegister(crtc::kMaxScanLine) & ~0x40) |
                                            (c.lineCompare >> 3 & 0x40)));
      }
      for (int frame = 0; frame < 3; ++frame) mm.WaitForNextFrame();
      Picture now;
      ScanOut(vga, FrameAt(host.Now()), now);
      EXPECT_EQ(tab.canvas, now.pixels);
    });
    EXPECT_EQ(tab.width, c.width);
    EXPECT_EQ(tab.height, c.height);
    EXPECT_EQ(tab.scale.width, c.scaleX);
    EXPECT_EQ(tab.scale.height, c.scaleY);
  }
}

// The frames in which a program that waits for each retrace sees them begin.
std::vector<int64_t> RetracesSeen(ScriptedTab& tab, WebHost& host, int count) {
  Machine m(host);
  std::vector<int64_t> frames;
  m.Run(0x100, [&](Machine& mm, uint16_t) {
    for (int i = 0; i < count; ++i) {
      while (mm.In8(ports::kInputStatus1) & 0x08) {
      }
      while (!(mm.In8(ports::kInputStatus1) & 0x08)) {
      }
      frames.push_back(mm.Frame());
    }
  });
  return frames;
}

TEST(WebHost, ATabHeldUpStopsTheClockSoAProgramMissesNoFrame) {
  ScriptedTab tab({});
  tab.lateNs = 3'000'000;  // timers fire a little late, as browsers' do
  tab.stallOnSleep = 20;   // and once the page is busy for two seconds
  tab.stallNs = 2'000'000'000;
  Nanos start = tab.now;
  WebHost host(tab);
  std::vector<int64_t> frames = RetracesSeen(tab, host, 70);
  ASSERT_EQ(frames.size(), 70u);
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i], frames[i - 1] + 1) << i;
  // The two seconds are left out of the clock, the timers' lateness not.
  Nanos clock = host.Now(), real = tab.now - start;
  EXPECT_GT(real - clock, 1'900'000'000);
  EXPECT_LT(real - clock, 2'000'000'000);
}

TEST(RunInTab, RunsTheProgramEachStartNamesOneAtATimeUntilThePageGoesAway) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("web_host_test_" + std::to_string(getpid()));
  std::vector<WebProgram> programs = {
      {"typist",
       [] {
         ProgramInfo p = TypistProgram();
         p.dataFile = "typist.dat";
         return p;
       }},
      {"other",
       [] {
         ProgramInfo p = TypistProgram();
         p.name = "other";
         p.dataFile = "other.dat";
         return p;
       }},
  };
  ScriptedTab tab({{Start("typist")},
                   {Down("KeyA"), Up("KeyA")},
                   {Of(Kind::kStop)},
                   {Down("KeyB"), Up("KeyB")},  // between runs: dropped
                   {Start("nothing")},
                   {Start("typist", "/some/file")},
                   {Start("typist")},
                   {Start("other")},  // during a run: ends it, runs this
                   {Down("KeyC"), Up("KeyC"), Down("KeyD"), Up("KeyD"), Down("Enter")},
                   {Start("typist")}});
  tab.Waiting(true);  // for the first batch
  tab.closeAt = tab.now + 10'000'000'000;
  EXPECT_EQ(RunInTab(programs, tab, root.string()), 0);
  EXPECT_EQ(tab.ended,
            (std::vector<RunEnd>{
                {0, true, false}, {0, true, false}, {2, false, false}, {0, true, false}}));
  EXPECT_EQ(tab.refused, (std::vector<std::string>{"There is no program nothing here.",
                                                   "typist plays no file."}));
  // Each program's file is fetched into its own folder once, however
  // often it runs.
  EXPECT_EQ(tab.fetched, (std::vector<std::pair<std::string, std::string>>{
                             {"typist.dat", (root / "typist").string()},
                             {"other.dat", (root / "other").string()}}));
  EXPECT_TRUE(fs::is_directory(root / "other"));
  EXPECT_GT(tab.keyCodes, 100u);
  fs::remove_all(root);
}

// A shared run on the page: replayed at its frames, then the person's.
class RunInTabReplay : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_);
    programs_ = {{"typist", [] { return TypistProgram(); }}};
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string RunFile(const std::string& name, const std::string& text) {
    std::string path = (root_ / name).string(), error;
    EXPECT_TRUE(ReplaceFileAtomically(path, text, error)) << error;
    return path;
  }
  void Run(ScriptedTab& tab) {
    tab.Waiting(true);  // for the first batch
    tab.closeAt = tab.now + 600'000'000'000;
    EXPECT_EQ(RunInTab(programs_, tab, root_.string()), 0);
  }

  std::filesystem::path root_ =
      std::filesystem::temp_directory_path() / ("web_replay_test_" + std::to_string(getpid()));
  std::vector<WebProgram> programs_;
};

TEST_F(RunInTabReplay, KeysGoInAtTheirFramesThenThePersonsCount) {
  const std::string run =
      run::HeaderLine("typist") + "\nframes 20\npress h\nframes 3\nrelease h\nkey i\nframes 40\n";
  // A key while the run replays is the run's to ignore.
  ScriptedTab tab(
      {{Start("typist", RunFile("a.pcrun", run), Kind::kReplay), Down("KeyX"), Up("KeyX")},
       {Down("Enter"), Up("Enter")},
       {Of(Kind::kClose)}});
  Run(tab);
  EXPECT_EQ(tab.refused, std::vector<std::string>{});
  EXPECT_EQ(tab.replays, (std::vector<std::pair<bool, std::string>>{{false, ""}, {true, ""}}));
  ASSERT_EQ(tab.ended.size(), 1u);
  EXPECT_EQ(tab.ended[0].exitCode, 2);  // h and i, and Enter from the person
  // The run the page then shares holds the replay's keys and the person's.
  ASSERT_EQ(tab.runs.size(), 1u);
  EXPECT_TRUE(
      tab.runs[0].starts_with(run.substr(0, run.size() - std::string("frames 40\n").size())))
      << tab.runs[0];
  EXPECT_NE(tab.runs[0].find("\nkey Enter\n"), std::string::npos) << tab.runs[0];
  EXPECT_EQ(tab.runs[0].find("key x"), std::string::npos) << tab.runs[0];
}

TEST_F(RunInTabReplay, ASkipReplaysTheRestAtOnce) {
  const std::string run = run::HeaderLine("typist") + "\nkey o\nframes 500000\nkey k\n";
  ScriptedTab tab({{Start("typist", RunFile("long.pcrun", run), Kind::kReplay), Of(Kind::kSkip)},
                   {Down("Enter"), Up("Enter")},
                   {Of(Kind::kClose)}});
  const Nanos opened = tab.now;
  Run(tab);
  ASSERT_EQ(tab.ended.size(), 1u);
  EXPECT_EQ(tab.ended[0].exitCode, 2);
  // Two hours of display time in far less of the page's.
  EXPECT_LT(tab.now - opened, 60'000'000'000);
  ASSERT_EQ(tab.runs.size(), 1u);
  EXPECT_NE(tab.runs[0].find("frames 500000\nkey k\n"), std::string::npos) << tab.runs[0];
}

TEST_F(RunInTabReplay, ADamagedRunIsRefusedWithOneLineAndNothingRuns) {
  const std::string head = run::HeaderLine("typist") + "\n";
  struct Case {
    std::string text;
    std::string refusal;
    std::string note = "";
  };
  const Case cases[] = {
      {run::HeaderLine("drunk") + "\nkey a\n",
       "This run cannot be replayed: this is a run of 'drunk', not of typist."},
      {head + "frames 2\npress Hyper\n",
       "This run cannot be replayed: script line 3: press: unknown key 'Hyper'."},
      {head + "frames 9000000\nframes 1000001\n",
       "This run cannot be replayed: the run lasts 10000001 frames, more than a run's 10000000 (40 "
       "hours)."},
      {head + "key a\nshot a.png\n",
       "This run cannot be replayed: the page replays keys and frames only, and line 3 is neither "
       "keys nor frames."},
      {"frames 3\nkey a\n", "This run cannot be replayed: it is no run of typist."},
      {"# typist run, saved by quaffmeter 0.0.0\nkey a\n", "",
       std::string("This run was saved by version 0.0.0; replaying it with ") +
           run::BuildVersion() + "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScriptedTab tab({{Start("typist", RunFile("bad.pcrun", c.text), Kind::kReplay)},
                     {Down("Enter"), Up("Enter")},
                     {Of(Kind::kClose)}});
    Run(tab);
    if (c.refusal.empty()) {
      EXPECT_EQ(tab.refused, std::vector<std::string>{});
      ASSERT_FALSE(tab.replays.empty());
      EXPECT_EQ(tab.replays[0].second, c.note);
      EXPECT_EQ(tab.ended.size(), 1u);
    } else {
      EXPECT_EQ(tab.refused, std::vector<std::string>{c.refusal});
      EXPECT_EQ(tab.replays.size(), 0u);
      EXPECT_EQ(tab.ended.size(), 0u);
    }
  }
  ScriptedTab gone({{Start("typist", (root_ / "none.pcrun").string(), Kind::kReplay)}});
  Run(gone);
  ASSERT_EQ(gone.refused.size(), 1u);
  EXPECT_TRUE(gone.refused[0].starts_with("The run cannot be read: ")) << gone.refused[0];
}

}  // namespace
}  // namespace pc::web
