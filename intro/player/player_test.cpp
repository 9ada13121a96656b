// The player on a virtual-time machine: whole runs of small images, and the
// frame loop's steps one at a time, checked through the machine's memory,
// DAC and CRTC as the display would show them.
#include "intro/player/player.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "intro/data/test_image.h"
#include "pc/bios/bios.h"
#include "pc/clock.h"
#include "pc/host/virtual_host.h"
#include "pc/machine.h"

namespace intro {
namespace {

namespace f = layout::field;
namespace w = layout::work;
namespace cmd = layout::command;
using pc::FarPtr;
using pc::Machine;
using TestImage = data::testing::Image;

constexpr int64_t kFrameLimit = 2000;  // no test intro runs this long

void SetFont(TestImage& t, int x, int y, uint8_t colour) { t.f.FontSheet()[y * 320 + x] = colour; }
void SetPixel(TestImage& t, int x, int y, uint8_t colour) { t.f.Pixels()[y * 320 + x] = colour; }
void SetColour(TestImage& t, int k, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* e = t.f.Palette() + 3 * k;
  e[0] = r;
  e[1] = g;
  e[2] = b;
}
uint8_t Colour(const TestImage& t, int k, int component) {
  return t.bytes[layout::kFilePictureBlock + 3 * k + component];
}

// Virtual time, keys typed at given frames, and a log of what the display
// registers did, frame by frame.
class IntroHost : public pc::VirtualHost {
 public:
  struct Keys {
    int64_t frame;
    std::vector<uint8_t> bytes;
  };
  struct LineCompareWrite {
    int64_t frame;
    uint16_t value;
  };
  std::vector<Keys> keys;
  std::vector<LineCompareWrite> lineCompares;
  struct DacState {
    int64_t frame;
    std::array<uint8_t, 768> bytes;  // the 768 bytes
  };
  std::vector<DacState> dacs;  // each change of the DAC

  IntroHost() {
    onWait = [this](Machine& m, pc::WaitReason why) {
      if (pc::FrameAt(now_) > kFrameLimit) m.Abandon(true);
      bool queued = false;
      while (next_ < keys.size() && keys[next_].frame <= pc::FrameAt(now_)) {
        for (uint8_t b : keys[next_].bytes) m.keyboard().Enqueue(b);
        ++next_;
        queued = true;
      }
      return queued && why == pc::WaitReason::kKeyboard;
    };
  }
  void Poll(Machine& m) override {
    // The line compare each frame of the graphics mode ends with, once a
    // write's three registers are all in.
    int64_t frame = pc::FrameAt(now_);
    if (m.memory().Read8({pc::kBiosDataSegment, pc::bios::kVideoMode}) == 0x13) {
      uint16_t lc = m.vga().LineCompare();
      if (!lineCompares.empty() && lineCompares.back().frame == frame) {
        lineCompares.back().value = lc;
      } else {
        lineCompares.push_back({frame, lc});
      }
    }
    if (dacs.empty() || dacs.back().bytes != m.vga().Dac()) dacs.push_back({frame, m.vga().Dac()});
  }

 private:
  size_t next_ = 0;
};

const std::vector<uint8_t> kEsc = {0x01, 0x81};

// The values the line compare took, each with the frame it was written in,
// leaving out the mode switch's "no split" (3FFh) before them.
std::vector<IntroHost::LineCompareWrite> LineCompareWrites(const IntroHost& host) {
  std::vector<IntroHost::LineCompareWrite> writes;
  for (const auto& w : host.lineCompares) {
    if (writes.empty() && w.value == 0x3FF) continue;
    if (writes.empty() || writes.back().value != w.value) writes.push_back(w);
  }
  return writes;
}

struct IntroRun {
  IntroHost host;
  Machine m{host};
  pc::RunResult result;
  uint16_t imageSegment = 0;
  int64_t endFrame = 0;

