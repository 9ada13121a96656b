#include "pc/host/script/script_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <sstream>

#include "pc/bios/bios.h"
#include "pc/clock.h"
#include "pc/host/png.h"
#include "pc/host/recording/gif_reader.h"
#include "pc/machine.h"
#include "pc/ports.h"

namespace pc {
namespace {

// A machine on the script host whose keyboard interrupt collects the raw
// bytes, so the programs below need nothing from the BIOS but IRQ 1.
struct ScriptHostTest : ::testing::Test {
  void Load(std::string_view text) {
    script::Script s = script::Parse(text);
    ASSERT_TRUE(s.errors.empty()) << s.errors.front();
    ScriptHostOptions options;
    options.baseDirectory = "/base";
    options.standardOutput = &out;
    options.writeFile = [this](const std::string& path, std::string_view bytes,
                               std::string& error) {
      if (path.find("unwritable") != std::string::npos) {
        error = "Permission denied";
        return false;
      }
      files[path] = std::string(bytes);
      return true;
    };
    host = std::make_unique<ScriptHost>(std::move(s.commands), options);
    m = std::make_unique<Machine>(*host);
    m->SetVector(kVectorKeyboardIrq, m->RegisterRoutine([this](Machine& mm, Regs&) {
      received.push_back(mm.In8(ports::kKeyboardData));
      mm.Out8(ports::kPicCommand, 0x20);
    }));
  }

  RunResult Run(const Machine::Program& program) { return m->Run(64, program); }

  // The next key that goes down, waiting for it as a program does.
  uint8_t NextMake() {
    for (;;) {
      while (received.empty()) m->Wait(kForever, WaitReason::kKeyboard);
      uint8_t b = received.front();
      received.pop_front();
      if (b < 0x80) return b;
    }
  }

  // Writes on an 80x25 text screen, setting up the BIOS data area itself.
  void Show(int row, std::string_view s) {
    Memory& mem = m->memory();
    mem.Write16({kBiosDataSegment, bios::kColumns}, 80);
    mem.Write8({kBiosDataSegment, bios::kRows}, 24);
    for (size_t i = 0; i < s.size(); ++i) {
      mem.Write8({kTextSegment, uint16_t((row * 80 + i) * 2)}, uint8_t(s[i]));
    }
  }
  void ShowNumber(int64_t n) { Show(0, std::to_string(n) + "    "); }

  // The first line of a text capture.
  static std::string FirstLine(const std::string& capture) {
    return capture.substr(0, capture.find('\n'));
  }
  std::vector<std::string> StandardOutputFirstLines() {
    std::vector<std::string> lines;
    std::string all = out.str();
    // Each capture of the screen is 25 lines.
    std::istringstream in(all);
    std::string line;
    for (int i = 0; std::getline(in, line); ++i) {
      if (i % 25 == 0) lines.push_back(line);
    }
    return lines;
  }

