#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pc/bios/bios.h"
#include "pc/clock.h"
#include "pc/fonts/fonts.h"
#include "pc/host/virtual_host.h"
#include "pc/machine.h"
#include "pc/vga/scanout.h"

namespace pc {
namespace {

constexpr uint16_t kTable = 0x3000;  // a free segment for caller tables

struct VideoTest : ::testing::Test {
  VirtualHost host;
  Machine m{host};

  Regs Call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t es = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    r.es = es;
    m.Int(kVectorVideo, r);
    return r;
  }
  uint8_t Bda8(uint16_t at) { return m.memory().Read8({kBiosDataSegment, at}); }
  uint16_t Bda16(uint16_t at) { return m.memory().Read16({kBiosDataSegment, at}); }
  uint8_t Char(int row, int col) { return m.vga().TextMemory()[(row * 80 + col) * 2]; }
  uint8_t Attr(int row, int col) { return m.vga().TextMemory()[(row * 80 + col) * 2 + 1]; }
  uint8_t Pixel(int x, int y) {
    return m.memory().Read8({kGraphicsSegment, uint16_t(y * 320 + x)});
  }
  void SetCursor(int row, int col) { Call(0x0200, 0, 0, uint16_t(row << 8 | col)); }
};

TEST_F(VideoTest, BootLeavesMode3WithTheCursorHome) {
  EXPECT_EQ(Bda8(bios::kVideoMode), 0x03);
  EXPECT_EQ(Bda16(bios::kCursorPositions), 0x0000);
  EXPECT_EQ(m.vga().CursorLocation(), 0);
  Regs r = Call(0x0F00);
  EXPECT_EQ(r.Al(), 0x03);
  EXPECT_EQ(r.Ah(), 80);
  EXPECT_EQ(r.Bh(), 0);
}

TEST_F(VideoTest, ModeSetFillsTheDataAreaAndClearsVideoMemory) {
  const struct {
    uint8_t mode;
    uint16_t columns;
    uint8_t rowsMinusOne;
    uint16_t charHeight;
    uint16_t pageSize;
    bool text;
  } cases[] = {{0x00, 40, 24, 16, 0x0800, true},  {0x01, 40, 24, 16, 0x0800, true},
               {0x02, 80, 24, 16, 0x1000, true},  {0x03, 80, 24, 16, 0x1000, true},
               {0x12, 80, 29, 16, 0x9600, false}, {0x13, 40, 24, 8, 0xFA00, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << std::hex << int(c.mode));
    m.memory().Fill({kTextSegment, 0}, 0x55, 0x8000);
    m.memory().Fill({kGraphicsSegment, 0}, 0x66, 0x10000);
    SetCursor(3, 4);
    Call(c.mode);
    EXPECT_EQ(Bda8(bios::kVideoMode), c.mode);
    EXPECT_EQ(Bda16(bios::kColumns), c.columns);
    EXPECT_EQ(Bda8(bios::kRows), c.rowsMinusOne);
    EXPECT_EQ(Bda16(bios::kCharHeight), c.charHeight);
    EXPECT_EQ(Bda16(bios::kPageSize), c.pageSize);
    EXPECT_EQ(Bda16(bios::kPageStart), 0);
    EXPECT_EQ(Bda8(bios::kActivePage), 0);
    EXPECT_EQ(Bda16(bios::kCursorPositions), 0);
    EXPECT_EQ(m.vga().LineCompare(), 0x3FF);
    EXPECT_EQ(m.vga().StartAddress(), 0);
    if (c.text) {
      EXPECT_EQ(Char(24, 79), 0x20);
      EXPECT_EQ(Attr(24, 79), 0x07);
      EXPECT_EQ(Bda16(bios::kCursorShape), 0x0607);
    }
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(m.vga().Plane(p)[0], 0);
      EXPECT_EQ(m.vga().Plane(p)[0xFFFF], 0);
    }
  }
  // Bit 7 keeps memory; the mode query reports it back.
  m.memory().Fill({kGraphicsSegment, 0}, 0x66, 100);
  Call(0x0093);
  EXPECT_EQ(Pixel(99, 0), 0x66);
  EXPECT_EQ(Call(0x0F00).Al(), 0x93);
  // A mode this VGA does not offer changes nothing.
  for (uint8_t mode : {0x07, 0x0D, 0x14, 0x7F}) {
    Call(mode);
    EXPECT_EQ(Bda8(bios::kVideoMode), 0x13) << int(mode);
    EXPECT_EQ(Pixel(99, 0), 0x66);
  }
}

