// The 320x200 graphics screen through the console: mode changes, the
// 40x25 character grid painted cell by cell, and lines in the frame buffer.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <utility>

#include "drunk/console/console.h"
#include "drunk/console/console_test_support.h"
#include "pc/bios/bios.h"
#include "pc/machine.h"

namespace console {
namespace {

using testing::ConsoleTest;
using testing::Keys;

class GraphicsTest : public ConsoleTest {
 protected:
  void FillFrame(uint8_t colour) {
    machine().memory().Fill({pc::kGraphicsSegment, 0}, colour, 64000);
  }
  // Every pixel that is not `background`, as (x, y) pairs.
  std::set<std::pair<int, int>> Drawn(uint8_t background = 0) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        if (Pixel(x, y) != background) out.insert({x, y});
      }
    }
    return out;
  }
  uint8_t BiosMode() {
    return machine().memory().Read8({pc::kBiosDataSegment, pc::bios::kVideoMode});
  }
};

TEST_F(GraphicsTest, EnteringMode13ClearsTheScreenAndLoadsTheDefaultPalette) {
  RunConsole([&](Console& con) {
    con.SetColor(11);
    FillFrame(9);
    con.MoveCursor(10, 10);
    con.SetScreenMode(13);
    EXPECT_EQ(BiosMode(), 0x13);
    EXPECT_TRUE(Drawn().empty());
    const ConsoleState& s = con.state();
    EXPECT_EQ(s.screenMode, 13);
    EXPECT_EQ(s.screenWidth, 40);
    EXPECT_EQ(s.screenRows, 25);
    EXPECT_EQ(s.cursorRow, 1);
    EXPECT_EQ(s.cursorColumn, 1);
    EXPECT_EQ(s.foreground, 11);  // not set by the switch
    EXPECT_EQ(s.lastPoint, (Point{160, 100}));

    const std::array<uint8_t, 768>& dac = machine().vga().Dac();
    struct Entry {
      int index;
      uint8_t r, g, b;
    };
    const Entry entries[] = {{0, 0, 0, 0},    {1, 0, 0, 42},    {6, 42, 21, 0},    {15, 63, 63, 63},
                             {16, 0, 0, 0},   {31, 63, 63, 63}, {32, 0, 0, 63},    {40, 63, 0, 0},
                             {104, 0, 0, 28}, {176, 0, 0, 16},  {247, 11, 12, 16}, {248, 0, 0, 0},
                             {255, 0, 0, 0}};
    for (const Entry& e : entries) {
      EXPECT_EQ(dac[size_t(e.index) * 3], e.r) << e.index;
      EXPECT_EQ(dac[size_t(e.index) * 3 + 1], e.g) << e.index;
      EXPECT_EQ(dac[size_t(e.index) * 3 + 2], e.b) << e.index;
    }

    // The same mode again does nothing: the picture stays.
    FillFrame(3);
    con.SetScreenMode(13);
    EXPECT_EQ(Pixel(100, 100), 3);
  });
}

TEST_F(GraphicsTest, CharactersPaintTheirWholeCell) {
  RunConsole([&](Console& con) {
    con.SetScreenMode(13);
    FillFrame(5);  // a picture under the text
    con.SetColor(190);
    con.MoveCursor(3, 2);
    con.WriteText("A ", false);
    // Cell (3, 2) covers x 8..15, y 16..23: glyph pixels in 190, the rest 0.
    int glyph = 0;
    for (int y = 16; y < 24; ++y) {
      for (int x = 8; x < 16; ++x) {
        uint8_t p = Pixel(x, y);
        EXPECT_TRUE(p == 190 || p == 0) << x << "," << y;
        glyph += p == 190;
      }
    }
    EXPECT_GT(glyph, 8);
    // The blank after it: all colour 0.
    for (int y = 16; y < 24; ++y) {
      for (int x = 16; x < 24; ++x) EXPECT_EQ(Pixel(x, y), 0) << x << "," << y;
    }
    // Nothing outside the two cells.
    EXPECT_EQ(Pixel(7, 16), 5);
    EXPECT_EQ(Pixel(24, 16), 5);
    EXPECT_EQ(Pixel(8, 15), 5);
    EXPECT_EQ(Pixel(8, 24), 5);
    EXPECT_EQ(con.state().cursorColumn, 4);
  });
}