  std::ostringstream out;
  std::map<std::string, std::string> files;
  std::deque<uint8_t> received;
  std::unique_ptr<ScriptHost> host;
  std::unique_ptr<Machine> m;
};

TEST_F(ScriptHostTest, LeadingInputIsTypedBeforeTheProgramStarts) {
  Load("type hi\npress LShift\nidle\ntype x\n");
  std::vector<uint8_t> atStart, makes;
  RunResult r = Run([&](Machine&, uint16_t) {
    atStart.assign(received.begin(), received.end());
    for (;;) makes.push_back(NextMake());
  });
  EXPECT_EQ(atStart, (std::vector<uint8_t>{0x23, 0xA3, 0x17, 0x97, 0x2A}));
  EXPECT_EQ(makes, (std::vector<uint8_t>{0x23, 0x17, 0x2A, 0x2D}));  // the x came later
  EXPECT_TRUE(r.waiting);
}

TEST_F(ScriptHostTest, FramesPassExactlyWhileTheProgramRuns) {
  // Captures right after `frames` show the very moment the target frame
  // begins: the program has drawn the frame before it.
  Load("frames 10\ntext -\nframes 5\ntext -\n");
  RunResult r = Run([&](Machine& mm, uint16_t) {
    for (;;) {
      ShowNumber(mm.Frame());
      mm.WaitForNextFrame();
      mm.Wait(mm.Now(), WaitReason::kKeyboard);  // a single poll, as a game loop makes
    }
  });
  EXPECT_EQ(StandardOutputFirstLines(), (std::vector<std::string>{"9", "14"}));
  EXPECT_TRUE(r.waiting);
  EXPECT_EQ(FrameAt(host->Now()), 15);
}

TEST_F(ScriptHostTest, FramesStopAtTheirTargetEvenInsideALongerWait) {
  Load("frames 10\ntext -\nidle\ntext -\n");
  RunResult r = Run([&](Machine& mm, uint16_t) {
    Show(0, "a");
    mm.WaitUntil(FrameStart(100));
    Show(0, "b");
    NextMake();
  });
  EXPECT_EQ(StandardOutputFirstLines(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(r.waiting);
  EXPECT_EQ(FrameAt(host->Now()), 100);
}

TEST_F(ScriptHostTest, FramesPassWhileTheProgramWaitsForAKey) {
  Load("frames 30\ntype a\n");
  int64_t frameOfKey = -1;
  RunResult r = Run([&](Machine& mm, uint16_t) {
    NextMake();
    frameOfKey = mm.Frame();
    mm.Exit(5);
  });
  EXPECT_EQ(frameOfKey, 30);
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_FALSE(r.waiting);
}

TEST_F(ScriptHostTest, FramesPassForAProgramThatOnlyPolls) {
  // Each poll is a single one: other calls come between them, so no wait
  // ever asks for time. The frames still pass.
  Load("frames 5\ntype a\n");
  RunResult r = Run([&](Machine& mm, uint16_t) {
    while (received.empty()) {
      mm.Wait(mm.Now(), WaitReason::kKeyboard);
      mm.In8(ports::kKeyboardPortB);
    }
    mm.Exit(uint8_t(mm.Frame()));
  });
  EXPECT_EQ(r.exitCode, 5);
}

TEST_F(ScriptHostTest, IdleLastsUntilEverythingTypedHasBeenRead) {
  Load("type ab\nidle\ntext -\ntype c\ntext -\n");
  RunResult r = Run([&](Machine& mm, uint16_t) {
    std::string shown;
    for (;;) {
      uint8_t code = NextMake();
      // Reading takes a frame per key, so typed keys really wait their turn.
      mm.WaitForNextFrame();
      shown += code == 0x1E ? 'a' : code == 0x30 ? 'b' : code == 0x2E ? 'c' : '?';
      Show(0, shown);
    }
  });
  EXPECT_EQ(StandardOutputFirstLines(), (std::vector<std::string>{"ab", "abc"}));
  EXPECT_TRUE(r.waiting);
  EXPECT_EQ(FrameAt(host->Now()), 3);
}

TEST_F(ScriptHostTest, AfterTheProgramEndsTimeStandsAndCapturesShowItsLastScreen) {
  Load("type x\nframes 3\nidle\ntext -\ntype more\nframes 1000\nidle\ntext end.txt\n");
  RunResult r = Run([&](Machine& mm, uint16_t) {
    NextMake();
    mm.WaitUntil(FrameStart(2));
    Show(0, "bye");
    mm.Exit(42);
  });
  EXPECT_EQ(r.exitCode, 42);
  EXPECT_FALSE(r.waiting);
  EXPECT_EQ(FrameAt(host->Now()), 2);
  EXPECT_EQ(FirstLine(out.str()), "bye");
  EXPECT_EQ(FirstLine(files["/base/end.txt"]), "bye");
  // Keys typed after the end wait at the keyboard controller.
  EXPECT_EQ(m->keyboard().PendingCount(), 8u);
}

TEST_F(ScriptHostTest, ProgramThatNeverReadsTheKeyboardRunsToItsEnd) {
  Load("");
  RunResult r = Run([&](Machine& mm, uint16_t) {
    for (int i = 0; i < 50; ++i) mm.WaitForNextFrame();
    mm.Exit(7);
  });
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_EQ(FrameAt(host->Now()), 50);
}

TEST_F(ScriptHostTest, InputThatCannotReachTheProgramDoesNotHangIt) {
  // With interrupts off the typed key stays at the controller; the program
  // waits on for ever, so the script has run out on a waiting program.
  Load("idle\ntype a\nidle\ntext -\n");
  RunResult r = Run([&](Machine& mm, uint16_t) {
    Show(0, "");
    mm.Cli();
    NextMake();
  });
  EXPECT_TRUE(r.waiting);
  EXPECT_EQ(m->keyboard().PendingCount(), 2u);
  EXPECT_EQ(out.str().size(), 25u);  // the capture ran: 25 empty lines
}

TEST_F(ScriptHostTest, CapturesGoToTheirFilesUnderTheBaseFolder) {
  Load(
      "idle\ntext t.txt\nattrs a.txt\nvram /abs/v.bin\ndac d.bin\nshot s.png\ncursor c.txt\n"
      "text unwritable.txt\n");
  Run([&](Machine& mm, uint16_t) {
    Show(2, "hi");
    mm.memory().Write8({kGraphicsSegment, 5}, 0x77);
    NextMake();
  });
  EXPECT_EQ(files["/base/t.txt"], "\n\nhi\n" + std::string(22, '\n'));
  EXPECT_EQ(std::count(files["/base/a.txt"].begin(), files["/base/a.txt"].end(), '\n'), 25);
  ASSERT_EQ(files["/abs/v.bin"].size(), 64000u);
  EXPECT_EQ(uint8_t(files["/abs/v.bin"][5]), m->memory().Read8({kGraphicsSegment, 5}));
  EXPECT_EQ(files["/base/d.bin"].size(), 768u);
  EXPECT_EQ(files.count("/base/c.txt"), 1u);

  const std::string& png = files["/base/s.png"];
  Picture shot;
  std::string error;
  ASSERT_TRUE(DecodePng(std::vector<uint8_t>(png.begin(), png.end()), shot, error)) << error;
  Picture expected;
  ScanOut(m->vga(), FrameAt(host->Now()), expected);
  EXPECT_EQ(shot.width, expected.width);
  EXPECT_EQ(shot.height, expected.height);

  ASSERT_EQ(host->Errors().size(), 1u);
  EXPECT_EQ(host->Errors()[0], "script line 8: cannot write unwritable.txt: Permission denied");
}

// Rows 0 to f in colour 40 during frame f: a recorded picture shows which
// frame it was taken in.
void CountFramesInRows(Machine& m, int frames) {
  Regs r;
  r.ax = 0x0013;
  m.Int(kVectorVideo, r);
  for (int f = 0; f < frames; ++f) {
    m.memory().Fill({kGraphicsSegment, uint16_t(f * 320)}, 40, 320);
    m.WaitForNextFrame();
  }
}

int RowsShown(const Picture& p) {
  int rows = 0;
  while (rows < p.height && p.pixels[size_t(rows) * p.width] != 0) ++rows;
  return rows;
}

GifAnimation GifFile(const std::string& bytes) {
  GifAnimation gif;
  std::string error;
  EXPECT_TRUE(DecodeAnimatedGif(std::vector<uint8_t>(bytes.begin(), bytes.end()), gif, error))
      << error;
  return gif;
}

TEST_F(ScriptHostTest, RecordTakesEachFrameAtTheEndOfItsDisplayWhileTheScriptGoesOn) {
  Load("record r.gif 20\nframes 5\nshot s.png\nframes 30\nrecord unwritable.gif 1\n");
  RunResult r = Run([&](Machine& mm, uint16_t) { CountFramesInRows(mm, 40); });
  EXPECT_FALSE(r.waiting);
  EXPECT_EQ(files.count("/base/s.png"), 1u);
  GifAnimation gif = GifFile(files["/base/r.gif"]);
  EXPECT_EQ(gif.width, 320);
  ASSERT_EQ(gif.frames.size(), 14u);  // 29 hundredths: 14 steps
  int total = 0;
  for (size_t j = 0; j < gif.frames.size(); ++j) {
    total += gif.frames[j].delayCs;
    EXPECT_EQ(RowsShown(gif.frames[j].picture), Recording::StepFrame(int64_t(j)) + 1) << j;
  }
  EXPECT_EQ(total, 29);
  ASSERT_EQ(host->Errors().size(), 1u);
  EXPECT_EQ(host->Errors()[0], "script line 5: cannot write unwritable.gif: Permission denied");
}

TEST_F(ScriptHostTest, RecordingStopsWhenTheProgramEnds) {
  Load("frames 3\nrecord r.gif 100\nframes 200\nrecord after.gif 5\n");
  Run([&](Machine& mm, uint16_t) { CountFramesInRows(mm, 10); });
  // From frame 3 to the end in frame 10: steps 0 to 5 show frames 3 to 10.
  GifAnimation gif = GifFile(files["/base/r.gif"]);
  ASSERT_EQ(gif.frames.size(), 6u);
  EXPECT_EQ(RowsShown(gif.frames.front().picture), 4);
  EXPECT_EQ(RowsShown(gif.frames.back().picture), 10);
  // After the end: the screen as the program left it, for one step.
  GifAnimation after = GifFile(files["/base/after.gif"]);
  ASSERT_EQ(after.frames.size(), 1u);
  EXPECT_EQ(after.frames[0].delayCs, 2);
  EXPECT_EQ(RowsShown(after.frames[0].picture), 10);
}

}  // namespace
}  // namespace pc