  // The whole intro; `before` runs on the machine first, as if typed or
  // set up by whatever ran before the intro.
  void Play(const TestImage& t, std::function<void(Machine&)> before = nullptr) {
    result = m.Run(layout::kLoadImageBytes, [&](Machine& mm, uint16_t seg) {
      imageSegment = seg;
      if (before) before(mm);
      LoadImage(mm, seg, t.bytes);
      Player(mm, seg).MainSequence();
    });
    endFrame = pc::FrameAt(host.now_);
  }
  // Steps of the player under the test's control, in mode 13h.
  void Steps(const TestImage& t, std::function<void(Machine&, Player&)> body) {
    result = m.Run(layout::kLoadImageBytes, [&](Machine& mm, uint16_t seg) {
      imageSegment = seg;
      LoadImage(mm, seg, t.bytes);
      pc::Regs r;
      r.ax = 0x0013;
      mm.Int(0x10, r);
      Player p(mm, seg);
      mm.memory().Copy({uint16_t(seg + layout::kDataBlockParagraph), w::work_palette},
                       {uint16_t(seg + layout::kPictureBlockParagraph), 0}, layout::kPaletteBytes);
      body(mm, p);
    });
  }
  uint16_t Data() const { return uint16_t(imageSegment + layout::kDataBlockParagraph); }
  uint16_t Word(uint16_t at) { return m.memory().Read16({Data(), at}); }
  uint8_t Vram(int x, int y) { return m.memory().Read8({pc::kGraphicsSegment, uint16_t(y * 320 + x)}); }
  std::vector<uint16_t> BiosBuffer() {
    std::vector<uint16_t> keys;
    pc::Memory& mem = m.memory();
    uint16_t head = mem.Read16({pc::kBiosDataSegment, pc::bios::kKeyboardHead});
    uint16_t tail = mem.Read16({pc::kBiosDataSegment, pc::bios::kKeyboardTail});
    while (head != tail) {
      keys.push_back(mem.Read16({pc::kBiosDataSegment, head}));
      head = uint16_t(head + 2 == 0x3E ? 0x1E : head + 2);
    }
    return keys;
  }
};

TEST(IntroImageTest, EveryBlockAndFieldLiesAtItsOffsetInTheLoadImage) {
  // Distinct values everywhere, so a block in the wrong place shows.
  TestImage t;
  for (size_t i = 0; i < t.bytes.size(); ++i) t.bytes[i] = uint8_t(i * 7 + i / 251);
  for (int i = 0; i < 8; ++i) t.bytes[layout::kFileGap + i] = 0;
  IntroRun run;
  std::vector<uint8_t> seen(layout::kLoadImageBytes);
  run.m.Run(layout::kLoadImageBytes, [&](Machine& mm, uint16_t seg) {
    LoadImage(mm, seg, t.bytes);
    mm.memory().Read({seg, 0}, seen.data(), 0x10000);
    mm.memory().Read({uint16_t(seg + 0x1000), 0}, seen.data() + 0x10000, 0x10000);
    mm.memory().Read({uint16_t(seg + 0x2000), 0}, seen.data() + 0x20000,
                     layout::kLoadImageBytes - 0x20000);
  });
  for (uint32_t i = 0; i < layout::kLoadImageBytes; ++i) {
    uint8_t want = 0;  // code, stack and work areas
    bool inWorkRoom = i >= layout::kDataBlockAt + layout::kFontTailBytes &&
                      i < layout::kDataBlockAt + layout::kWorkRoomEnd;
    if (i >= layout::kFontSheetAt && i < layout::kStackAt && !inWorkRoom) {
      want = t.bytes[i - layout::kFontSheetAt];
    }
    ASSERT_EQ(seen[i], want) << "load image offset " << std::hex << i;
  }
}

TEST(IntroKeyboardTest, OnlyEscKeypadMinusAndKeypadPlusEndTheIntro) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Case> others = {
      {"a", {0x1E, 0x9E}},
      {"Enter", {0x1C, 0x9C}},
      {"Shift+a", {0x2A, 0x1E, 0x9E, 0xAA}},
      {"F1", {0x3B, 0xBB}},
      {"grey Up", {0xE0, 0x48, 0xE0, 0xC8}},
      {"keypad Enter", {0xE0, 0x1C, 0xE0, 0x9C}},
      {"grey /", {0xE0, 0x35, 0xE0, 0xB5}},
      {"keypad 5", {0x4C, 0xCC}},
      {"Ctrl+Break", {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D}},
      {"Ctrl+C", {0x1D, 0x2E, 0xAE, 0x9D}},
      {"Ctrl+Alt+Del", {0x1D, 0x38, 0x53, 0xD3, 0xB8, 0x9D}},
      {"Pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
      {"Esc release alone", {0x81}},
  };
  for (const Case& c : others) {
    SCOPED_TRACE(c.name);
    IntroRun run;
    run.host.keys = {{5, c.bytes}, {20, kEsc}};
    run.Play(TestImage());
    EXPECT_FALSE(run.result.waiting);
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.endFrame, 20);  // the Esc ended it, nothing before
    EXPECT_TRUE(run.BiosBuffer().empty());
    EXPECT_EQ(run.m.memory().Read8({pc::kBiosDataSegment, pc::bios::kBreakFlag}) & 0x80, 0);
    EXPECT_EQ(run.m.keyboard().PortB() & 0x80, 0);  // each acknowledge pulse ended
  }
  for (std::vector<uint8_t> ending : {kEsc, {0x4A, 0xCA}, {0x4E, 0xCE}}) {
    SCOPED_TRACE(int(ending[0]));
    IntroRun run;
    run.host.keys = {{7, ending}};
    run.Play(TestImage());
    EXPECT_EQ(run.endFrame, 7);
    EXPECT_TRUE(run.BiosBuffer().empty());  // the intro took its key
  }
}

TEST(IntroKeyboardTest, AKeyWaitingBeforeTheFilterEndsTheIntroAfterTheInEffectAndOneFrame) {
  struct Case {
    uint8_t inEffect;
    int64_t inEffectFrames;
  };
  // The fade in takes a black set and 64 steps.
  // The instant show sets the palette by the BIOS, which takes a frame.
  for (Case c : {Case{1, 1}, Case{2, 65}, Case{9, 0}}) {
    SCOPED_TRACE(int(c.inEffect));
    TestImage t;
    t.f.At(f::in_effect) = c.inEffect;
    IntroRun run;
    run.Play(t, [](Machine& mm) {
      for (uint8_t b : {0x1E, 0x9E}) mm.keyboard().Enqueue(b);  // "a", typed at the prompt
    });
    EXPECT_FALSE(run.result.waiting);
    EXPECT_EQ(run.endFrame, c.inEffectFrames + 1);
  }
}

TEST(IntroKeyboardTest, EscDuringASlideInLetsItFinishThenEndsAfterOneFrame) {
  TestImage t;
  t.f.At(f::in_effect) = 4;
  t.f.SetWord(f::slide_in_speed, 8);
  IntroRun run;
  run.host.keys = {{10, kEsc}};
  run.Play(t);
  std::vector<IntroHost::LineCompareWrite> writes = LineCompareWrites(run.host);
  ASSERT_EQ(writes.size(), 51u);
  EXPECT_EQ(writes.back().value, 0);
  EXPECT_EQ(run.endFrame, writes.back().frame + 1);
}

TEST(IntroKeyboardTest, KeysPressedDuringTheOutEffectReachTheBiosBuffer) {
  TestImage t;
  t.f.At(f::out_effect) = 3;  // the tile wipe: 160 frames
  IntroRun run;
  run.host.keys = {{10, kEsc}, {50, {0x10, 0x90}}, {60, {0x1C, 0x9C}}};
  run.Play(t);
  EXPECT_EQ(run.endFrame, 10 + 160);
  EXPECT_EQ(run.BiosBuffer(), (std::vector<uint16_t>{0x1071, 0x1C0D}));  // q, Enter
}

TEST(IntroKeyboardTest, TheFilterIsInstalledOverTheBiosHandlerAndRemovedAgain) {
  IntroRun run;
  FarPtr bios{}, installed{}, removed{}, saved{};
  run.Steps(TestImage(), [&](Machine& mm, Player& p) {
    bios = mm.Vector(9);
    p.InstallKeyboardFilter();
    installed = mm.Vector(9);
    saved = mm.memory().ReadFar({run.Data(), w::saved_keyboard_vector});
    p.RemoveKeyboardFilter();
    removed = mm.Vector(9);
  });
  EXPECT_NE(installed, bios);
  EXPECT_EQ(saved, bios);
  EXPECT_EQ(removed, bios);
}

TEST(IntroEndTest, EndScreenAndExitMessageAfterTheSwitchToText) {
  TestImage t;
  for (int i = 0; i < 2000; ++i) {
    t.f.At(uint16_t(f::end_screen + 2 * i)) = uint8_t('a' + i % 26);
    t.f.At(uint16_t(f::end_screen + 2 * i + 1)) = uint8_t(0x10 + i % 7);
  }
  struct Case {
    uint16_t length;
    const char* message;
    int cursorRow;
    int cursorColumn;
  };
  for (Case c : {Case{4000, "\n\r\n\r\n\r$ignored\n\n", 3, 0}, Case{0, "Hi$", 0, 2},
                 Case{161, "$", 0, 0}}) {
    SCOPED_TRACE(c.length);
    TestImage image = t;
    image.f.SetWord(f::end_screen_length, c.length);
    for (size_t i = 0; c.message[i]; ++i) image.f.At(uint16_t(f::exit_message + i)) = uint8_t(c.message[i]);
    IntroRun run;
    run.host.keys = {{3, kEsc}};
    run.Play(image);
    EXPECT_EQ(run.result.exitCode, 0);
    const uint8_t* text = run.m.vga().TextMemory();
    std::string printed = c.length == 0 ? "Hi" : "";
    // Past the copied bytes the screen is as the mode switch cleared it; an
    // odd length copies a character without its attribute.
    for (int i = 0; i < 2000; ++i) {
      uint8_t ch = i < int(printed.size()) ? uint8_t(printed[i])
                   : 2 * i < c.length      ? uint8_t('a' + i % 26)
                                           : uint8_t(' ');
      uint8_t attr = 2 * i + 1 < c.length ? uint8_t(0x10 + i % 7) : uint8_t(0x07);
      ASSERT_EQ(text[2 * i], ch) << "cell " << i;
      ASSERT_EQ(text[2 * i + 1], attr) << "cell " << i;
    }
    pc::Regs r;
    r.ax = 0x0300;
    run.m.Int(0x10, r);
    EXPECT_EQ(r.Dh(), c.cursorRow);
    EXPECT_EQ(r.Dl(), c.cursorColumn);
  }
}

// A font sheet whose glyph columns tell apart: glyph A's column x has
// colour 10 + x, glyph B's 40 + x, both rows alike.
TestImage ScrollImage(uint16_t width, std::initializer_list<uint8_t> text, uint16_t speed) {
  TestImage t;
  t.f.SetWord(f::glyph_width, width);
  t.f.SetWord(f::scroll_speed, speed);
  t.f.SetEntry(f::glyph_offsets, 'A', 0);
  t.f.SetEntry(f::glyph_offsets, 'B', 100);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < width; ++x) {
      SetFont(t, x, y, uint8_t(10 + x));
      SetFont(t, 100 + x, y, uint8_t(40 + x));
    }
  }
  t.Text(text);
  return t;
}

