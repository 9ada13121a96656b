#include "pc/vga/scanout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "pc/fonts/fonts.h"
#include "pc/ports.h"
#include "pc/vga/modes.h"

namespace pc {
namespace {

constexpr uint32_t Rgb(int r, int g, int b) {
  return uint32_t((r * 255 + 31) / 63) << 16 | uint32_t((g * 255 + 31) / 63) << 8 |
         uint32_t((b * 255 + 31) / 63);
}

struct ScanOutTest : ::testing::Test {
  Vga vga;
  Picture pic;

  uint32_t At(int x, int y) const { return pic.pixels[size_t(y) * pic.width + x]; }
  void Shoot(int64_t frame = 0) { ScanOut(vga, frame, pic); }
  void Crtc(uint8_t index, uint8_t v) {
    vga.Out(ports::kCrtcIndex, index);
    vga.Out(ports::kCrtcData, v);
  }
  void SetLineCompare(int v) {
    Crtc(crtc::kLineCompare, uint8_t(v));
    Crtc(crtc::kOverflow, uint8_t((vga.CrtcRegister(crtc::kOverflow) & ~0x10) | (v >> 4 & 0x10)));
    Crtc(crtc::kMaxScanLine,
         uint8_t((vga.CrtcRegister(crtc::kMaxScanLine) & ~0x40) | (v >> 3 & 0x40)));
  }
  void SetStart(uint16_t v) {
    Crtc(crtc::kStartAddressHigh, uint8_t(v >> 8));
    Crtc(crtc::kStartAddressLow, uint8_t(v));
  }
  void PutCell(int cell, uint8_t ch, uint8_t attribute) {
    vga.TextMemory()[cell * 2] = ch;
    vga.TextMemory()[cell * 2 + 1] = attribute;
    vga.Touch();
  }
  uint32_t DacRgb(int index) const {
    const uint8_t* e = &vga.Dac()[size_t(index) * 3];
    return Rgb(e[0], e[1], e[2]);
  }
};

TEST_F(ScanOutTest, Mode13hAndTheUnchainedLayoutShowEachPixelAsATwoByTwoBlock) {
  const struct {
    bool chained;
    int x, y;
  } cases[] = {{true, 0, 0}, {true, 5, 3}, {true, 319, 199}, {false, 6, 2}, {false, 319, 199}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.chained ? "chain-4 " : "unchained ") << c.x << "," << c.y);
    vga = Vga();
    LoadVgaMode(vga, 0x13);
    if (c.chained) {
      vga.WriteWindow(uint16_t(c.y * 320 + c.x), 40);
    } else {
      // Pixel x lies in plane x mod 4 at row address + x / 4.
      vga.Out(ports::kSequencerIndex, seq::kMemoryMode);
      vga.Out(ports::kSequencerData, 0x06);
      Crtc(crtc::kUnderline, 0x00);
      Crtc(crtc::kModeControl, 0xE3);
      vga.Out(ports::kSequencerIndex, seq::kMapMask);
      vga.Out(ports::kSequencerData, uint8_t(1 << (c.x & 3)));
      vga.WriteWindow(uint16_t(c.y * 80 + c.x / 4), 40);
    }
    Shoot();
    ASSERT_EQ(pic.width, 640);
    ASSERT_EQ(pic.height, 400);
    uint32_t red = Rgb(63, 0, 0);  // entry 40 of the default palette
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) EXPECT_EQ(At(2 * c.x + dx, 2 * c.y + dy), red);
    // Everything else is colour 0.
    int lit = 0;
    for (uint32_t px : pic.pixels) lit += px != 0;
    EXPECT_EQ(lit, 4);
  }
}