TEST_F(VideoTest, TextModesLoadTheEgaColoursBehindTheAttributeRegisters) {
  Call(0x0003);
  const uint8_t registers[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Call(0x1007, uint16_t(i)).Bh(), registers[i]) << i;
  const struct {
    int entry;
    uint8_t r, g, b;
  } entries[] = {{0x00, 0, 0, 0},    {0x01, 0, 0, 42},   {0x07, 42, 42, 42}, {0x14, 42, 21, 0},
                 {0x38, 21, 21, 21}, {0x3E, 63, 63, 21}, {0x3F, 63, 63, 63}, {0x2A, 21, 42, 21},
                 {0x24, 63, 0, 0},   {0x40, 0, 0, 0},    {0xFF, 0, 0, 0}};
  for (const auto& e : entries) {
    Regs r = Call(0x1015, uint16_t(e.entry));
    EXPECT_EQ(r.Dh(), e.r) << e.entry;
    EXPECT_EQ(r.Ch(), e.g) << e.entry;
    EXPECT_EQ(r.Cl(), e.b) << e.entry;
  }
}

TEST_F(VideoTest, Mode13hLoadsTheStandardPalette) {
  Call(0x0013);
  const struct {
    int entry;
    uint8_t r, g, b;
  } entries[] = {{0, 0, 0, 0},      {6, 42, 21, 0},   {15, 63, 63, 63}, {16, 0, 0, 0},
                 {23, 24, 24, 24},  {31, 63, 63, 63}, {32, 0, 0, 63},   {36, 63, 0, 63},
                 {40, 63, 0, 0},    {44, 63, 63, 0},  {48, 0, 63, 0},   {52, 0, 63, 63},
                 {55, 0, 16, 63},   {56, 31, 31, 63}, {80, 45, 45, 63}, {104, 0, 0, 28},
                 {112, 28, 0, 0},   {176, 0, 0, 16},  {200, 8, 8, 16},  {224, 11, 11, 16},
                 {247, 11, 12, 16}, {248, 0, 0, 0},   {255, 0, 0, 0}};
  for (const auto& e : entries) {
    Regs r = Call(0x1015, uint16_t(e.entry));
    EXPECT_EQ((std::vector<int>{r.Dh(), r.Ch(), r.Cl()}), (std::vector<int>{e.r, e.g, e.b}))
        << "entry " << e.entry;
  }
}

TEST_F(VideoTest, CursorShapeIsScaledFromTheEightLineCell) {
  const struct {
    uint16_t cx;
    uint8_t start, end;  // CRTC 0Ah and 0Bh
  } cases[] = {{0x0607, 0x0D, 0x0E}, {0x0007, 0x00, 0x0E}, {0x0001, 0x00, 0x03},
               {0x0407, 0x08, 0x0E}, {0x2000, 0x20, 0x00}, {0x2607, 0x26, 0x07},
               {0x0E0F, 0x0E, 0x0F}, {0x0706, 0x07, 0x06}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.cx);
    Call(0x0100, 0, c.cx);
    EXPECT_EQ(m.vga().CrtcRegister(0x0A), c.start);
    EXPECT_EQ(m.vga().CrtcRegister(0x0B), c.end);
    EXPECT_EQ(Bda16(bios::kCursorShape), c.cx);
    EXPECT_EQ(Call(0x0300).cx, c.cx);
  }
}