// The band's visible columns after each of `frames` frame loop passes.
std::vector<std::vector<uint8_t>> BandFrames(const TestImage& t, int frames, int row = 0) {
  IntroRun run;
  std::vector<std::vector<uint8_t>> seen;
  run.Steps(t, [&](Machine& mm, Player& p) {
    mm.memory().Write16({run.Data(), w::text_index}, 0xFFFF);
    mm.memory().Write8({run.Data(), w::column_count},
                       uint8_t(mm.memory().Read16({run.Data(), f::glyph_width})));
    for (int i = 0; i < frames; ++i) {
      p.ScrollerStep();
      p.CycleStep();
      p.PresentFrame();
      std::vector<uint8_t> band(320);
      for (int x = 0; x < 320; ++x) band[x] = run.Vram(x, row);
      seen.push_back(band);
    }
  });
  return seen;
}

// Colours from column 320 - n on, as the right end of a band.
std::vector<uint8_t> RightEnd(const std::vector<uint8_t>& band, int n) {
  return {band.end() - n, band.end()};
}

TEST(IntroScrollerTest, FirstFramesShowTheGlyphEnteringFromTheRightEdge) {
  auto frames = BandFrames(ScrollImage(4, {'A', 'B', cmd::kRestart}, 2), 6);
  // Frame 1: the first two columns of A at the right edge, the rest black.
  EXPECT_EQ(RightEnd(frames[0], 2), (std::vector<uint8_t>{10, 11}));
  for (int x = 0; x < 318; ++x) ASSERT_EQ(frames[0][x], 0) << x;
  EXPECT_EQ(RightEnd(frames[1], 4), (std::vector<uint8_t>{10, 11, 12, 13}));
  // W - 1 = 3 columns in: B is loaded next, 4 columns after A (n = 2 steps of 2).
  EXPECT_EQ(RightEnd(frames[2], 6), (std::vector<uint8_t>{10, 11, 12, 13, 40, 41}));
  // Then the restart: A again, right after B, without a gap.
  EXPECT_EQ(RightEnd(frames[5], 12),
            (std::vector<uint8_t>{10, 11, 12, 13, 40, 41, 42, 43, 10, 11, 12, 13}));
}