TEST_F(GraphicsTest, FortyBlanksOnRow25DoNotScroll) {
  RunConsole([&](Console& con) {
    con.SetScreenMode(13);
    FillFrame(7);
    con.SetColor(152);
    con.MoveCursor(25, 1);
    con.WriteBlanks(40);  // a multiple of the width is no blanks at all...
    EXPECT_EQ(Drawn(7).size(), 0u);
    con.WriteText(std::string(40, ' '), false);  // ... but a text of 40 is a full row
    EXPECT_EQ(con.state().cursorColumn, 41);     // the pending wrap
    EXPECT_EQ(con.CursorRow(), 24);
    for (int x = 0; x < 320; x += 7) {
      EXPECT_EQ(Pixel(x, 191), 7);
      for (int y = 192; y < 200; ++y) EXPECT_EQ(Pixel(x, y), 0);
    }
    EXPECT_EQ(Drawn(7).size(), 320u * 8);  // rows 1 to 24 untouched

    // The caption goes on the black strip.
    con.MoveCursor(25, 4);
    con.WriteText("Your blood alcohol level is .02376", false);
    EXPECT_EQ(con.state().cursorColumn, 38);
    EXPECT_EQ(Pixel(0, 100), 7);
  });
}

TEST_F(GraphicsTest, EndingALineOnRow24ScrollsThePictureByOneCellRow) {
  RunConsole([&](Console& con) {
    con.SetScreenMode(13);
    FillFrame(0);
    for (int y = 0; y < 200; ++y)
      machine().memory().Write8({pc::kGraphicsSegment, uint16_t(y * 320)}, uint8_t(y));
    con.MoveCursor(24, 1);
    con.WriteText("", true);
    EXPECT_EQ(Pixel(0, 0), 8);      // row 2's first line moved up
    EXPECT_EQ(Pixel(0, 183), 191);  // row 24's last line is now row 23's
    EXPECT_EQ(Pixel(0, 184), 0);    // the new row 24 is blank
    EXPECT_EQ(Pixel(0, 191), 0);
    EXPECT_EQ(Pixel(0, 192), 192);  // row 25 stays
    EXPECT_EQ(con.state().cursorRow, 24);
  });
}

TEST_F(GraphicsTest, DrawLinePixelByPixel) {
  RunConsole([&](Console& con) {
    con.SetScreenMode(13);
    con.SetColor(12);

    // A short line checked against the error steps by hand: e = 4*2-3 = 5,
    // then 1, then -3; y steps after the first two pixels.
    con.DrawLine(3, 2, 0, 0);  // drawn from the left, in the foreground colour
    EXPECT_EQ(Drawn(), (std::set<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {3, 2}}));
    EXPECT_EQ(Pixel(2, 2), 12);
    EXPECT_EQ(con.state().lastPoint, (Point{0, 0}));
    con.ClearScreen();

    // The needle from the pivot to (60, 100): one pixel in each column.
    con.DrawLine(160, 138, 60, 100, 129, -1);
    auto needle = Drawn();
    EXPECT_EQ(needle.size(), 101u);
    std::set<int> columns;
    for (auto [x, y] : needle) {
      columns.insert(x);
      EXPECT_EQ(Pixel(x, y), 129);
    }
    EXPECT_EQ(columns.size(), 101u);
    EXPECT_EQ(*columns.begin(), 60);
    EXPECT_TRUE(needle.count({60, 100}) && needle.count({160, 138}));
    con.ClearScreen();

    // Upright at 90 degrees: 81 pixels from row 58 to row 138.
    con.DrawLine(160, 138, 160, 58, 129, -1);
    auto upright = Drawn();
    EXPECT_EQ(upright.size(), 81u);
    EXPECT_TRUE(upright.count({160, 58}) && upright.count({160, 138}));
    con.ClearScreen();

    // End points round half to even; the colour keeps its low 8 bits.
    con.DrawLine(265, 10, 267.5f, 10.0f, 0x181, -1);
    con.DrawLine(265, 20, 266.5f, 20.4f, 0x181, -1);
    EXPECT_EQ(Drawn(), (std::set<std::pair<int, int>>{
                           {265, 10}, {266, 10}, {267, 10}, {268, 10}, {265, 20}, {266, 20}}));
    EXPECT_EQ(Pixel(268, 10), 0x81);
    con.ClearScreen();

    // A pattern of alternate pixels, and lines that miss the screen.
    con.DrawLine(0, 50, 7.0f, 50.0f, 1, 0x5555);
    EXPECT_EQ(Drawn(), (std::set<std::pair<int, int>>{{1, 50}, {3, 50}, {5, 50}, {7, 50}}));
    con.ClearScreen();
    con.DrawLine(-20, 10, -1.0f, 150.0f, 1, -1);
    con.DrawLine(0, 300, 319.0f, 201.0f, 1, -1);
    EXPECT_TRUE(Drawn().empty());

    // Clipped at both ends, everything on screen.
    con.DrawLine(-100, -100, 500.0f, 500.0f, 1, -1);
    auto diagonal = Drawn();
    EXPECT_EQ(diagonal.size(), 200u);
    EXPECT_TRUE(diagonal.count({0, 0}) && diagonal.count({199, 199}));
  });
}

