#include "drunk/gif/gif_loader.h"

#include <gtest/gtest.h>

#include "drunk/gif/errors.h"
#include "drunk/gif/gif_test_support.h"
#include "drunk/gif/work_area.h"
#include "pc/dos/dos.h"

namespace gif {
namespace {

using namespace testing;

constexpr uint8_t kOpen = 0x3D, kRead = 0x3F, kClose = 0x3E, kExtendedError = 0x59;

// A random picture of `colours` colours at (0, 0) of a screen its size.
Bytes Picture(uint16_t width, uint16_t height, int colours, uint32_t seed,
              Bytes* pixels = nullptr) {
  SimpleGif g;
  g.screenWidth = g.width = width;
  g.screenHeight = g.height = height;
  int bits = 0;
  while ((2 << bits) < colours) ++bits;
  g.tableBits = bits;
  g.minCodeSize = std::max(2, bits + 1);
  g.pixels = RandomPixels(size_t(width) * height, colours, seed);
  if (pixels) *pixels = g.pixels;
  return MakeGif(g);
}

// What a 320x200 mode 13h screen shows after `pixels` (w x h at 0, 0)
// was drawn clipped to the window.
Bytes Expected(const Bytes& pixels, int w, int h, int x1, int y1, int x2, int y2) {
  Bytes v(64000, kUntouched);
  for (int y = std::max(0, y1); y <= std::min({y2, h - 1, 199}); ++y) {
    for (int x = std::max(0, x1); x <= std::min({x2, w - 1, 319}); ++x) {
      v[size_t(y * 320 + x)] = pixels[size_t(y * w + x)];
    }
  }
  return v;
}

Bytes Screen13(const LoadOutcome& o) { return Bytes(o.cpuView.begin(), o.cpuView.begin() + 64000); }

struct ArgumentCase {
  const char* name;
  LoadArgs args;
  int16_t error;
};

class ArgumentChecks : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentChecks, FailBeforeAnyFileAccess) {
  const ArgumentCase& c = GetParam();
  LoadRun run;
  LoadOutcome o = run.Load(Picture(16, 8, 16, 1), c.args);
  EXPECT_EQ(o.result, c.error == 0 ? 0 : -1);
  EXPECT_EQ(o.lastError, c.error);
  if (c.error != 0) {
    EXPECT_TRUE(o.dosCalls.empty());
    EXPECT_EQ(o.colourCount, kCountUnwritten);
  } else {
    EXPECT_EQ(o.dosCalls.front(), kOpen);
  }
  EXPECT_EQ(o.criticalVectorAfter, o.criticalVectorBefore);
}

LoadArgs Sixteen(uint16_t maxX, uint16_t paletteKind = 0) {
  LoadArgs a;
  a.drawMode = 0;
  a.bytesPerRow = 80;
  a.maxX = maxX;
  a.maxY = 479;
  a.winX2 = 639;
  a.winY2 = 479;
  a.paletteKind = paletteKind;
  return a;
}

LoadArgs Mode(uint16_t drawMode, uint16_t paletteKind) {
  LoadArgs a;
  a.drawMode = drawMode;
  a.paletteKind = paletteKind;
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentChecks,
    ::testing::Values(ArgumentCase{"DrawMode3", Mode(3, 1), err::kBadDrawMode},
                      ArgumentCase{"DrawModeNegative", Mode(0xFFFF, 1), err::kBadDrawMode},
                      ArgumentCase{"SixteenColoursWiderThan640", Sixteen(640), err::kBadDrawMode},
                      ArgumentCase{"SixteenColoursMaxXNegative", Sixteen(0xFFFF),
                                   err::kBadDrawMode},
                      ArgumentCase{"SixteenColours640Wide", Sixteen(639), 0},
                      ArgumentCase{"SixteenColoursWithDac", Sixteen(639, 1), 0},
                      ArgumentCase{"PaletteKind2", Mode(1, 2), err::kBadPaletteKind},
                      ArgumentCase{"PaletteKindNegative", Mode(1, 0xFFFF), err::kBadPaletteKind},
                      ArgumentCase{"EgaWithLinear", Mode(1, 0), err::kBadPaletteKind},
                      ArgumentCase{"EgaWithFourPlanes", Mode(2, 0), err::kBadPaletteKind}),
    CaseName());

struct OffScreenCase {
  const char* name;
  int16_t x1, y1, x2, y2;
};

class OffScreenWindow : public ::testing::TestWithParam<OffScreenCase> {};

TEST_P(OffScreenWindow, SucceedsWithoutOpeningTheFile) {
  const OffScreenCase& c = GetParam();
  LoadArgs a;
  a.winX1 = c.x1;
  a.winY1 = c.y1;
  a.winX2 = c.x2;
  a.winY2 = c.y2;
  LoadRun run;
  LoadOutcome o = run.Load({}, a, /*withFile=*/false);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.lastError, 0);
  EXPECT_TRUE(o.dosCalls.empty());
  EXPECT_EQ(o.colourCount, kCountUnwritten);
  EXPECT_EQ(o.palette, Bytes(768, 0xFF));
  EXPECT_EQ(Screen13(o), Bytes(64000, kUntouched));
  EXPECT_EQ(o.criticalVectorAfter, o.criticalVectorBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, OffScreenWindow,
                         ::testing::Values(OffScreenCase{"RightOfTheScreen", 400, 0, 500, 199},
                                           OffScreenCase{"LeftOfTheScreen", -20, 0, -1, 199},
                                           OffScreenCase{"BelowTheScreen", 0, 200, 319, 300},
                                           OffScreenCase{"AboveTheScreen", 0, -9, 319, -5},
                                           OffScreenCase{"SwappedAndLeft", -5, 0, -50, 199},
                                           OffScreenCase{"SwappedAndBelow", 0, 900, 319, 250}),
                         CaseName());

TEST(GifLoad, WindowCornersInEitherOrderDrawTheSame) {
  Bytes pixels;
  Bytes file = Picture(40, 30, 256, 2, &pixels);
  LoadRun run;
  LoadArgs normal;
  normal.winX1 = 5, normal.winY1 = 3, normal.winX2 = 30, normal.winY2 = 25;
  LoadArgs swapped;
  swapped.winX1 = 30, swapped.winY1 = 25, swapped.winX2 = 5, swapped.winY2 = 3;
  LoadOutcome a = run.Load(file, normal);
  LoadOutcome b = run.Load(file, swapped);
  ASSERT_EQ(a.result, 0);
  ASSERT_EQ(b.result, 0);
  EXPECT_EQ(Screen13(a), Expected(pixels, 40, 30, 5, 3, 30, 25));
  EXPECT_EQ(Screen13(b), Screen13(a));
}

TEST(GifLoad, WindowBeyondTheScreenIsClippedToIt) {
  Bytes pixels;
  Bytes file = Picture(400, 250, 256, 3, &pixels);
  LoadArgs a;
  a.winX1 = -10, a.winY1 = -10, a.winX2 = 500, a.winY2 = 500;
  LoadRun run;
  LoadOutcome o = run.Load(file, a);
  ASSERT_EQ(o.result, 0) << o.lastError;
  EXPECT_EQ(Screen13(o), Expected(pixels, 400, 250, 0, 0, 319, 199));
  EXPECT_EQ(o.workSize, 1972);
}

TEST(GifLoad, MissingFileIsDosErrorTwoWithNothingToClose) {
  LoadRun run;
  LoadOutcome o = run.Load({}, {}, /*withFile=*/false);
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.lastError, 102);
  EXPECT_EQ(o.dosCalls, (std::vector<uint8_t>{kOpen, kExtendedError}));
  EXPECT_EQ(o.criticalVectorAfter, o.criticalVectorBefore);
}