TEST(IntroScrollerTest, ShippedGeometryPutsGlyphs24ColumnsApartAndHidesTheLastColumn) {
  TestImage t = ScrollImage(25, {'A', 'B', cmd::kRestart}, 3);
  t.f.SetWord(f::glyph_height, 24);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 25; ++x) {
      SetFont(t, x, y, uint8_t(10 + x));
      SetFont(t, 100 + x, y, uint8_t(40 + x));
    }
  }
  auto frames = BandFrames(t, 16, 23);
  const std::vector<uint8_t>& band = frames.back();  // 48 columns in
  std::vector<uint8_t> want;
  for (int x = 0; x < 24; ++x) want.push_back(uint8_t(10 + x));
  for (int x = 0; x < 24; ++x) want.push_back(uint8_t(40 + x));
  EXPECT_EQ(RightEnd(band, 48), want);
}

TEST(IntroScrollerTest, SpeedCommandsCountInTheFrameTheyAreReadAndSpeedZeroPauses) {
  // Faster before B: B's step already moves 3 columns. Two slower bytes then
  // stop the band on the next glyph; every further glyph is a one-frame pause.
  IntroRun run;
  std::vector<uint16_t> speeds;
  std::vector<int16_t> indexes;
  TestImage t = ScrollImage(4, {'A', cmd::kFaster, 'B', cmd::kSlower, cmd::kSlower, cmd::kSlower,
                                'A', 'B', 'A', cmd::kFaster, 'B', cmd::kRestart},
                            2);
  run.Steps(t, [&](Machine& mm, Player& p) {
    mm.memory().Write16({run.Data(), w::text_index}, 0xFFFF);
    mm.memory().Write8({run.Data(), w::column_count}, 4);
    for (int i = 0; i < 8; ++i) {
      p.ScrollerStep();
      speeds.push_back(run.Word(f::scroll_speed));
      indexes.push_back(int16_t(run.Word(w::text_index)));
    }
  });
  // A (2), A (2), then faster+B: 3 (A was 4 in, W - 1 = 3 reached after 2).
  EXPECT_EQ(speeds, (std::vector<uint16_t>{2, 2, 3, 0, 0, 0, 1, 1}));
  // Each speed-0 step reads one glyph byte further; faster moves on again.
  EXPECT_EQ(indexes, (std::vector<int16_t>{0, 0, 2, 6, 7, 8, 10, 10}));
}

