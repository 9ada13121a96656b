#include "pc/host/shared/final_screen.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

// A small screen: each string is a row, attribute 07h unless set.
TextScreen Screen(std::vector<std::string> rows, int cursorRow, int cursorColumn) {
  TextScreen s;
  s.columns = 10;
  s.rows = int(rows.size());
  for (const std::string& r : rows) {
    std::string padded = r + std::string(10 - r.size(), ' ');
    for (char c : padded) s.cells.push_back({uint8_t(c), 0x07});
  }
  s.cursorRow = cursorRow;
  s.cursorColumn = cursorColumn;
  s.palette = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
               0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  return s;
}

TEST(FinalScreen, PlainTextRunsToTheLastRowShownOrTheCursor) {
  struct Case {
    const char* what;
    int cursorRow, cursorColumn;
    std::string want;
  } cases[] = {
      {"cursor at the top: the whole screen", 0, 0, "one\n  two\nthree\n\nfive\n"},
      {"cursor within the text: the whole screen", 2, 2, "one\n  two\nthree\n\nfive\n"},
      {"cursor below the text: up to its row", 6, 0, "one\n  two\nthree\n\nfive\n\n"},
      {"cursor in a blank row below the text", 5, 3, "one\n  two\nthree\n\nfive\n\n"},
  };
  for (const Case& c : cases) {
    TextScreen s =
        Screen({"one", "  two", "three", "", "five", "", "", ""}, c.cursorRow, c.cursorColumn);
    EXPECT_EQ(FinalScreenText(s, false, ansi::ColourDepth::k24Bit), c.want) << c.what;
  }
  // A message that did not end its line, under the rest of the screen.
  TextScreen s = Screen({"art", "", "bye"}, 2, 3);
  EXPECT_EQ(FinalScreenText(s, false, ansi::ColourDepth::k24Bit), "art\n\nbye\n");
  // A blank screen with the cursor home leaves nothing.
  EXPECT_EQ(FinalScreenText(Screen({"", ""}, 0, 0), false, ansi::ColourDepth::k24Bit), "");
  // The end screen of a program whose exit message is shorter than it.
  s = Screen({"Thanks", "+--+", "|  |", "+--+"}, 1, 0);
  EXPECT_EQ(FinalScreenText(s, false, ansi::ColourDepth::k24Bit), "Thanks\n+--+\n|  |\n+--+\n");
}

TEST(FinalScreen, CodePage437ComesOutAsUtf8) {
  TextScreen s = Screen({"", ""}, 1, 0);
  s.cells[0].ch = 0xC9;  // ╔
  s.cells[1].ch = 0xCD;  // ═
  s.cells[2].ch = 0x01;  // ☺
  s.cells[3].ch = 0x00;  // shows as a blank
  s.cells[4].ch = 0xB1;  // ▒
  EXPECT_EQ(FinalScreenText(s, false, ansi::ColourDepth::k24Bit), "╔═☺ ▒\n");
}

TEST(FinalScreen, ColourChangesOnlyWhereTheStyleDoesAndEachRowEndsReset) {
  TextScreen s = Screen({"ab  x", "c"}, 2, 0);
  s.cells[0].attr = 0x1E;  // yellow on blue
  s.cells[1].attr = 0x1E;
  s.cells[2].attr = 0x10;  // a blank on blue is kept
  s.cells[4].attr = 0x8C;  // blinking light red
  s.cells[10].attr = 0x07;
  std::string want =
      // Black is the 256-colour palette's own, and shorter so.
      "\x1b[0;38;2;255;255;85;48;2;0;0;170mab"
      "\x1b[0;38;5;16;48;2;0;0;170m "
      "\x1b[0;38;2;170;170;170;48;5;16m "
      "\x1b[0;5;38;2;255;85;85;48;5;16mx\x1b[0m\n"
      "\x1b[0;38;2;170;170;170;48;5;16mc\x1b[0m\n";
  EXPECT_EQ(FinalScreenText(s, true, ansi::ColourDepth::k24Bit), want);
  // Blanks on a coloured background at the end of a row still show.
  s.cells[4] = {' ', 0x40};
  EXPECT_NE(FinalScreenText(s, true, ansi::ColourDepth::k256).find("48;5;124m \x1b[0m\n"),
            std::string::npos);
}

TEST(FinalScreen, OnlyBlanksOnBlackLeaveNothingToKeep) {
  struct Case {
    const char* what;
    TextCell cell;  // put in the middle of an empty screen
    bool blank;
  } cases[] = {
      {"a space", {' ', 0x07}, true},
      {"NUL", {0x00, 0x0F}, true},
      {"FFh", {0xFF, 0x07}, true},
      {"a letter", {'x', 0x07}, false},
      {"a letter in black on black still counts", {'x', 0x00}, false},
      {"a space on blue", {' ', 0x10}, false},
  };
  for (const Case& c : cases) {
    TextScreen s = Screen({"", "", ""}, 0, 0);
    s.cells[14] = c.cell;
    EXPECT_EQ(HoldsOnlyBlanks(s), c.blank) << c.what;
  }
}

}  // namespace
}  // namespace pc