TEST(GifLoad, CriticalErrorDuringOpenIsItsOwnCode) {
  LoadRun run;
  pc::FarPtr duringOpen{};
  run.beforeLoad = [](pc::Machine& m, uint16_t) { m.dos().InjectCriticalError(2); };
  run.dosHook = [&](pc::Machine& m, pc::Regs&, int) {
    duringOpen = m.Vector(pc::kVectorCriticalError);
    return false;
  };
  LoadOutcome o = run.Load(Picture(8, 8, 4, 1));
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.lastError, 2);  // drive not ready
  EXPECT_EQ(o.dosCalls, (std::vector<uint8_t>{kOpen}));
  EXPECT_NE(duringOpen, o.criticalVectorBefore);
  EXPECT_EQ(o.criticalVectorAfter, o.criticalVectorBefore);
}

TEST(GifLoad, OpenAndReadsGoThroughDosIntoTheWorkArea) {
  LoadRun run;
  std::vector<pc::Regs> calls;
  uint16_t dataSegment = 0;
  run.beforeLoad = [&](pc::Machine&, uint16_t seg) { dataSegment = seg; };
  run.dosHook = [&](pc::Machine&, pc::Regs& r, int) {
    calls.push_back(r);
    return false;
  };
  LoadOutcome o = run.Load(Picture(200, 200, 256, 4));  // more than one buffer
  ASSERT_EQ(o.result, 0) << o.lastError;
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0].ax, 0x3D00);  // read only
  EXPECT_EQ(calls[0].ds, dataSegment);
  EXPECT_EQ(calls[0].dx, LoadRun::kFileNameOffset);
  const uint16_t work = uint16_t(dataSegment + LoadRun::kWorkParagraphOffset);
  EXPECT_EQ(calls[1].Ah(), kRead);
  EXPECT_EQ(calls[1].ds, work);
  EXPECT_EQ(calls[1].dx, region::kFileBuffer);
  EXPECT_EQ(calls[1].cx, region::kFileBufferBytes);
  for (size_t i = 2; i + 1 < calls.size(); ++i) {
    EXPECT_EQ(calls[i].Ah(), kRead);
    EXPECT_EQ(calls[i].ds, work);
    EXPECT_EQ(calls[i].dx + calls[i].cx, region::kFileBufferEnd);  // a top-up
  }
  EXPECT_EQ(calls.back().Ah(), kClose);
}