TEST(IntroScrollerTest, ATextOfOneGlyphRestartsForEverFromItsFirstByte) {
  IntroRun run;
  std::vector<int16_t> indexes;
  run.Steps(ScrollImage(1, {'A', cmd::kRestart, 'B'}, 1), [&](Machine& mm, Player& p) {
    mm.memory().Write16({run.Data(), w::text_index}, 0xFFFF);
    mm.memory().Write8({run.Data(), w::column_count}, 1);
    for (int i = 0; i < 4; ++i) {
      p.ScrollerStep();
      indexes.push_back(int16_t(run.Word(w::text_index)));
    }
  });
  // The B after the restart is never read.
  EXPECT_EQ(indexes, (std::vector<int16_t>{0, 0, 0, 0}));
}

// A picture palette with distinct colours: entry k is (k & 63, k >> 2, 63 - (k & 63)).
TestImage PaletteImage() {
  TestImage t;
  for (int k = 0; k < 256; ++k) SetColour(t, k, uint8_t(k & 63), uint8_t(k >> 2), uint8_t(63 - (k & 63)));
  return t;
}

std::array<uint8_t, 3> DacEntry(Machine& m, int k) {
  const uint8_t* e = &m.vga().Dac()[3 * k];
  return {e[0], e[1], e[2]};
}
std::array<uint8_t, 3> PictureEntry(const TestImage& t, int k) {
  return {Colour(t, k, 0), Colour(t, k, 1), Colour(t, k, 2)};
}

