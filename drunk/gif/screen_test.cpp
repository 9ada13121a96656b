#include "drunk/gif/screen.h"

#include <gtest/gtest.h>

#include "drunk/gif/gif_test_support.h"
#include "pc/ports.h"

namespace gif {
namespace {

using namespace field;
using namespace region;
using namespace testing;

constexpr uint8_t kMapMaskRegister = 2;
constexpr uint8_t kBitMaskRegister = 8;

// A machine with its screen set for one drawing mode and a work area whose
// control block says what the load sequence would have stored.
struct ScreenRig {
  pc::VirtualHost host;
  pc::Machine m{host};
  WorkArea w{m.memory(), 0x2000};

  void Prepare(uint16_t drawMode, uint16_t bytesPerRow, int16_t x1, int16_t y1, int16_t x2,
               int16_t y2, int16_t offsetX = 0, int16_t offsetY = 0, uint16_t pageOffset = 0) {
    SetScreenFor(m, drawMode);
    w.Clear();
    w.Set16(kLineWriter, drawMode);
    w.Set16(kBytesPerRow, bytesPerRow);
    w.Set16(kPageOffset, pageOffset);
    w.Set16(kClipX1, uint16_t(x1));
    w.Set16(kClipY1, uint16_t(y1));
    w.Set16(kClipX2, uint16_t(x2));
    w.Set16(kClipY2, uint16_t(y2));
    w.Set16(kOffsetX, uint16_t(offsetX));
    w.Set16(kOffsetY, uint16_t(offsetY));
    // Line buffer position p holds a pixel that tells where it came from.
    for (uint16_t p = 0; p < kLineBufferBytes; ++p) w.Set8(uint16_t(kLineBuffer + p), Pixel(p));
  }
  static uint8_t Pixel(uint16_t position) { return uint8_t(position * 3 + 1); }

  void SetLine(uint16_t start, uint16_t end) {
    w.Set16(kLineStart, start);
    w.Set16(kLineEnd, end);
  }

  Bytes CpuView() {
    Bytes v(64000);
    m.memory().Read({pc::kGraphicsSegment, 0}, v.data(), v.size());
    return v;
  }
};

struct ScreenTest : ::testing::Test, ScreenRig {};

struct ClipCase {
  const char* name;
  uint16_t lineStart, lineEnd, imageRow;
  int16_t offsetX;
  // What lands on screen row y: columns x1..x2 from line position `first` on.
  int y, x1, x2, first;  // y < 0: nothing at all
};

class LinearClip : public ScreenTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(LinearClip, DrawsOnlyInsideTheWindow) {
  const ClipCase& c = GetParam();
  // The window: columns 10 to 19, rows 5 to 8.
  Prepare(kDrawLinear256, 320, 10, 5, 19, 8, c.offsetX, 0);
  SetLine(c.lineStart, c.lineEnd);
  Screen screen(m, w);
  screen.Row(c.imageRow);