TEST_F(ScanOutTest, LineCompareShowsFrameBufferRowZeroFromThatDisplayLineOn) {
  LoadVgaMode(vga, 0x13);
  // Row r of the frame buffer in colour r + 1, each a colour of its own.
  for (int r = 0; r < 200; ++r) {
    vga.FillWindow(uint16_t(r * 320), uint8_t(r + 1), 320);
    vga.SetDacEntry(uint8_t(r + 1), uint8_t(r & 63), uint8_t(r >> 6), 63);
  }
  // Each frame-buffer row on `linesPerRow` display lines, each of them
  // twice with the double scan, counted again from the line compare.
  const struct {
    uint16_t start;
    int lineCompare;
    int linesPerRow = 2;
    bool doubleScan = false;
  } cases[] = {{0x7FFF, 400},       {0x7FFF, 399},      {0x7FFF, 101},        {0x7FFF, 1},
               {0x7FFF, 0},         {0x0000, 0x3FF},    {0x0000, 200},        {0x0000, 0x3FF, 1},
               {0x0000, 0x3FF, 3},  {0x0000, 0, 1, true}, {0x0000, 137, 3, true}, {0x7FFF, 250, 1, true},
               {0x0000, 77, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " line compare " << c.lineCompare
                                    << " lines a row " << c.linesPerRow << " double scan "
                                    << c.doubleScan);
    SetStart(c.start);
    Crtc(crtc::kMaxScanLine, uint8_t((c.doubleScan ? 0x80 : 0) | (c.linesPerRow - 1)));
    SetLineCompare(c.lineCompare);
    Shoot();
    const int repeat = c.doubleScan ? 2 : 1;
    // Rows from 200 on read memory past the frame buffer, which nothing writes.
    auto rowColour = [&](int row) { return row < 200 ? DacRgb(row + 1) : 0u; };
    for (int line = 0; line < 400; ++line) {
      uint32_t want;
      if (line >= c.lineCompare) {
        want = rowColour((line - c.lineCompare) / repeat / c.linesPerRow);
      } else if (c.start == 0x7FFF) {
        want = 0;
      } else {
        want = rowColour(line / repeat / c.linesPerRow);
      }
      ASSERT_EQ(At(0, line), want) << "line " << line;
      ASSERT_EQ(At(639, line), want) << "line " << line;
    }
  }
}

TEST_F(ScanOutTest, TextColoursGoThroughThePaletteRegistersToTheDac) {
  LoadVgaMode(vga, 0x03);
  PutCell(0, 0xDB, 0x06);
  PutCell(1, 0xDB, 0x0E);
  PutCell(2, 0x20, 0x1F);
  Shoot();
  ASSERT_EQ(pic.width, 720);
  ASSERT_EQ(pic.height, 400);
  EXPECT_EQ(At(0, 0), Rgb(42, 21, 0));   // brown: register 6 holds 14h
  EXPECT_EQ(At(9, 0), Rgb(63, 63, 21));  // yellow: register 14 holds 3Eh
  EXPECT_EQ(At(18, 0), Rgb(0, 0, 42));   // background 1

  // Point register 6 elsewhere, and change the DAC entry behind yellow.
  vga.In(ports::kInputStatus1, false);
  vga.Out(ports::kAttributeIndex, 0x06);
  vga.Out(ports::kAttributeIndex, 0x01);
  vga.Out(ports::kAttributeIndex, 0x20);
  vga.Out(ports::kDacWriteIndex, 0x3E);
  for (uint8_t v : {10, 20, 30}) vga.Out(ports::kDacData, v);
  Shoot();
  EXPECT_EQ(At(0, 0), Rgb(0, 0, 42));
  EXPECT_EQ(At(9, 0), Rgb(10, 20, 30));

  // The pel mask applies to the DAC index.
  vga.Out(ports::kDacPelMask, 0x0F);
  Shoot();
  EXPECT_EQ(At(9, 0), DacRgb(0x3E & 0x0F));
}