// Which picture colour each DAC register of [first, end) shows.
std::vector<int> Shown(Machine& m, const TestImage& t, int first, int end) {
  std::vector<int> shown;
  for (int k = first; k < end; ++k) {
    int which = -1;
    for (int j = 0; j < 256; ++j)
      if (DacEntry(m, k) == PictureEntry(t, j)) which = j;
    shown.push_back(which);
  }
  return shown;
}

TEST(IntroPaletteTest, RangesRotateByTheirDelaysInStackOrderAndAreWrittenEveryFrame) {
  TestImage t = PaletteImage();
  IntroRun run;
  std::vector<std::vector<int>> a, b, one;
  run.Steps(t, [&](Machine& mm, Player& p) {
    p.SetPicturePalette();
    p.PushCycleRange(10, 14, 0);  // every frame
    p.PushCycleRange(12, 16, 2);  // overlapping, every third frame
    p.PushCycleRange(20, 21, 0);  // one colour
    for (int frame = 0; frame < 4; ++frame) {
      p.CycleStep();
      p.ProgramRanges();
      a.push_back(Shown(mm, t, 10, 16));
      one.push_back(Shown(mm, t, 20, 21));
    }
  });
  // Frame 1: both rotate, the second over the first's result.
  EXPECT_EQ(a[0], (std::vector<int>{11, 12, 10, 14, 15, 13}));
  // Frame 2: only the first range (its registers 12, 13 now hold 10 and 14).
  EXPECT_EQ(a[1], (std::vector<int>{12, 10, 14, 11, 15, 13}));
  EXPECT_EQ(a[2], (std::vector<int>{10, 14, 11, 12, 15, 13}));
  // Frame 4: both again.
  EXPECT_EQ(a[3], (std::vector<int>{14, 11, 10, 15, 13, 12}));
  for (const auto& o : one) EXPECT_EQ(o, std::vector<int>{20});
}

TEST(IntroPaletteTest, PopRestoresThePicturesColoursAndDropKeepsTheLastRotation) {
  TestImage t = PaletteImage();
  IntroRun run;
  std::vector<int> afterPop, afterDrop, afterSecondPop;
  int16_t topAfter = 0;
  run.Steps(t, [&](Machine& mm, Player& p) {
    p.SetPicturePalette();
    p.PushCycleRange(30, 34, 0);
    p.PushCycleRange(40, 43, 0);
    p.CycleStep();
    p.CopyPictureColours(100, 102, 41);  // into the range, on screen at once
    EXPECT_EQ(Shown(mm, t, 40, 43), (std::vector<int>{40, 100, 101}));
    p.CycleStep();
    p.ProgramRanges();
    EXPECT_EQ(Shown(mm, t, 40, 43), (std::vector<int>{100, 101, 41}));
    p.PopCycleRange();
    afterPop = Shown(mm, t, 40, 43);
    p.DropCycleRange();
    afterDrop = Shown(mm, t, 30, 34);
    p.PopCycleRange();  // the stack is empty: nothing
    topAfter = int16_t(run.Word(f::cycle_top));
    afterSecondPop = Shown(mm, t, 30, 34);
  });
  EXPECT_EQ(afterPop, (std::vector<int>{40, 41, 42}));
  EXPECT_EQ(afterDrop, (std::vector<int>{32, 33, 30, 31}));  // two rotations stand
  EXPECT_EQ(topAfter, -1);
  EXPECT_EQ(afterSecondPop, afterDrop);
}