  Bytes expected(64000, kUntouched);
  if (c.y >= 0) {
    for (int x = c.x1; x <= c.x2; ++x)
      expected[size_t(c.y * 320 + x)] = Pixel(uint16_t(c.first + x - c.x1));
  }
  EXPECT_EQ(CpuView(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinearClip,
    ::testing::Values(ClipCase{"AboveTheWindow", 12, 16, 4, 0, -1, 0, 0, 0},
                      ClipCase{"BelowTheWindow", 12, 16, 9, 0, -1, 0, 0, 0},
                      ClipCase{"TopEdgeRow", 12, 16, 5, 0, 5, 12, 15, 12},
                      ClipCase{"BottomEdgeRow", 12, 16, 8, 0, 8, 12, 15, 12},
                      ClipCase{"StartsLeft", 5, 15, 6, 0, 6, 10, 14, 10},
                      ClipCase{"EndsRight", 15, 25, 6, 0, 6, 15, 19, 15},
                      ClipCase{"BothEdgeColumns", 0, 40, 7, 0, 7, 10, 19, 10},
                      ClipCase{"WhollyLeft", 0, 10, 7, 0, -1, 0, 0, 0},
                      ClipCase{"WhollyRight", 20, 30, 7, 0, -1, 0, 0, 0},
                      ClipCase{"OnePixelAtTheLeftEdge", 9, 11, 7, 0, 7, 10, 10, 10},
                      ClipCase{"NegativeOffset", 0, 20, 7, -3, 7, 10, 16, 13},
                      ClipCase{"OffsetPushesItIn", 1530, 1536, 7, -1515, 7, 15, 19, 1530}),
    CaseName());

// A block of rows as the decoder hands it on, against the same rows put
// through the line buffer one at a time.
struct BlockCase {
  const char* name;
  uint16_t drawMode, bytesPerRow, pageOffset;
  int16_t x1, y1, x2, y2, offsetY;
  uint16_t lineStart, lineEnd;
  std::vector<uint16_t> imageRows;
};

class BlockOfRows : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockOfRows, DrawsWhatItsRowsDrawOneByOne) {
  const BlockCase& c = GetParam();
  const uint32_t width = uint32_t(c.lineEnd - c.lineStart);
  Bytes block(width * c.imageRows.size());
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7 + i / width * 13 + 1);
  auto draw = [&](ScreenRig& rig, bool asBlock) {
    rig.Prepare(c.drawMode, c.bytesPerRow, c.x1, c.y1, c.x2, c.y2, 0, c.offsetY, c.pageOffset);
    rig.SetLine(c.lineStart, c.lineEnd);
    Screen screen(rig.m, rig.w);
    if (asBlock) {
      screen.Rows(block.data(), width, c.imageRows.data(), uint32_t(c.imageRows.size()));
      return;
    }
    for (size_t i = 0; i < c.imageRows.size(); ++i) {
      std::copy_n(block.data() + i * width, width, rig.w.at(uint16_t(kLineBuffer + c.lineStart)));
      screen.Row(c.imageRows[i]);
    }
  };
  ScreenRig blockRig, rowRig;
  draw(blockRig, true);
  draw(rowRig, false);
  for (int plane = 0; plane < 4; ++plane) {
    for (size_t address = 0; address < 0x10000; ++address) {
      ASSERT_EQ(blockRig.m.vga().Plane(plane)[address], rowRig.m.vga().Plane(plane)[address])
          << "plane " << plane << " address " << address;
    }
  }
}

std::vector<uint16_t> RowsFrom(uint16_t first, int count) {
  std::vector<uint16_t> rows;
  for (int i = 0; i < count; ++i) rows.push_back(uint16_t(first + i));
  return rows;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockOfRows,
    ::testing::Values(
        // Screen-wide rows, the window cutting the block at both ends.
        BlockCase{"WholeRowsCutByTheWindow", 1, 320, 0, 0, 5, 319, 11, 0, 0, 320, RowsFrom(2, 14)},
        BlockCase{"WholeRowsAboveTheScreen", 1, 320, 0, 0, 0, 319, 199, -3, 0, 320, RowsFrom(0, 8)},
        BlockCase{"WholeRowsWrapTheSegment", 1, 320, 60000, 0, 0, 319, 199, 0, 0, 320,
                  RowsFrom(10, 20)},
        BlockCase{"WholeRowsInInterlaceOrder", 1, 320, 0, 0, 0, 319, 199, 0, 0, 320,
                  {0, 8, 16, 9, 10, 4, 5, 199, 200, 1}},
        BlockCase{"RowNumbersWrapRound", 1, 320, 0, 0, 0, 319, 199, 3, 0, 320,
                  {65533, 65534, 65535, 0, 1}},
        BlockCase{"NarrowerThanTheScreen", 1, 320, 0, 0, 0, 319, 199, 0, 20, 300, RowsFrom(0, 9)},
        BlockCase{"CutAtTheSides", 1, 320, 0, 30, 0, 200, 199, 0, 0, 320, RowsFrom(0, 9)},
        BlockCase{"WiderThanTheScreen", 1, 320, 0, 0, 0, 319, 199, 0, 0, 1000, RowsFrom(0, 6)},
        BlockCase{"FourPlanes", 2, 80, 0, 0, 3, 319, 8, 0, 3, 320, RowsFrom(1, 10)},
        BlockCase{"SixteenColours", 0, 80, 0, 7, 3, 600, 8, 0, 3, 620, RowsFrom(1, 10)}),
    CaseName());

TEST_F(ScreenTest, OffsetsMoveImagePixelZeroZeroToThem) {
  Prepare(kDrawLinear256, 320, 0, 0, 319, 199, 10, 20);
  SetLine(0, 3);
  Screen(m, w).Row(0);
  Bytes v = CpuView();
  EXPECT_EQ(v[20 * 320 + 10], Pixel(0));
  EXPECT_EQ(v[20 * 320 + 12], Pixel(2));
  EXPECT_EQ(v[20 * 320 + 9], kUntouched);
}

TEST_F(ScreenTest, RowAddressIsRowTimesBytesPerRowPlusPageOffsetWrapping) {
  // 400 bytes a row from 1000 on: row 3 starts at 2200; row 200 at
  // 81000, which wraps to 15464.
  Prepare(kDrawLinear256, 400, 0, 0, 399, 299, 0, 0, 1000);
  SetLine(0, 4);
  Screen screen(m, w);
  screen.Row(3);
  screen.Row(200);
  Bytes v(0x10000);
  m.memory().Read({pc::kGraphicsSegment, 0}, v.data(), v.size());
  for (uint16_t i = 0; i < 4; ++i) {
    EXPECT_EQ(v[2200 + i], Pixel(i));
    EXPECT_EQ(v[15464 + i], Pixel(i));
  }
  EXPECT_EQ(v[2199], kUntouched);
  EXPECT_EQ(v[2204], kUntouched);
}

TEST_F(ScreenTest, FourPlaneWriterSpreadsPixelsOverThePlanes) {
  Prepare(kDrawFourPlane256, 80, 0, 0, 319, 199);
  Screen screen(m, w);
  screen.WriteFourPlane(0, 5, w.at(kLineBuffer + 100), 7);  // x 5..11 from line positions 100..106
  auto at = [&](int plane, int address) { return m.vga().Plane(plane)[address]; };
  EXPECT_EQ(at(1, 1), Pixel(100));  // x 5
  EXPECT_EQ(at(1, 2), Pixel(104));  // x 9
  EXPECT_EQ(at(2, 1), Pixel(101));  // x 6
  EXPECT_EQ(at(2, 2), Pixel(105));  // x 10
  EXPECT_EQ(at(3, 1), Pixel(102));  // x 7
  EXPECT_EQ(at(3, 2), Pixel(106));  // x 11
  EXPECT_EQ(at(0, 2), Pixel(103));  // x 8
  for (auto [plane, address] : {std::pair{0, 1}, {0, 3}, {1, 0}, {1, 3}, {2, 3}, {3, 3}}) {
    EXPECT_EQ(at(plane, address), kUntouched) << plane << " " << address;
  }
  EXPECT_EQ(m.vga().SequencerRegister(kMapMaskRegister), 0x01);  // left on the last plane written

  // The same pixels through Row, one row down: a row of 80 bytes.
  SetLine(5, 12);
  for (uint16_t p = 5; p < 12; ++p) w.Set8(uint16_t(kLineBuffer + p), Pixel(uint16_t(p + 95)));
  screen.Row(1);
  for (int plane = 0; plane < 4; ++plane) {
    for (int a = 0; a < 4; ++a) EXPECT_EQ(at(plane, 80 + a), at(plane, a)) << plane << " " << a;
  }
}

// A 16-colour row checked bit by bit in every plane: the row's pixels at
// their bits, every other bit as it was.
void ExpectPlanarRow(const pc::Vga& vga, int rowAddress, int x, int count,
                     const std::function<uint8_t(int)>& pixelAt) {
  for (int plane = 0; plane < 4; ++plane) {
    for (int byte = 0; byte < 80; ++byte) {
      uint8_t expected = kUntouched;
      for (int bit = 0; bit < 8; ++bit) {
        int px = byte * 8 + (7 - bit);
        if (px < x || px >= x + count) continue;
        expected = uint8_t(expected & ~(1 << bit));
        if ((pixelAt(px - x) >> plane) & 1) expected = uint8_t(expected | (1 << bit));
      }
      ASSERT_EQ(vga.Plane(plane)[rowAddress + byte], expected)
          << "plane " << plane << " byte " << byte << " for x " << x << " count " << count;
    }
  }
}

TEST_F(ScreenTest, SixteenColourWriterPutsEachBitInItsPlane) {
  struct Shape {
    int x, count;
  };
  // The first: 5 pixels in the first byte (mask 1Fh), a whole byte, then
  // 7 pixels at the top of the third byte (mask FEh).
  for (Shape s :
       {Shape{3, 20}, {0, 8}, {8, 7}, {2, 3}, {0, 640}, {1, 639}, {635, 5}, {7, 1}, {9, 14}}) {
    Prepare(kDrawPlanar16, 80, 0, 0, 639, 479);
    Screen screen(m, w);
    // Pixels with bits above 3 set, which no plane receives.
    for (uint16_t p = 0; p < kLineBufferBytes; ++p) {
      w.Set8(uint16_t(kLineBuffer + p), uint8_t(p * 37 + 0xA0));
    }
    screen.WritePlanar16(2, s.x, w.at(kLineBuffer), s.count);
    ExpectPlanarRow(m.vga(), 160, s.x, s.count, [](int i) { return uint8_t(i * 37 + 0xA0); });
    for (int plane = 0; plane < 4; ++plane) {
      EXPECT_EQ(m.vga().Plane(plane)[159], kUntouched);
      EXPECT_EQ(m.vga().Plane(plane)[240], kUntouched);
    }
    EXPECT_EQ(m.vga().GraphicsRegister(kBitMaskRegister), 0xFF) << s.x;
    EXPECT_EQ(m.vga().SequencerRegister(kMapMaskRegister), 0x0F) << s.x;
  }
}

TEST_F(ScreenTest, SixteenColourRowsGoThroughTheWindow) {
  Prepare(kDrawPlanar16, 80, 100, 10, 200, 20, 0, 5);
  SetLine(90, 300);
  Screen(m, w).Row(10);  // screen row 15, columns 100..200 from position 100
  ExpectPlanarRow(m.vga(), 15 * 80, 100, 101, [](int i) { return Pixel(uint16_t(100 + i)); });
}

// Records int 10h palette calls with the bytes a block call points at.
struct PaletteCall {
  uint16_t ax, bx, cx, es, dx;
  Bytes block;
};

struct PaletteTest : ScreenTest {
  std::vector<PaletteCall> calls;