TEST_F(ScanOutTest, NinthColumnRepeatsTheEighthOnlyForLineCharactersWithLineGraphicsOn) {
  const struct {
    uint8_t ch;
    bool lineGraphics;
  } cases[] = {{0xC4, true}, {0xC4, false}, {0xDB, true}, {0xDB, false}, {0xDF, true},
               {0xBF, true}, {0xB2, true},  {0xE0, true}, {'_', true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.ch) << (c.lineGraphics ? " on" : " off"));
    vga = Vga();
    LoadVgaMode(vga, 0x03);
    vga.SetAttributeRegister(attr::kModeControl, c.lineGraphics ? 0x0C : 0x08);
    Crtc(crtc::kCursorStart, 0x20);  // no cursor over the cell
    PutCell(0, c.ch, 0x1E);
    Shoot();
    uint32_t fg = Rgb(63, 63, 21), bg = Rgb(0, 0, 42);
    bool repeats = c.lineGraphics && c.ch >= 0xC0 && c.ch <= 0xDF;
    for (int s = 0; s < 16; ++s) {
      bool eighth = kFont8x16[c.ch * 16 + s] & 1;
      EXPECT_EQ(At(7, s), eighth ? fg : bg) << "line " << s;
      EXPECT_EQ(At(8, s), repeats && eighth ? fg : bg) << "line " << s;
    }
  }
}

TEST_F(ScanOutTest, CursorBlinksEveryEightFramesAndCharactersEverySixteen) {
  LoadVgaMode(vga, 0x03);
  PutCell(0, 0xDB, 0x87);  // blinking grey block on black
  PutCell(5, 0x20, 0x07);  // the cursor takes its cell's foreground
  Crtc(crtc::kCursorLocationLow, 5);
  uint32_t grey = Rgb(42, 42, 42);
  const struct {
    int64_t frame;
    bool cursor, character;
  } cases[] = {{0, true, true},    {7, true, true},   {8, false, true},
               {15, false, true},  {16, true, false}, {24, false, false},
               {31, false, false}, {32, true, true},  {40, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    Shoot(c.frame);
    EXPECT_EQ(At(5 * 9, 13), c.cursor ? grey : 0u);  // cursor lines 0Dh-0Eh
    EXPECT_EQ(At(0, 0), c.character ? grey : 0u);
  }
  // With blink off, bit 7 is the bright background and nothing blinks.
  vga.SetAttributeRegister(attr::kModeControl, 0x04);
  PutCell(0, 0x20, 0x87);
  for (int64_t frame : {0, 16, 24}) {
    Shoot(frame);
    EXPECT_EQ(At(0, 0), Rgb(21, 21, 21)) << frame;
  }
}

TEST_F(ScanOutTest, CursorCoversTheLinesOfItsShapeInTheCellAtItsLocation) {
  LoadVgaMode(vga, 0x03);
  for (int cell = 0; cell < 80 * 26; ++cell) PutCell(cell, 0x20, 0x07);
  const struct {
    uint8_t start, end;
    uint16_t startAddress;
    int firstLit, lastLit;  // -1: none
  } cases[] = {
      {0x0D, 0x0E, 0, 13, 14},
      {0x00, 0x0F, 0, 0, 15},
      {0x06, 0x06, 0, 6, 6},
      {0x2D, 0x0E, 0, -1, -1},
      {0x0E, 0x0D, 0, -1, -1},
      {0x0D, 0x0E, 80, 13, 14}};  // the start address moves the screen, not the cursor cell
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << int(c.start) << "-" << int(c.end) << " start " << c.startAddress);
    Crtc(crtc::kCursorStart, c.start);
    Crtc(crtc::kCursorEnd, c.end);
    SetStart(c.startAddress);
    // Cursor at row 2, column 3 of the memory; on screen one row higher
    // when the display starts a row later.
    uint16_t location = 2 * 80 + 3;
    Crtc(crtc::kCursorLocationHigh, uint8_t(location >> 8));
    Crtc(crtc::kCursorLocationLow, uint8_t(location));
    Shoot();
    int screenRow = 2 - c.startAddress / 80;
    for (int s = 0; s < 16; ++s) {
      bool lit = c.firstLit >= 0 && s >= c.firstLit && s <= c.lastLit;
      for (int dot = 0; dot < 9; ++dot)
        ASSERT_EQ(At(3 * 9 + dot, screenRow * 16 + s) != 0, lit) << "line " << s << " dot " << dot;
    }
    // No other cell shows a cursor.
    int lit = 0;
    for (uint32_t px : pic.pixels) lit += px != 0;
    EXPECT_EQ(lit, c.firstLit < 0 ? 0 : 9 * (c.lastLit - c.firstLit + 1));
  }
}