TEST_F(GraphicsTest, ReturnsToFortyColumnTextThenEighty) {
  RunConsole([&](Console& con) {
    con.SetScreenMode(13);
    con.SetColor(190);
    con.SetScreenMode(0, 0, 0);
    EXPECT_EQ(BiosMode(), 0x00);  // 40 columns, colour burst off
    const ConsoleState& s = con.state();
    EXPECT_EQ(s.screenMode, 0);
    EXPECT_EQ(s.screenWidth, 40);
    EXPECT_EQ(s.cursorRow, 1);
    EXPECT_EQ(s.cursorColumn, 1);
    EXPECT_EQ(s.textAttribute, 7);
    con.WriteText(std::string(45, 'f'), false);  // 40 columns wrap
    EXPECT_EQ(Row(1, 40), std::string(40, 'f'));
    EXPECT_EQ(Row(2, 40), "fffff");

    con.SetWidth(80);
    EXPECT_EQ(BiosMode(), 0x02);  // the colour-burst choice is kept
    EXPECT_EQ(s.screenWidth, 80);
    EXPECT_EQ(s.cursorRow, 1);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(Row(row), "") << row;
    EXPECT_FALSE(HardwareCursor().visible);
    con.SetColor(11);
    con.WriteText("vant audi...", true);
    EXPECT_EQ(Attribute(1, 1), 0x0B);

    con.SetWidth(80);  // same width: nothing happens
    EXPECT_EQ(Row(1), "vant audi...");
    con.SetScreenMode(0);  // same mode and switch: nothing happens
    EXPECT_EQ(Row(1), "vant audi...");
    con.SetScreenMode(0, 1);  // the colour burst back on
    EXPECT_EQ(BiosMode(), 0x03);
    EXPECT_EQ(Row(1), "");
  });
}

TEST_F(GraphicsTest, FailurePathLeavesGraphicsWithoutTheColourSwitch) {
  RunConsole([&](Console& con) {
    con.SetScreenMode(13);
    con.SetScreenMode(0);
    EXPECT_EQ(BiosMode(), 0x01);  // the colour burst was on: mode 1
    con.SetWidth(80);
    EXPECT_EQ(BiosMode(), 0x03);
  });
}

TEST_F(GraphicsTest, OutOfRangeGraphicsCallsAreIllegal) {
  struct FailCase {
    const char* what;
    std::function<void(Console&)> call;
    const char* location;
  };
  const FailCase cases[] = {
      {"colour 256", [](Console& c) { c.SetColor(256); }, "0000:0001"},
      {"a background in mode 13", [](Console& c) { c.SetColor(1, 0); }, "0000:0001"},
      {"80 columns in mode 13", [](Console& c) { c.SetWidth(80); }, "0000:0004"},
      {"an end point beyond 16 bits", [](Console& c) { c.DrawLine(0, 0, 1e6f, 0); }, "0000:0005"},
  };
  for (const FailCase& c : cases) {
    m_ = std::make_unique<pc::Machine>(host_);
    host_.batches.clear();
    TypeWhenWaiting(Keys().Type("q"));
    bool returned = false;
    pc::RunResult r = RunConsole([&](Console& con) {
      con.SetScreenMode(13);
      con.SetColor(255);
      c.call(con);
      returned = true;
    });
    EXPECT_FALSE(returned) << c.what;
    EXPECT_EQ(r.exitCode, 0) << c.what;
    EXPECT_FALSE(r.waiting) << c.what;
    EXPECT_FALSE(Drawn().empty()) << c.what;  // the report is painted on the picture
  }
}

}  // namespace
}  // namespace console
