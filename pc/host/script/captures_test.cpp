#include "pc/host/script/captures.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pc/bios/bios.h"
#include "pc/host/virtual_host.h"
#include "pc/machine.h"
#include "pc/ports.h"

namespace pc::capture {
namespace {

struct CapturesTest : ::testing::Test {
  void Layout(int columns, int rows) {
    m.memory().Write16({kBiosDataSegment, bios::kColumns}, uint16_t(columns));
    m.memory().Write8({kBiosDataSegment, bios::kRows}, uint8_t(rows - 1));
  }
  void Cell(int index, uint8_t ch, uint8_t attr) {
    m.vga().TextMemory()[index * 2] = ch;
    m.vga().TextMemory()[index * 2 + 1] = attr;
  }
  void Crtc(uint8_t index, uint8_t value) {
    m.Out8(ports::kCrtcIndex, index);
    m.Out8(ports::kCrtcData, value);
  }
  void StartAddress(uint16_t cell) {
    Crtc(0x0C, uint8_t(cell >> 8));
    Crtc(0x0D, uint8_t(cell));
  }

  VirtualHost host;
  Machine m{host};
};

TEST_F(CapturesTest, TextFollowsTheBiosLayoutAndShowsCodePage437) {
  Layout(4, 3);
  StartAddress(0);
  uint8_t* t = m.vga().TextMemory();
  std::fill(t, t + 24, 0);
  Cell(0, 'A', 0x07);
  Cell(1, 0xB0, 0x1F);  // light shade
  Cell(2, ' ', 0x70);   // trailing blanks and NULs are dropped, whatever their colour
  Cell(3, 0x00, 0x00);
  Cell(7, 0xFF, 0x4E);  // shows as a no-break space, which stays
  Cell(8, 0x01, 0x07);  // a smiling face, not a control code
  EXPECT_EQ(Text(m), "A\u2591\n   \u00A0\n\u263A\n");
  EXPECT_EQ(Attrs(m), "071F7000\n0000004E\n07000000\n");
}

TEST_F(CapturesTest, TextStartsAtTheDisplayStartAddressAndWrapsInTheBuffer) {
  Layout(2, 2);
  Cell(100, 'x', 0x07);
  Cell(103, 'y', 0x07);
  StartAddress(100);
  EXPECT_EQ(Text(m), "x\n y\n");
  // The last cell of the 32 KiB buffer, then its first.
  Cell(0x3FFF, 'p', 0x07);
  Cell(0, 'q', 0x07);
  Cell(1, 'r', 0x07);
  Cell(2, 's', 0x07);
  StartAddress(0x3FFF);
  EXPECT_EQ(Text(m), "pq\nrs\n");
}

TEST_F(CapturesTest, CursorIsRelativeToTheStartAddressAndCanBeHidden) {
  struct Case {
    uint16_t start;
    uint16_t location;
    uint8_t shapeStart;
    uint8_t shapeEnd;
    int columns;
    const char* expected;
  };
  const Case cases[] = {
      {0, 0, 0x0D, 0x0E, 80, "1 1 1\n"},       {0, 80 * 24 + 79, 0x0D, 0x0E, 80, "25 80 1\n"},
      {80, 80 + 5, 0x0D, 0x0E, 80, "1 6 1\n"}, {0, 45, 0x06, 0x07, 40, "2 6 1\n"},
      {0, 0, 0x2D, 0x0E, 80, "1 1 0\n"},  // disabled by bit 5
      {0, 0, 0x0F, 0x0E, 80, "1 1 0\n"},  // starts below its end
      {0, 0, 0x00, 0x1F, 80, "1 1 1\n"},  // a full block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Layout(c.columns, 25);
    StartAddress(c.start);
    Crtc(0x0E, uint8_t(c.location >> 8));
    Crtc(0x0F, uint8_t(c.location));
    Crtc(0x0A, c.shapeStart);
    Crtc(0x0B, c.shapeEnd);
    EXPECT_EQ(Cursor(m), c.expected);
  }
}

TEST_F(CapturesTest, GraphicsModesShowNoCursorAndReportTheBiosPosition) {
  Regs r;
  r.ax = 0x0013;
  m.Int(0x10, r);
  r = {};
  r.SetAh(0x02);
  r.dx = 0x1804;  // row 24, column 4, counted from 0
  m.Int(0x10, r);
  EXPECT_EQ(Cursor(m), "25 5 0\n");
}

TEST_F(CapturesTest, DacHoldsSixBitComponentsInEntryOrder) {
  m.Out8(ports::kDacWriteIndex, 1);
  for (uint8_t v : {63, 0, 32, 1, 2, 3}) m.Out8(ports::kDacData, v);
  std::string dac = Dac(m);
  ASSERT_EQ(dac.size(), 768u);
  EXPECT_EQ(dac.substr(3, 6), std::string("\x3F\x00\x20\x01\x02\x03", 6));
}

TEST_F(CapturesTest, CrtcShowsStartAndLineCompareWithTheRegistersTheyAreMadeOf) {
  Regs r;
  r.ax = 0x0013;
  m.Int(0x10, r);
  EXPECT_EQ(capture::Crtc(m),
            "start=0000 line_compare=1023 r07=1F r09=41 r18=FF "
            "regs=5F4F50825480BF1F00410000000000009C8E8F284096B9A3FF\n");
  // The line compare as a split-screen program writes it: the low eight
  // bits, then bit 8 into the overflow and bit 9 into the maximum scan line.
  const struct {
    uint16_t start;
    uint8_t r07, r09, r18;
    const char* expected;
  } cases[] = {
      {0x7FFF, 0x1F, 0x01, 0x90, "start=7FFF line_compare=400 r07=1F r09=01 r18=90 "},
      {0x7FFF, 0x0F, 0x01, 0x00, "start=7FFF line_compare=0 r07=0F r09=01 r18=00 "},
      {0x0140, 0x0F, 0x41, 0x92, "start=0140 line_compare=658 r07=0F r09=41 r18=92 "},
      // Mode 13h protects registers 0-7: only bit 4 of the overflow changes.
      {0xFFFF, 0x10, 0x40, 0xFF, "start=FFFF line_compare=1023 r07=1F r09=40 r18=FF "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    StartAddress(c.start);
    Crtc(0x18, c.r18);
    Crtc(0x07, c.r07);
    Crtc(0x09, c.r09);
    std::string line = capture::Crtc(m);
    std::string head = c.expected;
    EXPECT_EQ(line.substr(0, head.size()), head);
    // One line, ending in every register from 00h to 18h.
    EXPECT_EQ(line.size(), head.size() + 5 + 2 * 25 + 1);
    EXPECT_EQ(line.substr(line.size() - 3, 2), line.substr(head.size() - 3, 2));
  }
}

TEST_F(CapturesTest, SillyLayoutsStayInsideTheBuffer) {
  Layout(0xFFFF, 256);
  StartAddress(0xFFFF);
  std::string text = Text(m);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 256);
  EXPECT_LE(text.size(), 256u * (256 * 3 + 1));  // no line runs on past any real mode
  Layout(0, 1);
  EXPECT_EQ(Text(m), "\n");
  EXPECT_EQ(Attrs(m), "\n");
  EXPECT_FALSE(Cursor(m).empty());
}

}  // namespace
}  // namespace pc::capture