TEST_F(VideoTest, CursorPositionsArePerPageAndTheActivePageMovesTheDisplay) {
  Call(0x0200, 0x0000, 0, 0x050A);  // page 0, row 5, column 10
  EXPECT_EQ(m.vga().CursorLocation(), 5 * 80 + 10);
  Call(0x0200, 0x0100, 0, 0x0102);  // page 1: remembered, not shown
  EXPECT_EQ(m.vga().CursorLocation(), 5 * 80 + 10);
  EXPECT_EQ(Call(0x0300, 0x0100).dx, 0x0102);
  Call(0x0501);
  EXPECT_EQ(Bda8(bios::kActivePage), 1);
  EXPECT_EQ(Bda16(bios::kPageStart), 0x1000);
  EXPECT_EQ(m.vga().StartAddress(), 0x0800);
  EXPECT_EQ(m.vga().CursorLocation(), 0x0800 + 1 * 80 + 2);
  // Out of range: nothing happens.
  Call(0x0508);
  Call(0x0200, 0x0800, 0, 0x0303);
  EXPECT_EQ(Bda8(bios::kActivePage), 1);
  EXPECT_EQ(m.vga().CursorLocation(), 0x0800 + 1 * 80 + 2);
  Call(0x0013);
  Call(0x0501);  // mode 13h has a single page
  EXPECT_EQ(Bda8(bios::kActivePage), 0);
}

TEST_F(VideoTest, ScrollingMovesTheWindowAndBlanksNewLinesInTheGivenAttribute) {
  struct Cell {
    int row, col;
    char ch;
    uint8_t attr;
  };
  const struct {
    const char* name;
    uint16_t ax;
    uint16_t dx;  // bottom right corner
    std::vector<Cell> expect;
  } cases[] = {
      {"up one",
       0x0601,
       0x0305,
       {{1, 2, 'C', 7},
        {2, 5, 'D', 7},
        {3, 2, ' ', 0x1E},
        {3, 5, ' ', 0x1E},
        {1, 1, 'B', 7},
        {1, 6, 'B', 7},
        {0, 2, 'A', 7},
        {4, 2, 'E', 7}}},
      {"up two", 0x0602, 0x0305, {{1, 2, 'D', 7}, {2, 2, ' ', 0x1E}, {3, 4, ' ', 0x1E}}},
      {"down one",
       0x0701,
       0x0305,
       {{1, 2, ' ', 0x1E}, {2, 2, 'B', 7}, {3, 5, 'C', 7}, {4, 2, 'E', 7}, {0, 5, 'A', 7}}},
      {"clear",
       0x0600,
       0x0305,
       {{1, 2, ' ', 0x1E}, {3, 5, ' ', 0x1E}, {1, 1, 'B', 7}, {4, 3, 'E', 7}}},
      {"more lines than the window", 0x0609, 0x0305, {{2, 3, ' ', 0x1E}, {4, 3, 'E', 7}}},
      {"corner beyond the screen",
       0x0601,
       0x63FF,
       {{1, 79, 'C', 7}, {23, 2, 'Y', 7}, {24, 2, ' ', 0x1E}, {24, 79, ' ', 0x1E}, {1, 1, 'B', 7}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int row = 0; row < 25; ++row)
      for (int col = 0; col < 80; ++col) {
        m.vga().TextMemory()[(row * 80 + col) * 2] = uint8_t('A' + row);
        m.vga().TextMemory()[(row * 80 + col) * 2 + 1] = 7;
      }
    Call(c.ax, 0x1E00, 0x0102, c.dx);  // window from row 1, column 2
    for (const Cell& e : c.expect) {
      EXPECT_EQ(Char(e.row, e.col), uint8_t(e.ch)) << e.row << "," << e.col;
      EXPECT_EQ(Attr(e.row, e.col), e.attr) << e.row << "," << e.col;
    }
  }
  // A window whose top lies below its bottom is left alone.
  Call(0x0600, 0x1E00, 0x0500, 0x0279);
  EXPECT_EQ(Char(3, 0), 'D');
}

TEST_F(VideoTest, Mode13hScrollFillsWithColourBh) {
  Call(0x0013);
  for (int y = 0; y < 24; ++y)
    m.memory().Fill({kGraphicsSegment, uint16_t(y * 320)}, uint8_t(y + 1), 320);
  Call(0x0601, 0x2A00, 0x0000, 0x0101);  // cell rows 0-1, columns 0-1, up one
  EXPECT_EQ(Pixel(0, 0), 9);             // from pixel row 8
  EXPECT_EQ(Pixel(15, 7), 16);           // from pixel row 15
  EXPECT_EQ(Pixel(16, 0), 1);            // column 2 is outside the window
  EXPECT_EQ(Pixel(0, 8), 0x2A);
  EXPECT_EQ(Pixel(15, 15), 0x2A);
  EXPECT_EQ(Pixel(0, 16), 17);
}

TEST_F(VideoTest, Mode13hCharacterWriterPaintsTheWholeCell) {
  Call(0x0013);
  m.memory().Fill({kGraphicsSegment, 0}, 9, 64000);
  SetCursor(1, 2);
  Call(0x0900 | 'A', 0x008F, 2);  // colour 8Fh, all eight bits as they are, twice
  for (int cell = 2; cell <= 3; ++cell) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        bool set = kFont8x8['A' * 8 + y] & (0x80 >> x);
        ASSERT_EQ(Pixel(cell * 8 + x, 8 + y), set ? 0x8F : 0) << cell << ":" << x << "," << y;
      }
    }
  }
  EXPECT_EQ(Pixel(32, 8), 9);          // the next cell is untouched
  EXPECT_EQ(Pixel(16, 7), 9);          // so is the row above
  EXPECT_EQ(Call(0x0300).dx, 0x0102);  // the cursor did not move
  // Teletype output writes in colour BL and moves on.
  Call(0x0E00 | 0xDB, 0x0042);
  EXPECT_EQ(Pixel(16, 8), 0x42);
  EXPECT_EQ(Pixel(23, 15), 0x42);
  EXPECT_EQ(Call(0x0300).dx, 0x0103);
  // Reading the cell back recognises the glyph.
  SetCursor(1, 3);
  EXPECT_EQ(Call(0x0800).Al(), 'A');
}