  void SetUp() override {
    m.SetVector(pc::kVectorVideo, m.RegisterRoutine([this](pc::Machine& k, pc::Regs& r) {
      PaletteCall c{r.ax, r.bx, r.cx, r.es, r.dx, {}};
      if (r.ax == 0x1012) {
        c.block.resize(size_t(r.cx) * 3);
        k.memory().Read({r.es, r.dx}, c.block.data(), c.block.size());
      }
      calls.push_back(c);
    }));
    w.Clear();
  }
  void Table(uint8_t kind, uint16_t colours, const Bytes& rgb) {
    w.Set8(kPaletteKind, kind);
    w.Set16(kTableColours, colours);
    for (size_t i = 0; i < rgb.size(); ++i) w.Set8(uint16_t(kColourTable + i), rgb[i]);
  }
};

TEST_F(PaletteTest, DacGetsSixBitValuesInOneBlockCall) {
  Table(kPaletteDac, 2, {255, 128, 3, 4, 8, 252});
  Screen(m, w).ProgramPalette();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].ax, 0x1012);
  EXPECT_EQ(calls[0].bx, 0);  // from register 0
  EXPECT_EQ(calls[0].cx, 2);
  EXPECT_EQ(calls[0].es, w.segment());
  EXPECT_EQ(calls[0].block, (Bytes{63, 32, 0, 1, 2, 63}));
}

