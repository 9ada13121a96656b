// A frame-paced graphics program on the machine, written the way such a
// program is written for a PC: a keyboard filter in front of the BIOS
// handler, a frame loop that waits for the retrace bit, copies a band and
// programs the DAC by port, the split screen by 16-bit OUTs to the CRTC,
// fades through the slow DAC block services, and a string printed by DOS
// after the switch back to text.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "pc/bios/bios.h"
#include "pc/clock.h"
#include "pc/host/script/script.h"
#include "pc/host/script/script_host.h"
#include "pc/host/virtual_host.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/vga/scanout.h"

namespace pc {
namespace {

constexpr int kPollLimit = 10000;  // far more reads than any retrace wait needs

Regs Call(Machine& m, uint8_t vector, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0,
          uint16_t dx = 0, uint16_t es = 0, uint16_t ds = 0) {
  Regs r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  r.es = es;
  r.ds = ds;
  m.Int(vector, r);
  return r;
}

// Input status bit 3 clear, then set; counts the reads, and gives up
// (failing the test) rather than spin for ever on a broken clock.
int WaitForRetrace(Machine& m) {
  int reads = 0;
  auto retrace = [&] {
    ++reads;
    return (m.In8(ports::kInputStatus1) & 0x08) != 0;
  };
  while (reads < kPollLimit && retrace()) {
  }
  while (reads < kPollLimit && !retrace()) {
  }
  EXPECT_LT(reads, kPollLimit) << "the retrace bit never changed";
  return reads;
}

bool KeyWaiting(Machine& m) { return !Call(m, kVectorKeyboard, 0x0100).zero; }

// A filter on vector 9 that passes only Esc, keypad minus and keypad plus to
// the handler it replaced; every other byte is acknowledged and dropped.
class KeyboardFilter {
 public:
  void Install(Machine& m) {
    FarPtr self = m.RegisterRoutine([this](Machine& mm, Regs& r) { OnIrq(mm, r); });
    m.Cli();
    saved_ = m.memory().ReadFar({0, 0x24});
    m.memory().WriteFar({0, 0x24}, self);
    m.Sti();
  }
  void Remove(Machine& m) {
    m.Cli();
    m.memory().WriteFar({0, 0x24}, saved_);
    m.Sti();
  }
  int dropped = 0;
  std::vector<uint8_t> portBWrites;

 private:
  void OnIrq(Machine& m, Regs& r) {
    uint8_t code = m.In8(ports::kKeyboardData);
    if (code == 0x01 || code == 0x4A || code == 0x4E) return m.CallFar(saved_, r);
    uint8_t b = m.In8(ports::kKeyboardPortB);
    m.Out8(ports::kKeyboardPortB, uint8_t(b | 0x80));
    m.Out8(ports::kKeyboardPortB, b);
    portBWrites.push_back(uint8_t(b | 0x80));
    portBWrites.push_back(b);
    m.Out8(ports::kPicCommand, 0x20);
    ++dropped;
  }
  FarPtr saved_{};
};

// The frame loop: wait for the retrace, copy a band to the frame buffer,
// rewrite a range of DAC registers by port, ask whether a key is waiting.
struct FrameLoop {
  std::vector<int64_t> framesSeen;  // the frame each retrace wait ended in
  std::vector<int> retraceReads;    // per loop
  std::vector<bool> atRetraceStart;
  uint16_t key = 0;
  std::vector<uint16_t> keysAfter;
  KeyboardFilter filter;
  int outEffectFrames = 0;

