// The text screen through the console's operations: cells, cursor,
// wrapping, scrolling, colours, and the fatal-error report.
#include <gtest/gtest.h>

#include <string>

#include "drunk/console/console.h"
#include "drunk/console/console_test_support.h"
#include "pc/machine.h"

namespace console {
namespace {

using testing::ConsoleTest;
using testing::Keys;

class TextScreenTest : public ConsoleTest {};

void SetBiosCursor(pc::Machine& m, int row, int column) {
  pc::Regs r;
  r.SetAh(0x02);
  r.SetDh(uint8_t(row - 1));
  r.SetDl(uint8_t(column - 1));
  m.Int(0x10, r);
}

TEST_F(TextScreenTest, TakesOverTheScreenAsDosLeftIt) {
  struct StartCase {
    int biosRow, biosColumn;
    int row, column;
  };
  const StartCase cases[] = {{3, 10, 3, 10}, {1, 1, 1, 1}, {24, 80, 24, 80}, {25, 7, 24, 7}};
  for (const StartCase& c : cases) {
    m_ = std::make_unique<pc::Machine>(host_);
    m_->Run(0x1000, [&](pc::Machine& m, uint16_t) {
      FillRow(3, "C:\\>drunk");
      SetBiosCursor(m, c.biosRow, c.biosColumn);
      Console console(m);
      const ConsoleState& s = console.state();
      EXPECT_EQ(s.cursorRow, c.row) << c.biosRow;
      EXPECT_EQ(s.cursorColumn, c.column) << c.biosRow;
      EXPECT_EQ(s.screenWidth, 80);
      EXPECT_EQ(s.screenRows, 25);
      EXPECT_EQ(s.foreground, 7);
      EXPECT_EQ(s.background, 0);
      EXPECT_EQ(s.textAttribute, 7);
      EXPECT_EQ(Row(3), "C:\\>drunk");  // content unchanged
      EXPECT_FALSE(HardwareCursor(m).visible);
    });
  }
}

TEST_F(TextScreenTest, RequiresDos210) {
  struct VersionCase {
    uint16_t version;  // as int 21h 30h returns it: major in the low byte
    bool accepted;
  };
  const VersionCase cases[] = {{0x0000, false}, {0x1901, false}, {0x0002, false}, {0x0902, false},
                               {0x0A02, true},  {0x0003, true},  {0x1E03, true},  {0x0005, true}};
  for (const VersionCase& c : cases) {
    pc::MachineOptions options;
    options.dosVersion = c.version;
    m_ = std::make_unique<pc::Machine>(host_, options);
    // DOS writes the message for us; catch what reaches its console output.
    std::string written;
    bool started = false;
    pc::RunResult r = m_->Run(0x1000, [&](pc::Machine& m, uint16_t) {
      pc::FarPtr dos = m.Vector(0x21);
      m.SetVector(0x21, m.RegisterRoutine([&, dos](pc::Machine& mm, pc::Regs& regs) {
        if (regs.Ah() == 0x02) written += char(regs.Dl());
        mm.CallFar(dos, regs);
      }));
      Console console(m);
      started = true;
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(started, c.accepted) << std::hex << c.version;
    EXPECT_EQ(written, c.accepted ? "" : "Requires DOS 2.10 or later\r\n") << std::hex << c.version;
  }
}

TEST_F(TextScreenTest, FitRuleMovesTextThatDoesNotFitTheRestOfTheRow) {
  struct FitCase {
    int column;  // where the cursor stands; 81 is the pending wrap
    int length;
    int startRow, startColumn;  // where the text's first character lands
    int endRow, endColumn;      // cursor afterwards
  };
  const FitCase cases[] = {
      {70, 20, 6, 1, 6, 21},   // 20 characters do not fit in columns 70 to 80
      {61, 20, 5, 61, 5, 81},  // they fit exactly and leave the pending wrap
      {1, 110, 5, 1, 6, 31},   // longer than a row from column 1: simply wraps
      {2, 110, 6, 1, 7, 31},   // ... but from column 2 it first ends the line
      {80, 1, 5, 80, 5, 81},  {80, 2, 6, 1, 6, 3},
      {81, 1, 6, 1, 6, 2},  // nothing fits in the pending wrap
      {75, 0, 5, 75, 5, 75},
  };
  for (const FitCase& c : cases) {
    RunConsole([&](Console& con) {
      con.ClearScreen();
      if (c.column == 81) {
        con.MoveCursor(5, 1);
        con.WriteText(std::string(80, '-'), false);
      } else {
        con.MoveCursor(5, c.column);
      }
      std::string text;
      for (int i = 0; i < c.length; ++i) text += char('a' + i % 26);
      con.WriteText(text, false);
      EXPECT_EQ(con.state().cursorRow, c.endRow) << c.column << "/" << c.length;
      EXPECT_EQ(con.state().cursorColumn, c.endColumn) << c.column << "/" << c.length;
      if (c.length > 0) {
        EXPECT_EQ(Row(c.startRow)[size_t(c.startColumn - 1)], 'a') << c.column << "/" << c.length;
      }
    });
  }
}

TEST_F(TextScreenTest, PendingWrapCountsOnceWhenTheLineEnds) {
  RunConsole([&](Console& con) {
    con.ClearScreen();
    con.WriteText(std::string(80, 'x'), true);  // fills row 1 exactly
    con.WriteText("next", true);
    EXPECT_EQ(Row(2), "next");  // no blank row between
    con.WriteText(std::string(110, 'y'), true);
    EXPECT_EQ(Row(3), std::string(80, 'y'));
    EXPECT_EQ(Row(4), std::string(30, 'y'));
    EXPECT_EQ(con.state().cursorRow, 5);
    EXPECT_EQ(con.state().cursorColumn, 1);
    con.WriteText("", true);  // an empty line
    EXPECT_EQ(con.CursorRow(), 6);
  });
}

TEST_F(TextScreenTest, CursorRowNamesTheRowOfTheNextCharacter) {
  struct RowCase {
    int row;
    int column;
    int length;
    int cursorRow;
  };
  const RowCase cases[] = {
      {7, 1, 5, 7}, {7, 1, 80, 8}, {24, 1, 80, 24}, {25, 1, 80, 24}, {25, 3, 5, 25},
  };
  for (const RowCase& c : cases) {
    RunConsole([&](Console& con) {
      con.MoveCursor(c.row, c.column);
      con.WriteText(std::string(size_t(c.length), 'z'), false);
      EXPECT_EQ(con.CursorRow(), c.cursorRow) << c.row << "/" << c.length;
    });
  }
}

TEST_F(TextScreenTest, ScrollsRowsOneTo24AndKeepsRow25) {
  RunConsole([&](Console& con) {
    for (int row = 1; row <= 25; ++row) FillRow(row, "row " + std::to_string(row));
    con.SetColor(14, 1);
    con.MoveCursor(23, 1);
    con.WriteText("", true);  // above the window's last row: no scroll
    EXPECT_EQ(Row(1), "row 1");
    EXPECT_EQ(con.state().cursorRow, 24);
    con.MoveCursor(24, 1);
    con.WriteText("last line", true);  // ending the line on row 24 scrolls
    EXPECT_EQ(Row(1), "row 2");
    EXPECT_EQ(Row(22), "row 23");
    EXPECT_EQ(Row(23), "last line");
    EXPECT_EQ(Row(24), "");
    EXPECT_EQ(Attribute(24, 1), 0x1E);  // blank in the current attribute
    EXPECT_EQ(Attribute(24, 80), 0x1E);
    EXPECT_EQ(Attribute(22, 1), 0x07);  // old characters keep theirs
    EXPECT_EQ(Row(25), "row 25");
    EXPECT_EQ(con.state().cursorRow, 24);

    con.MoveCursor(25, 1);
    con.WriteText("twenty-five", true);  // from row 25 the window scrolls too
    EXPECT_EQ(Row(25), "twenty-five");
    EXPECT_EQ(Row(22), "last line");
    EXPECT_EQ(con.state().cursorRow, 24);
    EXPECT_EQ(con.state().cursorColumn, 1);

    // Text running past row 24 wraps into the window, never onto row 25.
    con.WriteText(std::string(80, 'a') + "bbbbb", false);
    EXPECT_EQ(Row(23), std::string(80, 'a'));
    EXPECT_EQ(Row(24), "bbbbb");
    EXPECT_EQ(Row(21), "last line");
    EXPECT_EQ(Row(25), "twenty-five");
  });
}

TEST_F(TextScreenTest, WritesNumbersWithATrailingBlank) {
  RunConsole([&](Console& con) {
    con.ClearScreen();
    con.WriteText("You have absorbed", false);
    con.WriteNumber(1.08f);
    con.WriteText("ounces of pure alcohol so far.", true);
    EXPECT_EQ(Row(1), "You have absorbed 1.08 ounces of pure alcohol so far.");
    con.WriteNumber(0);
    con.WriteNumber(-0.5f);
    con.WriteText("|", false);
    EXPECT_EQ(Row(2), " 0 -.5 |");
    EXPECT_EQ(Console::NumberText(0.08f), " .08");

    // The trailing blank counts for the fit rule.
    con.MoveCursor(10, 75);
    con.WriteNumber(1.08f);  // six characters in the six columns left
    EXPECT_EQ(Row(10).substr(74), " 1.08");
    EXPECT_EQ(con.state().cursorColumn, 81);
    con.MoveCursor(11, 76);
    con.WriteNumber(1.08f);
    EXPECT_EQ(Row(11), "");
    EXPECT_EQ(Row(12), " 1.08");
  });
}

TEST_F(TextScreenTest, WritesBlanksModuloTheWidth) {
  struct BlankCase {
    int n;
    int column;  // cursor afterwards, from column 1 of row 3
  };
  const BlankCase cases[] = {{-16, 1}, {0, 1}, {5, 6}, {85, 6}, {80, 1}, {79, 80}, {160, 1}};
  for (const BlankCase& c : cases) {
    RunConsole([&](Console& con) {
      FillRow(3, std::string(80, '#'));
      con.MoveCursor(3, 1);
      con.WriteBlanks(c.n);
      EXPECT_EQ(con.state().cursorRow, 3) << c.n;
      EXPECT_EQ(con.state().cursorColumn, c.column) << c.n;
      EXPECT_EQ(Row(3),
                std::string(size_t(c.column - 1), ' ') + std::string(size_t(81 - c.column), '#'))
          << c.n;
    });
  }
  // Blanks are ordinary characters: no fit rule, and they wrap.
  RunConsole([&](Console& con) {
    con.MoveCursor(3, 78);
    con.WriteBlanks(5);
    EXPECT_EQ(con.state().cursorRow, 4);
    EXPECT_EQ(con.state().cursorColumn, 3);
  });
}

TEST_F(TextScreenTest, SetColorBuildsTheAttribute) {
  struct ColorCase {
    int foreground, background;
    uint8_t attribute;
  };
  const ColorCase cases[] = {{7, 0, 0x07},  {11, 0, 0x0B},  {1, 0, 0x01},  {14, 1, 0x1E},
                             {16, 0, 0x80}, {31, 15, 0xFF}, {20, 9, 0x94}, {0, 7, 0x70}};
  for (const ColorCase& c : cases) {
    RunConsole([&](Console& con) {
      con.SetColor(c.foreground, c.background);
      EXPECT_EQ(con.state().textAttribute, c.attribute) << c.foreground << "," << c.background;
      con.ClearScreen();  // the whole screen in the new attribute
      EXPECT_EQ(Attribute(1, 1), c.attribute);
      EXPECT_EQ(Attribute(25, 80), c.attribute);
      con.SetColor(3);  // background kept
      con.WriteText("A", false);
      EXPECT_EQ(Attribute(1, 1), uint8_t((c.attribute & 0x70) | 3));
    });
  }
}

TEST_F(TextScreenTest, MoveCursorKeepsTheColumnAndClearsThePendingWrap) {
  RunConsole([&](Console& con) {
    con.ClearScreen();
    con.MoveCursor(5, 33);
    con.MoveCursor(9);
    EXPECT_EQ(con.state().cursorRow, 9);
    EXPECT_EQ(con.state().cursorColumn, 33);
    con.MoveCursor(25, 80);
    EXPECT_EQ(con.state().cursorRow, 25);
    con.MoveCursor(2, 1);
    con.WriteText(std::string(80, 'w'), false);
    con.MoveCursor(4);  // the pending wrap ends; the column is the last one
    con.WriteText("!", false);
    EXPECT_EQ(Row(4), std::string(79, ' ') + "!");
    EXPECT_FALSE(HardwareCursor().visible);
    EXPECT_EQ(HardwareCursor().row, 4);
  });
}

TEST_F(TextScreenTest, BeepRingsTheBellWithoutWriting) {
  RunConsole([&](Console& con) {
    con.ClearScreen();
    con.WriteText("ab", false);
    con.Beep();
    con.WriteText("c", false);
    EXPECT_EQ(Row(1), "abc");
    EXPECT_EQ(machine().BeepCount(), 1);
  });
}

// Calls that fail end the program with the run-time error report; one key
// at "Hit any key to return to system" ends it with exit code 0.
TEST_F(TextScreenTest, OutOfRangeCallsEndWithTheRunTimeErrorReport) {
  struct FailCase {
    const char* what;
    std::function<void(Console&)> call;
    const char* location;
  };
  const FailCase cases[] = {
      {"SetColor 32", [](Console& c) { c.SetColor(32); }, "0000:0001"},
      {"SetColor -1", [](Console& c) { c.SetColor(-1); }, "0000:0001"},
      {"SetColor background 16", [](Console& c) { c.SetColor(7, 16); }, "0000:0001"},
      {"MoveCursor row 0", [](Console& c) { c.MoveCursor(0); }, "0000:0002"},
      {"MoveCursor row 26", [](Console& c) { c.MoveCursor(26, 1); }, "0000:0002"},
      {"MoveCursor column 81", [](Console& c) { c.MoveCursor(3, 81); }, "0000:0002"},
      {"MoveCursor column 0", [](Console& c) { c.MoveCursor(3, 0); }, "0000:0002"},
      {"SetScreenMode 1", [](Console& c) { c.SetScreenMode(1); }, "0000:0003"},
      {"SetScreenMode page 1", [](Console& c) { c.SetScreenMode(0, 1, 1); }, "0000:0003"},
      {"SetWidth 60", [](Console& c) { c.SetWidth(60); }, "0000:0004"},
      {"SetWidth 80 by 43", [](Console& c) { c.SetWidth(80, 43); }, "0000:0004"},
      {"DrawLine in text mode", [](Console& c) { c.DrawLine(0, 0, 10, 10, 1, -1); }, "0000:0005"},
  };
  for (const FailCase& c : cases) {
    m_ = std::make_unique<pc::Machine>(host_);
    host_.batches.clear();
    TypeWhenWaiting(Keys().Type("q"));
    bool returned = false;
    pc::RunResult r = RunConsole(
        [&](Console& con) {
          con.ClearScreen();
          con.WriteText("before", false);
          c.call(con);
          returned = true;
        },
        Keys().Type("typed ahead"));
    EXPECT_FALSE(returned) << c.what;
    EXPECT_EQ(r.exitCode, 0) << c.what;
    EXPECT_FALSE(r.waiting) << c.what;  // the one key ended it
    EXPECT_EQ(Row(1), "before") << c.what;
    EXPECT_EQ(Row(2),
              std::string("Illegal function call in module DRUNK    at address ") + c.location)
        << c.what;
    EXPECT_EQ(Row(3), "") << c.what;
    EXPECT_EQ(Row(4), "Hit any key to return to system") << c.what;
    EXPECT_EQ(Row(5), "") << c.what;  // the key is not echoed
  }
}

}  // namespace
}  // namespace console