TEST_F(ScanOutTest, FortyColumnTextIsDoubledInWidth) {
  LoadVgaMode(vga, 0x01);
  PutCell(0, 0xDB, 0x0F);
  PutCell(39, 0xDB, 0x0C);
  Shoot();
  ASSERT_EQ(pic.width, 720);
  ASSERT_EQ(pic.height, 400);
  for (int x = 0; x < 18; ++x) EXPECT_EQ(At(x, 0), Rgb(63, 63, 63)) << x;  // nine dots, two each
  EXPECT_EQ(At(18, 0), 0u);
  EXPECT_EQ(At(719, 15), Rgb(63, 21, 21));
}

TEST_F(ScanOutTest, Mode12hShowsFourPlanesThroughThePaletteAndDac) {
  LoadVgaMode(vga, 0x12);
  // Colour 6 at (9, 1): bit 6 of byte 81 in planes 1 and 2.
  vga.Out(ports::kSequencerIndex, seq::kMapMask);
  vga.Out(ports::kSequencerData, 0x06);
  vga.WriteWindow(81, 0x40);
  // Colour 15 across the last byte of the last line.
  vga.Out(ports::kSequencerData, 0x0F);
  vga.WriteWindow(479 * 80 + 79, 0xFF);
  Shoot();
  ASSERT_EQ(pic.width, 640);
  ASSERT_EQ(pic.height, 480);
  EXPECT_EQ(At(9, 1), Rgb(42, 21, 0));
  EXPECT_EQ(At(8, 1), 0u);
  EXPECT_EQ(At(10, 1), 0u);
  EXPECT_EQ(At(9, 0), 0u);
  for (int x = 632; x < 640; ++x) EXPECT_EQ(At(x, 479), Rgb(63, 63, 63)) << x;
  EXPECT_EQ(At(631, 479), 0u);
}

TEST_F(ScanOutTest, ScreenIsDarkWhileThePaletteIsOpenOrTheSequencerBlanksIt) {
  LoadVgaMode(vga, 0x03);
  PutCell(0, 0xDB, 0x0F);
  Shoot();
  ASSERT_NE(At(0, 0), 0u);
  vga.In(ports::kInputStatus1, false);
  vga.Out(ports::kAttributeIndex, 0x00);  // palette address source off
  Shoot();
  EXPECT_EQ(At(0, 0), 0u);
  vga.Out(ports::kAttributeIndex, 0x00);  // (data)
  vga.Out(ports::kAttributeIndex, 0x20);
  vga.Out(ports::kSequencerIndex, seq::kClockingMode);
  vga.Out(ports::kSequencerData, 0x20);
  Shoot();
  EXPECT_EQ(At(0, 0), 0u);
}

TEST_F(ScanOutTest, AnyRegisterStateGivesABoundedPicture) {
  // Programs may leave the registers in any state; the picture must still
  // come out whole, from memory inside the planes and the text buffer.
  std::mt19937 rng(1234);
  for (int round = 0; round < 300; ++round) {
    LoadVgaMode(vga, uint8_t(std::array<int, 4>{0x01, 0x03, 0x12, 0x13}[rng() % 4]));
    for (int i = 0; i < 20; ++i) {
      uint16_t port = uint16_t(0x3C0 + rng() % 32);
      if (rng() % 2) vga.In(port, rng() % 2);
      vga.Out(port, uint8_t(rng()));
      vga.WriteWindow(uint16_t(rng()), uint8_t(rng()));
    }
    ScanOut(vga, int64_t(rng()) - 1000, pic);
    ASSERT_GE(pic.width, 8);
    ASSERT_LE(pic.width, 1440);
    ASSERT_GE(pic.height, 1);
    ASSERT_LE(pic.height, 1024);
    ASSERT_EQ(pic.pixels.size(), size_t(pic.width) * size_t(pic.height));
  }
}