// Fails the read with the given index through DOS's carry flag, with the
// extended error `code`.
std::function<bool(pc::Machine&, pc::Regs&, int)> FailingCall(uint8_t function, int nth,
                                                              uint16_t code) {
  auto seen = std::make_shared<int>(0);
  auto failed = std::make_shared<bool>(false);
  return [=](pc::Machine&, pc::Regs& r, int) {
    if (r.Ah() == function && (*seen)++ == nth) {
      r.carry = true;
      r.ax = code;
      *failed = true;
      return true;
    }
    if (r.Ah() == kExtendedError && *failed) {
      r.ax = code;
      return true;
    }
    return false;
  };
}

std::function<bool(pc::Machine&, pc::Regs&, int)> CriticalOn(uint8_t function, int nth,
                                                             uint8_t code) {
  auto seen = std::make_shared<int>(0);
  return [=](pc::Machine& m, pc::Regs& r, int) {
    if (r.Ah() == function && (*seen)++ == nth) m.dos().InjectCriticalError(code);
    return false;
  };
}

struct FailureCase {
  const char* name;
  std::function<Bytes()> file;
  std::function<std::function<bool(pc::Machine&, pc::Regs&, int)>()> hook;
  int16_t error;
};

class FailurePaths : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailurePaths, CloseTheFileOnce) {
  const FailureCase& c = GetParam();
  LoadRun run;
  if (c.hook) run.dosHook = c.hook();
  LoadOutcome o = run.Load(c.file());
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.lastError, c.error);
  ASSERT_FALSE(o.dosCalls.empty());
  EXPECT_EQ(o.dosCalls.front(), kOpen);
  EXPECT_EQ(o.dosCalls.back(), kClose);
  EXPECT_EQ(std::count(o.dosCalls.begin(), o.dosCalls.end(), kClose), 1);
  EXPECT_EQ(o.criticalVectorAfter, o.criticalVectorBefore);
}

Bytes Truncated() {
  Bytes f = Picture(64, 64, 256, 6);
  f.resize(f.size() / 2);
  return f;
}