// What a host reads of the characters in a graphics mode: "row,column:ch"
// for each cell still showing its glyph.
std::string PictureTextOf(const Vga& vga) {
  std::string s;
  for (const PictureTextCell& t : ReadPictureText(vga))
    s += std::to_string(t.row) + "," + std::to_string(t.column) + ":" + char(t.ch) + " ";
  return s;
}

TEST_F(VideoTest, GraphicsCharactersStayKnownWhileTheirPixelsAreTheGlyph) {
  Call(0x0013);
  m.vga().SetDacEntry(0xAA, 63, 0, 0);
  m.memory().Fill({kGraphicsSegment, 0}, 9, 64000);  // a picture under the text
  SetCursor(1, 2);
  Call(0x0900 | 'A', 0x00AA, 2);  // all eight bits are colour
  SetCursor(1, 4);
  Call(0x0900 | ' ', 0x00AA, 1);
  std::vector<PictureTextCell> cells = ReadPictureText(m.vga());
  ASSERT_EQ(cells.size(), 3u);
  // Where each lies in the doubled picture, in its colours as shown.
  EXPECT_EQ(cells[0].x, 32);
  EXPECT_EQ(cells[0].y, 16);
  EXPECT_EQ(cells[0].width, 16);
  EXPECT_EQ(cells[0].height, 16);
  EXPECT_EQ(cells[0].fg, 0xFF0000u);
  EXPECT_EQ(cells[0].bg, 0x000000u);
  // A pixel of the picture drawn through a letter, even in the letter's
  // own colour where its background was, turns the cell into picture; the
  // same pixel put back makes it text again.
  Call(0x0CAA, 0, 3 * 8 + 7, 1 * 8 + 7);
  EXPECT_EQ(PictureTextOf(m.vga()), "1,2:A 1,4:  ");
  Call(0x0C00, 0, 3 * 8 + 7, 1 * 8 + 7);
  EXPECT_EQ(PictureTextOf(m.vga()), "1,2:A 1,3:A 1,4:  ");
  // Memory written past the BIOS counts the same.
  m.memory().Write8({kGraphicsSegment, uint16_t(8 * 320 + 16)}, 0xAA);
  EXPECT_EQ(PictureTextOf(m.vga()), "1,3:A 1,4:  ");
  // A scroll moves the characters with their pixels and forgets the rows
  // it fills.
  SetCursor(2, 0);
  Call(0x0900 | 'B', 0x00AA, 1);
  Call(0x0601, 0x0000, 0x0100, 0x0227);  // rows 1-2 up one
  EXPECT_EQ(PictureTextOf(m.vga()), "1,0:B ");
  // Text that the display no longer shows as the mode set laid it out.
  m.vga().SetCrtcRegister(crtc::kStartAddressLow, 80);
  EXPECT_EQ(PictureTextOf(m.vga()), "");
  m.vga().SetCrtcRegister(crtc::kStartAddressLow, 0);
  EXPECT_EQ(PictureTextOf(m.vga()), "1,0:B ");
  // A mode set forgets everything.
  Call(0x0013);
  EXPECT_EQ(PictureTextOf(m.vga()), "");
  Call(0x0003);
  Call(0x0900 | 'C', 0x0007, 1);
  EXPECT_EQ(PictureTextOf(m.vga()), "");
}