// The kept picture must be what a full scan-out gives, whatever happened
// in between, and a line left unmarked must be the line shown before.
TEST_F(ScanOutTest, IncrementalScanOutAlwaysMatchesAFullScanOutAndMarksEveryChangedLine) {
  const struct {
    const char* what;
    uint8_t mode;
    bool unchained;
    bool halfDotClock = false;
  } cases[] = {{"mode 13h", 0x13, false},
               {"unchained 256 colours", 0x13, true},
               {"256 colours, dot clock halved", 0x13, false, true},
               {"mode 12h", 0x12, false},
               {"80x25 text", 0x03, false},
               {"40x25 text", 0x01, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(99);
    vga = Vga();
    LoadVgaMode(vga, c.mode);
    if (c.unchained) {
      vga.Out(ports::kSequencerIndex, seq::kMemoryMode);
      vga.Out(ports::kSequencerData, 0x06);
      Crtc(crtc::kUnderline, 0x00);
      Crtc(crtc::kModeControl, 0xE3);
    }
    if (c.halfDotClock) {
      vga.Out(ports::kSequencerIndex, seq::kClockingMode);
      vga.Out(ports::kSequencerData, uint8_t(vga.SequencerRegister(seq::kClockingMode) | 0x08));
    }
    IncrementalScanOut kept;
    // The same kept as pixel values where it can, which must come to the
    // same picture and the same spans.
    IncrementalScanOut values;
    values.KeepPixels(false);
    Picture before;
    int64_t frame = 0;
    for (int step = 0; step < 400; ++step) {
      SCOPED_TRACE(step);
      int burst = int(rng() % 4);
      for (int i = 0; i < burst; ++i) {
        uint16_t at = uint16_t(rng());
        switch (rng() % 16) {
          case 0:
          case 1:
          case 2:
            vga.WriteWindow(at, uint8_t(rng()));
            break;
          case 3:
          case 4: {
            std::vector<uint8_t> band(size_t(rng() % 2000), uint8_t(rng()));
            vga.WriteWindowBlock(at, band.data(), band.size());
            break;
          }
          case 5:
            vga.FillWindow(at, uint8_t(rng()), rng() % 700);
            break;
          case 6:
            vga.Out(ports::kSequencerIndex, seq::kMapMask);
            vga.Out(ports::kSequencerData, uint8_t(rng() % 16));
            break;
          case 7:
            // Mostly the few colours text and the first writes show.
            vga.SetDacEntry(uint8_t(rng() % 4 ? rng() % 20 : rng()), uint8_t(rng()), uint8_t(rng()),
                            uint8_t(rng()));
            break;
          case 8:
            SetStart(uint16_t(rng() % 3 == 0 ? 0 : rng()));
            break;
          case 9:
            SetLineCompare(rng() % 2 ? 0x3FF : int(rng() % 480));
            break;
          case 10:
            PutCell(int(rng() % 2000), uint8_t(rng()), uint8_t(rng()));
            break;
          case 11:
            vga.SetAttributeRegister(uint8_t(rng() % 16), uint8_t(rng()));
            break;
          case 12:
            vga.MutablePlane(int(rng() % 4))[at] = uint8_t(rng());
            break;
          case 13:
            // Mostly the same value again, which changes nothing.
            vga.SetChain4Byte(at, rng() % 2 ? vga.Chain4Byte(at) : uint8_t(rng()));
            break;
          case 14:
            Crtc(crtc::kCursorLocationLow, uint8_t(rng()));
            break;
          default:
            if (rng() % 8 == 0) LoadVgaMode(vga, c.mode);  // mode changes, and back
            if (rng() % 16 == 0) LoadVgaMode(vga, rng() % 2 ? 0x03 : 0x13);
            if (rng() % 16 == 0) vga.Out(ports::kDacPelMask, rng() % 2 ? 0xFF : uint8_t(rng()));
            break;
        }
      }
      frame += rng() % 3 == 0 ? int64_t(rng() % 12) : 0;
      kept.Update(vga, frame);
      values.Update(vga, frame);
      Shoot(frame);
      ASSERT_EQ(values.changedSpans(), kept.changedSpans());
      ASSERT_EQ(values.changedLines(), kept.changedLines());
      ASSERT_EQ(values.picture().width, pic.width);
      ASSERT_EQ(values.picture().height, pic.height);
      if (values.indexed()) {
        const int n = values.valuesPerLine(), dots = values.dots();
        ASSERT_EQ(n * dots, pic.width);
        ASSERT_EQ(values.values().size(), size_t(n) * size_t(pic.height));
        std::vector<uint32_t> shown(pic.pixels.size());
        for (size_t i = 0; i < shown.size(); ++i) {
          size_t y = i / size_t(pic.width), x = i % size_t(pic.width);
          shown[i] = values.colours()[values.values()[y * size_t(n) + x / size_t(dots)]];
        }
        ASSERT_EQ(shown, pic.pixels);
      } else {
        ASSERT_EQ(values.picture().pixels, pic.pixels);
      }
      const Picture& got = kept.picture();
      ASSERT_EQ(got.width, pic.width);
      ASSERT_EQ(got.height, pic.height);
      ASSERT_EQ(got.pixels, pic.pixels);
      ASSERT_EQ(kept.changedLines().size(), size_t(pic.height));
      ASSERT_EQ(kept.changedSpans().size(), size_t(pic.height));
      // A line said to repeat the one above is alike, as a host takes it.
      ASSERT_EQ(kept.repeatedLines().size(), size_t(pic.height));
      for (int y = 0; y < pic.height; ++y) {
        if (!kept.repeatedLines()[size_t(y)]) continue;
        ASSERT_GT(y, 0);
        ASSERT_TRUE(std::equal(&pic.pixels[size_t(y) * pic.width],
                               &pic.pixels[size_t(y + 1) * pic.width],
                               &pic.pixels[size_t(y - 1) * pic.width]))
            << "line " << y;
      }
      if (before.width == pic.width && before.height == pic.height) {
        for (int y = 0; y < pic.height; ++y) {
          IncrementalScanOut::Span span = kept.changedSpans()[size_t(y)];
          ASSERT_EQ(bool(kept.changedLines()[size_t(y)]), !span.Empty()) << "line " << y;
          const uint32_t* now = &pic.pixels[size_t(y) * pic.width];
          const uint32_t* was = &before.pixels[size_t(y) * pic.width];
          if (span.Empty()) {
            ASSERT_TRUE(std::equal(now, now + pic.width, was))
                << "line " << y << " changed unmarked";
            continue;
          }
          // From the first changed pixel to the last, and nothing outside.
          ASSERT_TRUE(span.first >= 0 && span.end <= pic.width) << "line " << y;
          ASSERT_NE(now[span.first], was[span.first]) << "line " << y;
          ASSERT_NE(now[span.end - 1], was[span.end - 1]) << "line " << y;
          ASSERT_TRUE(std::equal(now, now + span.first, was)) << "line " << y;
          ASSERT_TRUE(std::equal(now + span.end, now + pic.width, was + span.end)) << "line " << y;
        }
      }
      before = pic;
    }
  }
}

TEST_F(ScanOutTest, IncrementalScanOutMarksOnlyTheLinesThatShowAWrite) {
  LoadVgaMode(vga, 0x13);
  IncrementalScanOut kept;
  kept.Update(vga, 0);
  EXPECT_EQ(std::count(kept.changedLines().begin(), kept.changedLines().end(), 1), 400);
  kept.Update(vga, 1);
  EXPECT_EQ(std::count(kept.changedLines().begin(), kept.changedLines().end(), 1), 0);
  const struct {
    const char* what;
    uint16_t offset;
    uint8_t value;
    std::vector<int> lines;
  } cases[] = {
      {"a pixel of row 10", 10 * 320 + 7, 4, {20, 21}},
      {"the same value again", 10 * 320 + 7, 4, {}},
      {"the last pixel", 199 * 320 + 319, 9, {398, 399}},
      {"past the frame buffer", 64000, 9, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vga.WriteWindow(c.offset, c.value);
    kept.Update(vga, 2);
    std::vector<int> lines;
    for (int y = 0; y < 400; ++y)
      if (kept.changedLines()[size_t(y)]) lines.push_back(y);
    EXPECT_EQ(lines, c.lines);
  }
  // Another Vga's picture is not taken for this one's.
  Vga other;
  LoadVgaMode(other, 0x13);
  other.WriteWindow(0, 1);
  kept.Update(other, 2);
  Shoot(2);
  ScanOut(other, 2, pic);
  EXPECT_EQ(kept.picture().pixels, pic.pixels);
}

// A question's cursor blinking on a full text screen: each blink scans
// only the rows that can blink, and the picture stays the whole one.
TEST_F(ScanOutTest, IncrementalScanOutRescansForABlinkOnlyTheRowsThatBlink) {
  LoadVgaMode(vga, 0x03);
  for (int cell = 0; cell < 2000; ++cell) PutCell(cell, uint8_t('A' + cell % 26), 0x1F);
  PutCell(3 * 80 + 7, 'B', 0x9E);  // row 3 blinks
  Crtc(crtc::kCursorLocationHigh, uint8_t((10 * 80 + 2) >> 8));
  Crtc(crtc::kCursorLocationLow, uint8_t(10 * 80 + 2));  // the cursor in row 10
  IncrementalScanOut kept;
  kept.Update(vga, 0);
  for (int64_t frame : {8, 16, 24, 32, 40}) {
    SCOPED_TRACE(frame);
    kept.Update(vga, frame);
    EXPECT_EQ(kept.linesScanned(), 2 * 16);
    for (int y = 0; y < 400; ++y) {
      if (kept.changedLines()[size_t(y)]) {
        EXPECT_TRUE(y / 16 == 3 || y / 16 == 10) << y;
      }
    }
    Shoot(frame);
    ASSERT_EQ(kept.picture().pixels, pic.pixels);
  }
  // With blink off, bit 7 is a bright background: only the cursor's row.
  vga.SetAttributeRegister(attr::kModeControl, 0x04);
  kept.Update(vga, 40);
  kept.Update(vga, 48);
  EXPECT_EQ(kept.linesScanned(), 16);
  Shoot(48);
  EXPECT_EQ(kept.picture().pixels, pic.pixels);
}

// With colours cycling every frame, only the lines that show a changed
// colour may be drawn again.
TEST_F(ScanOutTest, IncrementalScanOutRedrawsForAColourOnlyTheLinesThatShowIt) {
  IncrementalScanOut kept;
  // The lines that changed; `scans`: how many lines must have been read
  // from memory to find them (-1: not checked).
  auto changed = [&](int scans = -1) {
    kept.Update(vga, 0);
    if (scans >= 0) {
      EXPECT_EQ(kept.linesScanned(), scans);
    }
    Shoot();
    EXPECT_EQ(kept.picture().pixels, pic.pixels);
    std::vector<int> lines;
    for (size_t y = 0; y < kept.changedLines().size(); ++y)
      if (kept.changedLines()[y]) lines.push_back(int(y));
    return lines;
  };
  auto range = [](int first, int end) {
    std::vector<int> v;
    for (int y = first; y < end; ++y) v.push_back(y);
    return v;
  };
  using Lines = std::vector<int>;

  // Mode 13h: row 10 in colour 5, row 11 in colours 6 and 7, the rest 0.
  LoadVgaMode(vga, 0x13);
  vga.FillWindow(10 * 320, 5, 320);
  vga.FillWindow(11 * 320, 6, 160);
  vga.FillWindow(11 * 320 + 160, 7, 160);
  changed();
  // One line of each pair is read, the other copied.
  vga.SetDacEntry(5, 1, 2, 3);
  EXPECT_EQ(changed(1), (Lines{20, 21}));
  vga.SetDacEntry(7, 1, 2, 3);
  EXPECT_EQ(changed(1), (Lines{22, 23}));
  vga.SetDacEntry(200, 9, 9, 9);  // shown nowhere
  EXPECT_EQ(changed(0), Lines{});
  // Row 10 takes colour 9: what it showed before no longer counts for it.
  vga.FillWindow(10 * 320, 9, 320);
  EXPECT_EQ(changed(), (Lines{20, 21}));
  vga.SetDacEntry(5, 4, 5, 6);
  EXPECT_EQ(changed(0), Lines{});
  vga.SetDacEntry(9, 4, 5, 6);
  EXPECT_EQ(changed(1), (Lines{20, 21}));
  // A colour and a write in one frame; the page of the write holds the
  // end of row 149 too.
  vga.SetDacEntry(6, 40, 0, 0);
  vga.WriteWindow(150 * 320, 3);
  EXPECT_EQ(changed(3), (Lines{22, 23, 300, 301}));

  // The split screen: the start address at memory no one wrote, the
  // picture's first rows from line 396 on; a colour shows where its rows
  // stand now.
  Crtc(crtc::kStartAddressHigh, 0x7F);
  Crtc(crtc::kStartAddressLow, 0xFF);
  SetLineCompare(396);
  EXPECT_EQ(changed(), (Lines{20, 21, 22, 23, 300, 301}));  // all black now
  SetLineCompare(376);
  EXPECT_EQ(changed(), (Lines{396, 397, 398, 399}));  // rows 10 and 11
  vga.SetDacEntry(9, 0, 63, 0);
  EXPECT_EQ(changed(1), (Lines{396, 397}));
  vga.SetDacEntry(7, 0, 63, 0);
  EXPECT_EQ(changed(1), (Lines{398, 399}));
  vga.SetDacEntry(3, 0, 63, 0);  // row 150 is below the screen
  EXPECT_EQ(changed(0), Lines{});
  vga.SetDacEntry(0, 0, 0, 20);  // the black above the split and rows 0-9
  EXPECT_EQ(changed(), range(0, 396));
  SetLineCompare(0);
  EXPECT_EQ(changed(), (Lines{20, 21, 22, 23, 300, 301, 396, 397, 398, 399}));
  vga.SetDacEntry(9, 0, 0, 63);
  EXPECT_EQ(changed(), (Lines{20, 21}));
  // The pel mask takes every value to another entry.
  vga.Out(ports::kDacPelMask, 0xFE);
  EXPECT_EQ(changed(), (Lines{20, 21, 22, 23, 300, 301}));

  // Text: a cell of row 3 in yellow on blue (entries 3Eh and 1), the rest
  // light grey on black (7 and 0).
  vga = Vga();
  LoadVgaMode(vga, 0x03);
  for (int cell = 0; cell < 80 * 25; ++cell) PutCell(cell, 'x', 0x07);
  PutCell(3 * 80 + 5, 'A', 0x1E);
  Crtc(crtc::kCursorStart, 0x20);  // no cursor
  changed();
  // Lines of row 3 where the glyph of A shows, and the lines of every row
  // where that of x does.
  Lines glyphA, glyphX;
  for (int y = 0; y < 400; ++y) {
    if (y / 16 == 3 && kFont8x16['A' * kFont8x16Height + y % 16]) glyphA.push_back(y);
    if (kFont8x16['x' * kFont8x16Height + y % 16]) glyphX.push_back(y);
  }
  vga.SetDacEntry(0x3E, 63, 0, 0);
  EXPECT_EQ(changed(16), glyphA);
  vga.SetDacEntry(1, 0, 0, 20);
  EXPECT_EQ(changed(16), range(48, 64));
  vga.SetDacEntry(7, 0, 0, 20);
  EXPECT_EQ(changed(400), glyphX);
  vga.SetDacEntry(0x14, 0, 0, 20);  // colour 6 goes there; no cell shows it
  EXPECT_EQ(changed(0), Lines{});
  // The palette register now points colour 14 elsewhere.
  vga.SetAttributeRegister(14, 0x05);
  EXPECT_EQ(changed(), glyphA);
  vga.SetDacEntry(0x3E, 0, 63, 0);
  EXPECT_EQ(changed(0), Lines{});
  vga.SetDacEntry(5, 0, 63, 0);
  EXPECT_EQ(changed(16), glyphA);
}

}  // namespace
}  // namespace pc