  void operator()(Machine& m, uint16_t ds) {
    Call(m, kVectorVideo, 0x0013);
    filter.Install(m);
    Memory& mem = m.memory();
    mem.Fill({ds, 0}, 0x21, 320 * 25);
    do {
      retraceReads.push_back(WaitForRetrace(m));
      int64_t frame = m.Frame();
      framesSeen.push_back(frame);
      atRetraceStart.push_back(m.Now() == FrameStart(frame));
      mem.Copy({kGraphicsSegment, 320 * 150}, {ds, 0}, 320 * 25);
      m.Out8(ports::kDacWriteIndex, 0x20);
      for (int i = 0; i < 3 * 16; ++i) m.Out8(ports::kDacData, uint8_t(i));
    } while (!KeyWaiting(m));
    key = Call(m, kVectorKeyboard, 0x0000).ax;
    filter.Remove(m);
    for (int i = 0; i < outEffectFrames; ++i) WaitForRetrace(m);
    // Read straight from the buffer: a poll that found it empty would, on
    // the script host with its script used up, end the run as waiting.
    auto buffered = [&] {
      return mem.Read16({kBiosDataSegment, bios::kKeyboardHead}) !=
             mem.Read16({kBiosDataSegment, bios::kKeyboardTail});
    };
    while (buffered()) keysAfter.push_back(Call(m, kVectorKeyboard, 0x0000).ax);
    Call(m, kVectorVideo, 0x0003);
    Call(m, kVectorDos, 0x4C00);
  }
};

struct ScriptRun {
  std::unique_ptr<ScriptHost> host;
  std::unique_ptr<Machine> m;
  RunResult result;

  void Go(std::string_view script, const Machine::Program& program) {
    script::Script s = script::Parse(script);
    ASSERT_TRUE(s.errors.empty()) << s.errors.front();
    host = std::make_unique<ScriptHost>(std::move(s.commands));
    m = std::make_unique<Machine>(*host);
    result = m->Run(0x10000, program);
  }
};

TEST(FramePacingTest, EachLoopOfRetraceWaitBandCopyDacWritesAndKeyPollTakesOneFrame) {
  FrameLoop loop;
  ScriptRun run;
  run.Go("frames 40\nkey Esc\n", [&](Machine& m, uint16_t ds) { loop(m, ds); });
  EXPECT_FALSE(run.result.waiting);
  EXPECT_EQ(run.result.exitCode, 0);
  EXPECT_EQ(loop.key, 0x011B);
  ASSERT_GE(loop.framesSeen.size(), 39u);
  for (size_t i = 0; i < loop.framesSeen.size(); ++i) {
    SCOPED_TRACE("loop " + std::to_string(i));
    EXPECT_EQ(loop.framesSeen[i], int64_t(i) + 1);  // no frame skipped, none repeated
    EXPECT_TRUE(loop.atRetraceStart[i]);
    // In the retrace, out of it, into the next: nothing spins.
    EXPECT_LE(loop.retraceReads[i], 3);
  }
  // The Esc came with frame 40; the loop ends in the frame that saw it.
  EXPECT_EQ(loop.framesSeen.back(), 40);
  EXPECT_EQ(FrameAt(run.host->Now()), 40);
}

TEST(FramePacingTest, AKeyTypedBeforeTheProgramStartedEndsTheLoopAfterOneFrame) {
  // Typed ahead, the key reaches the BIOS before the filter is installed,
  // so even a key the filter would drop ends the loop.
  for (std::string_view typed : {"key a", "key Esc", "type 7"}) {
    SCOPED_TRACE(std::string(typed));
    FrameLoop loop;
    ScriptRun run;
    run.Go(std::string(typed) + "\nframes 50\n", [&](Machine& m, uint16_t ds) { loop(m, ds); });
    EXPECT_FALSE(run.result.waiting);
    EXPECT_EQ(loop.framesSeen.size(), 1u);
    EXPECT_EQ(loop.filter.dropped, 0);  // press and release both went to the BIOS
  }
}

TEST(KeyboardFilterTest, OnlyThePassedPressesReachTheBiosAndOthersAreAcknowledged) {
  struct Case {
    const char* key;
    uint16_t code;
  };
  for (Case c : {Case{"Esc", 0x011B}, Case{"KP-", 0x4A2D}, Case{"KP+", 0x4E2B}}) {
    SCOPED_TRACE(c.key);
    FrameLoop loop;
    loop.outEffectFrames = 4;
    ScriptRun run;
    // Letters, Shift, a grey key with its E0 prefix and Ctrl+Break first;
    // then the key that ends the loop; then a key after the filter is gone.
    run.Go(std::string("frames 3\ntype xY\nkey Up\nkey Ctrl+Break\nframes 3\nkey ") + c.key +
               "\nframes 2\ntype q\n",
           [&](Machine& m, uint16_t ds) { loop(m, ds); });
    EXPECT_FALSE(run.result.waiting);
    EXPECT_EQ(loop.key, c.code);
    // Only the key typed during the out-effect reached the buffer.
    EXPECT_EQ(loop.keysAfter, std::vector<uint16_t>{0x1071});
    EXPECT_EQ(run.m->memory().Read8({kBiosDataSegment, bios::kBreakFlag}) & 0x80, 0);
    EXPECT_GT(loop.filter.dropped, 8);
    // Each drop pulses bit 7 of port 61h and leaves the port as it was.
    ASSERT_FALSE(loop.filter.portBWrites.empty());
    EXPECT_EQ(run.m->keyboard().PortB(), loop.filter.portBWrites.back());
    EXPECT_TRUE(loop.filter.portBWrites.front() & 0x80);
  }
}

// The split screen of mode 13h set by port, as a slide does.
struct SplitScreenTest : ::testing::Test {
  VirtualHost host;
  Machine m{host};