TEST_F(PaletteTest, EgaRegistersGetTwoBitsPerComponent) {
  const Bytes rgb = {255,  0, 128, 0, 0,    0, 0x40, 0x40, 0x40, 0x80, 0x80, 0x80,
                     0xC0, 0, 0,   0, 0xC0, 0, 0,    0,    0xC0, 0x3F, 0x7F, 0xBF};
  Table(kPaletteEga, 8, rgb);
  Screen(m, w).ProgramPalette();
  const uint8_t expected[8] = {0x25, 0x00, 0x38, 0x07, 0x24, 0x12, 0x09, 0x11};
  ASSERT_EQ(calls.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(calls[size_t(i)].ax, 0x1000) << i;
    EXPECT_EQ(calls[size_t(i)].bx, (expected[i] << 8) | i) << i;
  }
}

TEST_F(PaletteTest, NothingWithoutATableOrWhenTheCallerSaysNo) {
  Table(kPaletteDac, 2, {255, 128, 3, 4, 8, 252});
  w.Set8(kNoPalette, 1);
  Screen(m, w).ProgramPalette();
  w.Set8(kNoPalette, 0);
  w.Set8(kNoGlobalTable, 0xFF);
  Screen(m, w).ProgramPalette();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(w.Get8(kColourTable), 255);  // not shifted either
}

}  // namespace
}  // namespace gif