TEST(IntroPaletteTest, CommandsOutsideTheLimitsChangeNothing) {
  TestImage t = PaletteImage();
  IntroRun run;
  run.Steps(t, [&](Machine& mm, Player& p) {
    p.SetPicturePalette();
    std::array<uint8_t, 768> before = mm.vga().Dac();
    auto stackBytes = [&] {
      std::vector<uint8_t> s(f::glyph_height - f::cycle_top);
      mm.memory().Read({run.Data(), f::cycle_top}, s.data(), s.size());
      return s;
    };
    std::vector<uint8_t> empty = stackBytes();
    p.PopCycleRange();
    p.DropCycleRange();
    p.PushCycleRange(5, 5, 0);
    p.PushCycleRange(9, 3, 0);
    p.CopyPictureColours(7, 7, 0);
    p.CopyPictureColours(0, 10, 250);
    EXPECT_EQ(stackBytes(), empty);
    EXPECT_EQ(mm.vga().Dac(), before);
    for (int i = 0; i < 20; ++i) p.PushCycleRange(uint8_t(i), uint8_t(i + 2), 1);
    std::vector<uint8_t> full = stackBytes();
    p.PushCycleRange(100, 110, 0);
    EXPECT_EQ(stackBytes(), full);
    EXPECT_EQ(int16_t(run.Word(f::cycle_top)), 19);
    p.CopyPictureColours(0, 6, 250);  // ends exactly at 256: allowed
    EXPECT_EQ(DacEntry(mm, 255), PictureEntry(t, 5));
  });
}

TEST(IntroPaletteTest, FadesTake64StepsOfOneFrameAndEndExactly) {
  TestImage t = PaletteImage();
  SetColour(t, 0, 63, 63, 63);  // colour 0 takes part as well
  t.f.At(f::in_effect) = 2;
  t.f.At(f::out_effect) = 2;
  IntroRun run;
  run.host.keys = {{100, kEsc}};
  run.Play(t);
  // Mode set, black set, 64 steps in; then 64 steps out (the read first).
  const auto& dacs = run.host.dacs;
  std::array<uint8_t, 768> picture;
  for (int i = 0; i < 768; ++i) picture[i] = Colour(t, i / 3, i % 3);
  size_t in = 0;
  while (in < dacs.size() && dacs[in].bytes != picture) ++in;
  ASSERT_LT(in, dacs.size()) << "the fade in never reached the picture palette";
  // 63 changing steps after the black set, each in its own frame.
  int64_t black = -1;
  for (size_t i = 0; i < in; ++i) {
    bool allZero = true;
    for (uint8_t b : dacs[i].bytes) allZero = allZero && b == 0;
    if (allZero) black = int64_t(i);
  }
  ASSERT_GE(black, 0);
  EXPECT_EQ(int64_t(in) - black, 63);
  for (size_t i = size_t(black) + 1; i <= in; ++i) EXPECT_EQ(dacs[i].frame, dacs[i - 1].frame + 1);
  EXPECT_EQ(dacs[in].frame, 64);  // 1 black set + 63 visible steps, the 64th repeats
  // From the Esc frame: one read, 64 steps, then the text mode.
  EXPECT_EQ(run.endFrame, 100 + 1 + 64);
  ASSERT_GE(dacs.size(), 2u);
  for (uint8_t b : dacs[dacs.size() - 2].bytes) ASSERT_EQ(b, 0);  // before the text palette
}

TEST(IntroPaletteTest, TextFadeOutOfABlackScreenStaysBlack) {
  TestImage t;
  t.f.At(f::pre_effect) = 2;
  t.f.At(f::in_effect) = 0;
  IntroRun run;
  run.host.keys = {{200, kEsc}};
  run.Play(t, [](Machine& mm) {
    for (int k = 0; k < 256; ++k) mm.vga().SetDacEntry(uint8_t(k), 0, 0, 0);
  });
  // The text palette, black, and nothing else until the mode set, after the
  // read and 64 steps.
  const auto& dacs = run.host.dacs;
  ASSERT_GE(dacs.size(), 3u);
  for (uint8_t b : dacs[1].bytes) ASSERT_EQ(b, 0);
  EXPECT_EQ(dacs[1].frame, 0);
  EXPECT_EQ(dacs[2].frame, 65);
}

