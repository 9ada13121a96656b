#include "pc/host/shared/text_screen.h"

#include <gtest/gtest.h>

#include "pc/host/virtual_host.h"
#include "pc/machine.h"

namespace pc {
namespace {

void Video(Machine& m, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Regs r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  m.Int(kVectorVideo, r);
}

void Put(Machine& m, int row, int column, const char* text, uint8_t attr) {
  for (int i = 0; text[i]; ++i) {
    uint16_t at = uint16_t((row * 80 + column + i) * 2);
    m.memory().Write8({kTextSegment, at}, uint8_t(text[i]));
    m.memory().Write8({kTextSegment, uint16_t(at + 1)}, attr);
  }
}

// Runs `body` inside a program on a fresh machine, as the hosts meet it.
template <typename F>
void OnMachine(F body) {
  VirtualHost host;
  Machine m{host};
  m.Run(0x100, [&](Machine& mm, uint16_t) { body(mm); });
}

TEST(TextScreen, ReadsTheVisiblePageWithCursorAndColours) {
  OnMachine([](Machine& m) {
    Video(m, 0x0003);
    Put(m, 2, 5, "Hi", 0x1E);
    Video(m, 0x0200, 0, 0, 0x0307);  // cursor to row 3, column 7
    TextScreen s = ReadTextScreen(m);
    ASSERT_TRUE(ShowsText(m.vga()));
    EXPECT_EQ(s.columns, 80);
    EXPECT_EQ(s.rows, 25);
    EXPECT_EQ(s.At(2, 5), (TextCell{'H', 0x1E}));
    EXPECT_EQ(s.At(2, 6), (TextCell{'i', 0x1E}));
    EXPECT_EQ(s.cursorRow, 3);
    EXPECT_EQ(s.cursorColumn, 7);
    EXPECT_TRUE(s.cursorVisible);
    EXPECT_FALSE(s.cursorBlock);
    EXPECT_TRUE(s.blinkEnabled);
    // The sixteen colours as the EGA palette in the DAC gives them.
    EXPECT_EQ(s.palette[0], 0x000000u);
    EXPECT_EQ(s.palette[1], 0x0000AAu);
    EXPECT_EQ(s.palette[6], 0xAA5500u);
    EXPECT_EQ(s.palette[7], 0xAAAAAAu);
    EXPECT_EQ(s.palette[14], 0xFFFF55u);
    EXPECT_EQ(s.palette[15], 0xFFFFFFu);
    EXPECT_EQ(s.Background(0x9E), 0x0000AAu);  // bit 7 blinks, it does not brighten
  });
}

TEST(TextScreen, FollowsModePaletteCursorShapeAndBlinkSettings) {
  OnMachine([](Machine& m) {
    Video(m, 0x0001);
    EXPECT_EQ(ReadTextScreen(m).columns, 40);
    Video(m, 0x0003);
    Video(m, 0x1000, 0x3F01);  // palette register 1 to colour 3Fh: white
    EXPECT_EQ(ReadTextScreen(m).palette[1], 0xFFFFFFu);
    Video(m, 0x0100, 0, 0x000F);  // a full-height cursor
    EXPECT_TRUE(ReadTextScreen(m).cursorBlock);
    Video(m, 0x1003, 0x0000);  // bit 7 brightens the background
    TextScreen s = ReadTextScreen(m);
    EXPECT_FALSE(s.blinkEnabled);
    EXPECT_EQ(s.Background(0x90), s.palette[9]);
    Video(m, 0x0013);
    EXPECT_FALSE(ShowsText(m.vga()));
  });
}

TEST(TextScreen, BlinkMattersOnlyWithAVisibleCursorOrBlinkingCharacters) {
  OnMachine([](Machine& m) {
    Video(m, 0x0003);
    EXPECT_TRUE(BlinkCanChangePicture(m));  // the cursor
    Video(m, 0x0100, 0, 0x2000);            // hidden
    EXPECT_FALSE(ReadTextScreen(m).cursorVisible);
    EXPECT_FALSE(BlinkCanChangePicture(m));
    Put(m, 10, 10, "*", 0x8F);
    EXPECT_TRUE(BlinkCanChangePicture(m));
    Video(m, 0x1003, 0x0000);  // blinking off: bit 7 is a colour now
    EXPECT_FALSE(BlinkCanChangePicture(m));
    Video(m, 0x0013);
    EXPECT_FALSE(BlinkCanChangePicture(m));
  });
}

}  // namespace
}  // namespace pc