  static void SetStartAddress(Machine& mm) {
    mm.Cli();
    mm.Out16(ports::kCrtcIndex, 0x7F0C);
    mm.Out16(ports::kCrtcIndex, 0xFF0D);
    mm.Sti();
  }
  static void SetLineCompare(Machine& mm, uint16_t v) {
    mm.Out8(ports::kCrtcIndex, 0x18);
    mm.Out8(ports::kCrtcData, uint8_t(v));
    mm.Out8(ports::kCrtcIndex, 0x07);
    uint8_t overflow = mm.In8(ports::kCrtcData);
    mm.Out8(ports::kCrtcData, uint8_t((overflow & ~0x10) | ((v >> 4) & 0x10)));
    mm.Out8(ports::kCrtcIndex, 0x09);
    uint8_t maxScan = mm.In8(ports::kCrtcData);
    mm.Out8(ports::kCrtcData, uint8_t(maxScan & ~0x40));
  }
};

TEST_F(SplitScreenTest, StartAddress7FFFhShowsBlackAboveAndFrameBufferRowZeroFromTheSplitOn) {
  m.Run(16, [&](Machine& mm, uint16_t) {
    Call(mm, kVectorVideo, 0x0013);
    Vga& vga = mm.vga();
    EXPECT_EQ(vga.LineCompare(), 0x3FF);  // no split after the mode set
    // Every picture row in colour 1 + row % 200, so rows tell apart; colour
    // 0 is black, the other entries are not.
    for (int y = 0; y < 200; ++y)
      mm.memory().Fill({kGraphicsSegment, uint16_t(y * 320)}, uint8_t(1 + y % 200), 320);
    SetStartAddress(mm);
    EXPECT_EQ(vga.StartAddress(), 0x7FFF);
    Picture pic;
    for (uint16_t v : {400, 399, 256, 255, 200, 1, 0}) {
      SCOPED_TRACE(v);
      SetLineCompare(mm, v);
      EXPECT_EQ(vga.LineCompare(), v);
      EXPECT_EQ(vga.CrtcRegister(0x07) & ~0x10, 0x0F);  // the other bits kept
      EXPECT_EQ(vga.CrtcRegister(0x09), 0x01);          // still two lines per row
      ScanOut(vga, mm.Frame(), pic);
      ASSERT_EQ(pic.width, 640);
      ASSERT_EQ(pic.height, 400);
      for (int line = 0; line < 400; ++line) {
        uint32_t want = 0;
        if (line >= v) {
          uint8_t colour = uint8_t(1 + (line - v) / 2);
          const uint8_t* e = &vga.Dac()[colour * 3];
          want = uint32_t((e[0] * 255 + 31) / 63) << 16 | uint32_t((e[1] * 255 + 31) / 63) << 8 |
                 uint32_t((e[2] * 255 + 31) / 63);
        }
        ASSERT_EQ(pic.pixels[size_t(line) * 640], want) << "display line " << line;
        ASSERT_EQ(pic.pixels[size_t(line) * 640 + 639], want) << "display line " << line;
      }
    }
  });
}

TEST_F(SplitScreenTest, ASlideWritesOneLineCompareValuePerFrame) {
  struct Case {
    int speed;
    int writes;
  };
  for (Case c : {Case{1, 401}, Case{40, 11}, Case{400, 2}}) {
    SCOPED_TRACE(c.speed);
    VirtualHost h;
    Machine mm{h};
    std::vector<int64_t> frames;
    mm.Run(16, [&](Machine& p, uint16_t) {
      Call(p, kVectorVideo, 0x0013);
      WaitForRetrace(p);
      SetStartAddress(p);
      for (int split = 400;; split -= c.speed) {
        WaitForRetrace(p);
        frames.push_back(p.Frame());
        SetLineCompare(p, uint16_t(split));
        if (split == 0) break;
      }
      EXPECT_EQ(p.vga().LineCompare(), 0);
    });
    ASSERT_EQ(frames.size(), size_t(c.writes));
    for (size_t i = 1; i < frames.size(); ++i) ASSERT_EQ(frames[i], frames[i - 1] + 1);
  }
}

TEST(SlowPaletteTest, A64StepFadeThroughTheDacBlockServicesLasts65Frames) {
  VirtualHost host;
  Machine m{host};
  std::vector<int64_t> stepFrames;
  std::vector<int> maxComponent;
  m.Run(0x1000, [&](Machine& mm, uint16_t ds) {
    Call(mm, kVectorVideo, 0x0013);
    int64_t start = mm.Frame();
    Call(mm, kVectorVideo, 0x1017, 0, 256, 0, ds);  // read all 256 into ds:0000
    EXPECT_EQ(mm.Frame(), start + 1);
    std::array<uint8_t, 768> fade;
    mm.memory().Read({ds, 0}, fade.data(), fade.size());
    EXPECT_EQ(fade[15 * 3], 63);  // the BIOS palette's white came back
    for (int step = 0; step < 64; ++step) {
      for (uint8_t& b : fade)
        if (b) --b;
      mm.memory().Write({ds, 0}, fade.data(), fade.size());
      Call(mm, kVectorVideo, 0x1012, 0, 256, 0, ds);
      stepFrames.push_back(mm.Frame());
      int top = 0;
      for (uint8_t b : mm.vga().Dac()) top = std::max<int>(top, b);
      maxComponent.push_back(top);
    }
    EXPECT_EQ(mm.Frame(), start + 65);
  });
  ASSERT_EQ(stepFrames.size(), 64u);
  for (size_t i = 0; i < 64; ++i) {
    EXPECT_EQ(stepFrames[i], stepFrames[0] + int64_t(i));
    // Each step shows for a whole frame before the next one replaces it.
    EXPECT_EQ(maxComponent[i], std::max(0, 62 - int(i)));
  }
}

TEST(ExitMessageTest, StringOutputAfterTheSwitchToTextWritesOverTheCopiedScreenFromTheTop) {
  VirtualHost host;
  Machine m{host};
  m.Run(0x1000, [&](Machine& mm, uint16_t ds) {
    Call(mm, kVectorVideo, 0x0013);
    Call(mm, kVectorVideo, 0x0003);
    // An end screen of '#' in white on blue, copied into the text buffer.
    for (int i = 0; i < 160; i += 2) {
      mm.memory().Write8({ds, uint16_t(0x100 + i)}, '#');
      mm.memory().Write8({ds, uint16_t(0x101 + i)}, 0x1F);
    }
    mm.memory().Copy({kTextSegment, 0}, {ds, 0x100}, 160);
    const char message[] = "Bye.\r\nSee you$ignored";
    mm.memory().Write({ds, 0}, message, sizeof message);
    Call(mm, kVectorDos, 0x0900, 0, 0, 0, 0, ds);
    Call(mm, kVectorDos, 0x4C00);
  });
  const uint8_t* text = m.vga().TextMemory();
  std::string row0, row1;
  for (int c = 0; c < 8; ++c) {
    row0 += char(text[c * 2]);
    row1 += char(text[160 + c * 2]);
  }
  EXPECT_EQ(row0, "Bye.####");
  EXPECT_EQ(row1, "See you ");
  EXPECT_EQ(text[1], 0x1F);  // the teletype leaves the attribute there
  Regs r = Call(m, kVectorVideo, 0x0300);
  EXPECT_EQ(r.dx, 0x0107);  // row 1, column 7
}

}  // namespace
}  // namespace pc