TEST_F(VideoTest, SixteenColourCharactersAndTheirExclusiveOrWrites) {
  Call(0x0012);
  SetCursor(29, 79);
  Call(0x0900 | 'Z', 0x000E, 1);
  std::vector<PictureTextCell> cells = ReadPictureText(m.vga());
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].x, 79 * 8);
  EXPECT_EQ(cells[0].y, 29 * 16);
  EXPECT_EQ(cells[0].width, 8);
  EXPECT_EQ(cells[0].height, 16);
  EXPECT_EQ(cells[0].fg, 0xFFFF55u);  // yellow
  // Drawn again by exclusive or, the letter is gone; once more, it is back.
  Call(0x0900 | 'Z', 0x008E, 1);
  EXPECT_EQ(PictureTextOf(m.vga()), "");
  Call(0x0900 | 'Z', 0x008E, 1);
  EXPECT_EQ(PictureTextOf(m.vga()), "29,79:Z ");
}

TEST_F(VideoTest, WritingCharactersLeavesTheCursorAndRespectsThePage) {
  SetCursor(2, 78);
  Call(0x0900 | 'x', 0x0031, 4);
  EXPECT_EQ(Char(2, 78), 'x');
  EXPECT_EQ(Attr(2, 78), 0x31);
  EXPECT_EQ(Char(3, 1), 'x');  // runs on into the next row
  EXPECT_EQ(Char(3, 2), ' ');
  EXPECT_EQ(Call(0x0300).dx, 0x024E);
  Call(0x0A00 | 'y', 0x0000, 1);  // character only
  EXPECT_EQ(Char(2, 78), 'y');
  EXPECT_EQ(Attr(2, 78), 0x31);
  Regs r = Call(0x0800);
  EXPECT_EQ(r.ax, 0x3100 | 'y');
  // Never past the end of the page, however large the count.
  SetCursor(24, 79);
  Call(0x0900 | 'z', 0x0007, 0xFFFF);
  EXPECT_EQ(Char(24, 79), 'z');
  EXPECT_EQ(m.vga().TextMemory()[80 * 25 * 2], ' ');
}

TEST_F(VideoTest, TeletypeHandlesControlsWrapsAndScrollsTheWholeScreen) {
  auto type = [&](const std::string& s) {
    for (char ch : s) Call(uint16_t(0x0E00 | uint8_t(ch)));
  };
  type("AB\bC\r\nD\a");
  EXPECT_EQ(Char(0, 0), 'A');
  EXPECT_EQ(Char(0, 1), 'C');
  EXPECT_EQ(Char(1, 0), 'D');
  EXPECT_EQ(m.BeepCount(), 1);
  EXPECT_EQ(host.beeps.size(), 1u);
  EXPECT_EQ(Call(0x0300).dx, 0x0101);
  // The last column wraps to the next row.
  SetCursor(5, 79);
  type("EF");
  EXPECT_EQ(Char(5, 79), 'E');
  EXPECT_EQ(Char(6, 0), 'F');
  // A line feed on the last row scrolls rows 0-24 up; the new row takes the
  // attribute at the cursor.
  m.vga().TextMemory()[(24 * 80 + 3) * 2 + 1] = 0x4F;
  SetCursor(24, 3);
  type("\n");
  EXPECT_EQ(Char(0, 0), 'D');
  EXPECT_EQ(Char(5, 0), 'F');
  EXPECT_EQ(Attr(24, 0), 0x4F);
  EXPECT_EQ(Char(24, 0), ' ');
  EXPECT_EQ(Call(0x0300).dx, 0x1803);
}