Bytes BadCode() {
  GifWriter g;
  g.Header().Screen(4, 4, true, 1).RampTable(4).Image(0, 0, 4, 4);
  CodePacker p;
  for (auto [code, bits] : {std::pair{4u, 3}, {1u, 3}, {7u, 3}}) p.Put(code, bits);
  return g.Data(2, p.Finish()).Trailer().bytes();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailurePaths,
    ::testing::Values(
        FailureCase{
            "NotGif", [] { return Bytes{'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0}; }, {}, err::kNotGif},
        FailureCase{"EmptyFile", [] { return Bytes{}; }, {}, err::kNotGif},
        FailureCase{"TrailerFirst",
                    [] { return GifWriter().Header().Screen(1, 1, false, 0).Trailer().bytes(); },
                    {},
                    err::kBadBlock},
        FailureCase{"BadCode", BadCode, {}, err::kBadCode},
        FailureCase{"DataEnds", Truncated, {}, err::kEndOfFile},
        FailureCase{"CriticalErrorOnFirstRead", [] { return Picture(8, 8, 4, 1); },
                    [] { return CriticalOn(kRead, 0, 0x0C); }, 0x0C},
        FailureCase{"DosErrorOnFirstRead", [] { return Picture(8, 8, 4, 1); },
                    [] { return FailingCall(kRead, 0, 30); }, 130},
        FailureCase{"DosErrorOnATopUp", [] { return Picture(200, 200, 256, 7); },
                    [] { return FailingCall(kRead, 2, 30); }, 130},
        FailureCase{"CriticalErrorOnATopUp", [] { return Picture(200, 200, 256, 7); },
                    [] { return CriticalOn(kRead, 1, 0x0A); }, 0x0A}),
    CaseName());

TEST(GifLoad, AFailingCloseOnlySetsTheLastError) {
  struct Case {
    std::function<std::function<bool(pc::Machine&, pc::Regs&, int)>()> hook;
    Bytes file;
    int16_t result, error;
  };
  const Bytes good = Picture(16, 16, 16, 8);
  const Bytes notGif = {'X', 'Y', 'Z', 0, 0, 0};
  for (const Case& c : {Case{[] { return CriticalOn(kClose, 0, 0x0C); }, good, 0, 0x0C},
                        Case{[] { return FailingCall(kClose, 0, 6); }, good, 0, 106},
                        Case{[] { return FailingCall(kClose, 0, 6); }, notGif, -1, 106}}) {
    LoadRun run;
    run.dosHook = c.hook();
    LoadOutcome o = run.Load(c.file);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.lastError, c.error);
  }
}

TEST(GifLoad, DacGetsSixBitsWhileTheCallerKeepsTheFileBytes) {
  GifWriter g;
  g.Header().Screen(2, 1, true, 1).Table({255, 128, 3, 8, 9, 10, 64, 65, 66, 252, 253, 254});
  g.Image(0, 0, 2, 1).Data(2, LzwEncode({1, 2}, 2)).Trailer();
  std::array<uint8_t, 768> before{};
  for (uint16_t noPalette : {0x0000, 0x0001, 0xFF00}) {
    LoadRun run;
    run.beforeLoad = [&](pc::Machine& m, uint16_t) { before = m.vga().Dac(); };
    LoadArgs a;
    a.noPalette = noPalette;
    LoadOutcome o = run.Load(g.bytes(), a);
    ASSERT_EQ(o.result, 0) << o.lastError;
    EXPECT_EQ(o.colourCount, 4);
    EXPECT_EQ(Bytes(o.palette.begin(), o.palette.begin() + 12),
              (Bytes{255, 128, 3, 8, 9, 10, 64, 65, 66, 252, 253, 254}));
    EXPECT_EQ(Bytes(o.palette.begin() + 12, o.palette.end()), Bytes(768 - 12, 0xFF));
    std::array<uint8_t, 768> expected = before;
    if ((noPalette & 0xFF) == 0) {  // only the low byte counts
      const uint8_t six[12] = {63, 32, 0, 2, 2, 2, 16, 16, 16, 63, 63, 63};
      std::copy(std::begin(six), std::end(six), expected.begin());
    }
    EXPECT_EQ(o.dac, expected) << noPalette;
    EXPECT_EQ(o.cpuView[0], 1);
    EXPECT_EQ(o.cpuView[1], 2);
  }
}

TEST(GifLoad, WithoutAGlobalTableThePaletteIsLeftAlone) {
  GifWriter g;
  g.Header().Screen(2, 1, false, 2).Image(0, 0, 2, 1).Data(2, LzwEncode({1, 2}, 2)).Trailer();
  std::array<uint8_t, 768> before{};
  LoadRun run;
  run.beforeLoad = [&](pc::Machine& m, uint16_t) { before = m.vga().Dac(); };
  LoadOutcome o = run.Load(g.bytes());
  ASSERT_EQ(o.result, 0) << o.lastError;
  EXPECT_EQ(o.colourCount, -8);
  EXPECT_EQ(o.palette, Bytes(768, 0xFF));
  EXPECT_EQ(o.dac, before);
}

TEST(GifLoad, EgaPaletteRegistersForTheSixteenColourScreen) {
  GifWriter g;
  g.Header().Screen(2, 1, true, 1).Table({255, 0, 128, 0, 0, 0, 0x40, 0x40, 0x40, 0xC0, 0, 0});
  g.Image(0, 0, 2, 1).Data(2, LzwEncode({1, 2}, 2)).Trailer();
  LoadRun run;
  LoadOutcome o = run.Load(g.bytes(), Sixteen(639));
  ASSERT_EQ(o.result, 0) << o.lastError;
  EXPECT_EQ(o.attributes[0], 0x25);
  EXPECT_EQ(o.attributes[1], 0x00);
  EXPECT_EQ(o.attributes[2], 0x38);
  EXPECT_EQ(o.attributes[3], 0x24);
}

TEST(GifLoad, TouchesNoByteOutsideTheWorkArea) {
  const uint32_t kGuard = LoadRun::kSlackBytes;
  Bytes pixels;
  Bytes file = Picture(300, 180, 256, 9, &pixels);
  LoadRun run;
  auto guardRange = [&](uint16_t seg) {
    return std::pair{pc::FarPtr{uint16_t(seg + LoadRun::kWorkParagraphOffset - 1), 0},
                     pc::FarPtr{uint16_t(seg + LoadRun::kWorkParagraphOffset), kClearBytes}};
  };
  run.beforeLoad = [&](pc::Machine& m, uint16_t seg) {
    auto [below, above] = guardRange(seg);
    m.memory().Fill(below, 0xCC, 16);
    m.memory().Fill(above, 0xCC, kWorkParagraphs * 16 - kClearBytes + kGuard);
  };
  Bytes below(16), above(kWorkParagraphs * 16 - kClearBytes + kGuard);
  run.afterLoad = [&](pc::Machine& m, uint16_t seg) {
    auto [b, a] = guardRange(seg);
    m.memory().Read(b, below.data(), below.size());
    m.memory().Read(a, above.data(), above.size());
  };
  LoadOutcome o = run.Load(file);
  ASSERT_EQ(o.result, 0) << o.lastError;
  EXPECT_EQ(below, Bytes(16, 0xCC));
  EXPECT_EQ(above, Bytes(above.size(), 0xCC));
  EXPECT_EQ(Screen13(o), Expected(pixels, 300, 180, 0, 0, 319, 199));
}

TEST(GifLoad, WorkAreaOutsideConventionalMemoryWorksAlike) {
  Bytes pixels;
  Bytes file = Picture(120, 90, 256, 10, &pixels);
  LoadArgs a;
  a.workSegment = pc::kTextSegment;  // the colour text buffer, unused in mode 13h
  LoadRun run;
  Bytes workArea(kClearBytes);
  run.afterLoad = [&](pc::Machine& m, uint16_t) {
    m.memory().Read({pc::kTextSegment, 0}, workArea.data(), workArea.size());
  };
  LoadOutcome o = run.Load(file, a);
  ASSERT_EQ(o.result, 0) << o.lastError;
  EXPECT_EQ(Screen13(o), Expected(pixels, 120, 90, 0, 0, 319, 199));
  // The block holds what the load left in it: the control block's copy of
  // the window, the colour table shifted for the DAC (ramp entry 1 is
  // 1, 254, 7).
  EXPECT_EQ(workArea[field::kClipX2] | (workArea[field::kClipX2 + 1] << 8), 319);
  EXPECT_EQ(Bytes(workArea.begin() + region::kColourTable + 3,
                  workArea.begin() + region::kColourTable + 6),
            (Bytes{0, 63, 1}));
}

}  // namespace
}  // namespace gif