TEST(IntroTransitionTest, SlidesWriteTheLineCompareOncePerFrame) {
  struct Case {
    uint8_t in, out;
    uint16_t speed;
    uint16_t first, last;
    size_t writes;
  };
  for (Case c : {Case{4, 1, 1, 400, 0, 401}, Case{4, 1, 400, 400, 0, 2}, Case{4, 1, 3, 400, 0, 135},
                 Case{1, 4, 1, 1, 402, 402}, Case{1, 4, 110, 110, 440, 4}}) {
    SCOPED_TRACE(std::to_string(c.in) + " " + std::to_string(c.speed));
    TestImage t;
    t.f.At(f::in_effect) = c.in;
    t.f.At(f::out_effect) = c.out;
    t.f.SetWord(c.in == 4 ? f::slide_in_speed : f::slide_out_speed, c.speed);
    IntroRun run;
    run.host.keys = {{c.in == 4 ? int64_t(500) : int64_t(5), kEsc}};
    run.Play(t);
    std::vector<IntroHost::LineCompareWrite> slide = LineCompareWrites(run.host);
    ASSERT_EQ(slide.size(), c.writes);
    EXPECT_EQ(slide.front().value, c.first);
    EXPECT_EQ(slide.back().value, c.last);
    for (size_t i = 1; i < slide.size(); ++i) ASSERT_EQ(slide[i].frame, slide[i - 1].frame + 1);
    EXPECT_EQ(run.m.vga().StartAddress(), 0);  // text mode again
  }
}

TEST(IntroTransitionTest, TilesComeAndGoOnePerFrameInTableOrder) {
  TestImage t;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) SetPixel(t, x, y, uint8_t(1 + (y / 20) * 16 + x / 20));
  for (int i = 0; i < 160; ++i) t.f.At(uint16_t(f::wipe_order + i)) = uint8_t(0x9F - i);
  t.f.SetWord(f::band_offset, 320 * 100);  // the band off the pixels looked at
  // A pixel inside each tile, by tile code.
  auto tiles = [](Machine& mm) {
    std::vector<uint8_t> seen(160);
    for (int i = 0; i < 160; ++i)
      seen[i] = mm.memory().Read8(
          {pc::kGraphicsSegment, uint16_t((i / 16) * 6400 + (i % 16) * 20 + 321 * 15)});
    return seen;
  };
  struct Case {
    uint8_t in, out;
    int64_t lookAt;
  };
  for (Case c : {Case{3, 1, 150}, Case{1, 3, 250}}) {
    SCOPED_TRACE(int(c.in));
    TestImage image = t;
    image.f.At(f::in_effect) = c.in;
    image.f.At(f::out_effect) = c.out;
    IntroRun run;
    std::vector<uint8_t> seen;
    run.host.keys = {{170, kEsc}};
    run.host.onWait = [&, inner = run.host.onWait](Machine& mm, pc::WaitReason why) {
      if (seen.empty() && pc::FrameAt(run.host.now_) == c.lookAt) seen = tiles(mm);
      return inner(mm, why);
    };
    run.Play(image);
    ASSERT_EQ(seen.size(), 160u);
    if (c.in == 3) {
      // reveal_order all zero: the top-left tile, 160 times over.
      EXPECT_EQ(seen[0], 1);
      for (int i = 1; i < 160; ++i) ASSERT_EQ(seen[i], 0) << "tile " << i;
      EXPECT_EQ(run.endFrame, 170);
    } else {
      // Each step clears its tile in the frame it begins: in the 81st frame
      // from the Esc's, the last 81 tiles are gone and the others stand.
      for (int i = 0; i < 160; ++i) ASSERT_EQ(seen[i], i < 79 ? i + 1 : 0) << "tile " << i;
      EXPECT_EQ(run.endFrame, 170 + 160);
    }
  }
}

}  // namespace
}  // namespace intro