TEST_F(VideoTest, DacBlockServicesTakeUntilTheNextFrame) {
  host.now_ = FrameStart(5) + 12345;
  std::vector<uint8_t> table(768);
  for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i * 7 % 64);
  m.memory().Write({kTable, 0}, table.data(), table.size());

  Call(0x1012, 0, 256, 0, kTable);
  EXPECT_EQ(m.Now(), FrameStart(6));
  EXPECT_TRUE(std::equal(table.begin(), table.end(), m.vga().Dac().begin()));

  m.memory().Fill({kTable, 0x1000}, 0xEE, 768);
  Call(0x1017, 0, 256, 0x1000, kTable);
  EXPECT_EQ(m.Now(), FrameStart(7));
  std::vector<uint8_t> back(768);
  m.memory().Read({kTable, 0x1000}, back.data(), back.size());
  EXPECT_EQ(back, table);

  // A count running past entry 255 stops there; a first entry past it does
  // nothing at all, at once.
  m.memory().Fill({kTable, 0x2000}, 0x01, 768);
  Call(0x1012, 250, 10, 0x2000, kTable);
  EXPECT_EQ(m.vga().Dac()[250 * 3], 1);
  EXPECT_EQ(m.vga().Dac()[767], 1);
  EXPECT_EQ(m.vga().Dac()[0], table[0]);
  Nanos before = m.Now();
  Call(0x1012, 256, 1, 0x2000, kTable);
  Call(0x1017, 300, 1, 0x2000, kTable);
  EXPECT_EQ(m.Now(), before);
  // One register at a time is immediate.
  Call(0x1010, 3, 0x2A15, 0x3F00);
  EXPECT_EQ(m.Now(), before);
  EXPECT_EQ(m.vga().Dac()[9], 0x3F);
  EXPECT_EQ(m.vga().Dac()[10], 0x2A);
  EXPECT_EQ(m.vga().Dac()[11], 0x15);
}

TEST_F(VideoTest, PaletteRegistersBlinkAndDisplayCombination) {
  Call(0x1000, 0x3F06);  // register 6 = 3Fh
  EXPECT_EQ(m.vga().AttributeRegister(6), 0x3F);
  EXPECT_EQ(Call(0x1007, 0x0006).Bh(), 0x3F);
  EXPECT_TRUE(m.vga().AttributeIndex() & 0x20);  // the screen is back on
  Call(0x1000, 0x0115);                          // no such register: nothing
  Call(0x1003, 0x0000);
  EXPECT_FALSE(m.vga().AttributeRegister(0x10) & 0x08);
  Call(0x1003, 0x0001);
  EXPECT_TRUE(m.vga().AttributeRegister(0x10) & 0x08);
  Call(0x1003, 0x0002);
  EXPECT_TRUE(m.vga().AttributeRegister(0x10) & 0x08);
  Call(0x1001, 0x0500);
  EXPECT_EQ(m.vga().AttributeRegister(0x11), 0x05);

  Regs r = Call(0x1A00);
  EXPECT_EQ(r.Al(), 0x1A);
  EXPECT_EQ(r.Bl(), 0x08);
}

TEST_F(VideoTest, ArbitraryArgumentsStayInsideEveryBuffer) {
  // Any register values, including cursor positions and pages far out of
  // range left behind by earlier calls, in every mode; run under the
  // sanitizers this shows no call reaches outside memory it owns.
  std::mt19937 rng(99);
  const uint8_t functions[] = {0x00, 0x01, 0x02, 0x03, 0x05, 0x06, 0x07, 0x08, 0x09,
                               0x0A, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x1A};
  const uint8_t modes[] = {0x00, 0x03, 0x12, 0x13};
  for (int i = 0; i < 3000; ++i) {
    uint8_t ah = functions[rng() % std::size(functions)];
    uint16_t ax = uint16_t(ah << 8 | (rng() & 0xFF));
    if (ah == 0x00) ax = modes[rng() % std::size(modes)];
    // Tables stay in a segment of their own, so the calls that write one
    // cannot knock out the vector table they are reached through.
    Call(ax, uint16_t(rng()), uint16_t(rng()), uint16_t(rng()), kTable);
  }
  Call(0x0003);  // still answering
  EXPECT_EQ(Bda8(bios::kVideoMode), 0x03);
  Picture pic;
  ScanOut(m.vga(), 0, pic);
  EXPECT_EQ(pic.pixels.size(), size_t(pic.width) * size_t(pic.height));
}

}  // namespace
}  // namespace pc
