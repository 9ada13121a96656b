// Keys and line input through the console, with keys typed as scan codes
// on the virtual PC's keyboard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drunk/console/console.h"
#include "drunk/console/console_test_support.h"
#include "pc/machine.h"

namespace console {
namespace {

using testing::ConsoleTest;
using testing::Keys;
namespace key = testing::key;

class KeyInputTest : public ConsoleTest {};

const ItemKind kNumber[] = {ItemKind::kNumber};
const ItemKind kText[] = {ItemKind::kText};

std::string Ext(uint8_t scan) { return std::string{'\0', char(scan)}; }

TEST_F(KeyInputTest, PollKeyReportsCharactersAndTheExtendedKeysOfItsTable) {
  struct PollCase {
    const char* what;
    Keys keys;
    std::string text;
  };
  const std::vector<PollCase> cases = {
      {"nothing pressed", Keys(), ""},
      {"H", Keys().Type("H"), "H"},
      {"Esc", Keys().Tap(key::kEsc), "\x1B"},
      {"Enter", Keys().Tap(key::kEnter), "\r"},
      {"grey Enter", Keys().Grey(key::kEnter), "\r"},
      {"Ctrl+C", Keys().With(key::kCtrl, key::kC), "\x03"},
      {"keypad Up", Keys().Tap(key::kUp), Ext(72)},
      {"grey Up", Keys().Grey(key::kUp), Ext(72)},
      {"grey Down", Keys().Grey(key::kDown), Ext(80)},
      {"grey Del", Keys().Grey(key::kDel), Ext(83)},
      {"F1", Keys().Tap(key::kF1), Ext(59)},
      {"F11", Keys().Tap(key::kF11), Ext(133)},
      {"Shift+F12", Keys().With(key::kShift, key::kF12), Ext(136)},
      {"Alt+F12", Keys().With(key::kAlt, key::kF12), Ext(140)},
      {"Shift+Tab", Keys().With(key::kShift, key::kTab), Ext(15)},
      {"Alt+A", Keys().With(key::kAlt, key::kA), Ext(30)},
      {"Alt+1", Keys().With(key::kAlt, key::kDigit1), Ext(120)},
      {"Ctrl+F1", Keys().With(key::kCtrl, key::kF1), Ext(94)},
      {"Ctrl+grey Left", Keys().With(key::kCtrl, key::kLeft, true), Ext(115)},
      {"Ctrl+PgUp", Keys().With(key::kCtrl, key::kPgUp), Ext(132)},
      {"Ctrl+grey Up is skipped", Keys().With(key::kCtrl, key::kUp, true), ""},
      {"Alt+Backspace is skipped", Keys().With(key::kAlt, key::kBackspace), ""},
      {"Ctrl+Break is skipped", Keys().CtrlBreak(), ""},
  };
  for (const PollCase& c : cases) {
    m_ = std::make_unique<pc::Machine>(host_);
    std::string got = "unset";
    pc::RunResult r = RunConsole([&](Console& con) { got = con.PollKey(); }, c.keys);
    EXPECT_FALSE(r.waiting) << c.what;  // PollKey returns at once
    EXPECT_EQ(got, c.text) << c.what;
  }
}

TEST_F(KeyInputTest, PollKeyTakesKeysInTheOrderTyped) {
  std::vector<std::string> got;
  RunConsole(
      [&](Console& con) {
        for (int i = 0; i < 4; ++i) got.push_back(con.PollKey());
      },
      Keys().With(key::kCtrl, key::kUp, true).Type("a").Grey(key::kDown));
  EXPECT_EQ(got, (std::vector<std::string>{"", "a", Ext(80), ""}));
}

TEST_F(KeyInputTest, WaitKeyGivesOneCharacterWithoutEcho) {
  std::vector<std::string> got;
  TypeWhenWaiting(Keys().Tap(key::kUp));
  TypeWhenWaiting(Keys().Type("x"));
  TypeWhenWaiting(Keys().Tap(key::kF11));
  pc::RunResult r = RunConsole([&](Console& con) {
    con.ClearScreen();
    con.WriteText("Press any key.", false);
    for (int i = 0; i < 3; ++i) got.push_back(con.WaitKey());
    EXPECT_EQ(Row(1), "Press any key.");
    EXPECT_EQ(con.state().cursorColumn, 15);
    EXPECT_FALSE(HardwareCursor().visible);
  });
  EXPECT_FALSE(r.waiting);
  EXPECT_EQ(got, (std::vector<std::string>{std::string(1, '\0'), "x", std::string(1, '\0')}));
}

TEST_F(KeyInputTest, NumberInputEchoesAfterThePrompt) {
  float weight = -1;
  TypeWhenWaiting(Keys().Type("160").Tap(key::kEnter));
  RunConsole([&](Console& con) {
    con.ClearScreen();
    weight = con.InputItems("What is your weight in pounds: ", false, false, kNumber)[0].number;
    EXPECT_EQ(Row(1), "What is your weight in pounds: 160");
    EXPECT_EQ(con.state().cursorRow, 2);
    EXPECT_EQ(con.state().cursorColumn, 1);
    EXPECT_FALSE(HardwareCursor().visible);
  });
  EXPECT_EQ(weight, 160);
}

TEST_F(KeyInputTest, PromptMarkFollowsTheQuestion) {
  float count = -1;
  RunConsole(
      [&](Console& con) {
        con.ClearScreen();
        con.WriteText("How many drinks of 12 oz. Beer did you have?: ", false);
        count = con.InputItems("", true, false, kNumber)[0].number;
        EXPECT_EQ(Row(1), "How many drinks of 12 oz. Beer did you have?: ? 1");
      },
      Keys().Type("1").Tap(key::kEnter));
  EXPECT_EQ(count, 1);
}

TEST_F(KeyInputTest, RefusedLinesAreAskedAgain) {
  struct RedoCase {
    const char* typed;
    std::vector<std::string> rows;  // rows 1 on, after the prompt answer
  };
  const std::string p = "What is your weight in pounds: ";
  const std::vector<RedoCase> cases = {
      {"abc", {p + "abc", "", "Redo from start", p + "7"}},
      {"12abc", {p + "12abc", "", "Redo from start", p + "7"}},
      {"1e39", {p + "1e39", "", "Overflow", "Redo from start", p + "7"}},
      {"5.5%", {p + "5.5%", "", "Type mismatch", "Redo from start", p + "7"}},
      {"5,6", {p + "5,6", "", "Redo from start", p + "7"}},
  };
  for (const RedoCase& c : cases) {
    m_ = std::make_unique<pc::Machine>(host_);
    host_.batches.clear();
    TypeWhenWaiting(Keys().Type(c.typed).Tap(key::kEnter));
    TypeWhenWaiting(Keys().Type("7").Tap(key::kEnter));
    std::vector<Item> items;
    pc::RunResult r = RunConsole([&](Console& con) {
      con.ClearScreen();
      items = con.InputItems(p, false, false, kNumber);
    });
    EXPECT_FALSE(r.waiting) << c.typed;
    ASSERT_EQ(items.size(), 1u) << c.typed;
    EXPECT_EQ(items[0].number, 7) << c.typed;
    for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(Row(int(i) + 1), c.rows[i]) << c.typed;
  }
}

TEST_F(KeyInputTest, AcceptsEmptyNumbersAndTrimmedText) {
  std::vector<Item> minutes, answer;
  RunConsole(
      [&](Console& con) {
        minutes = con.InputItems("Minutes: ", false, false, {ItemKind::kNumber});
        answer =
            con.InputItems("Did you drink anything else? [y/N]: ", false, false, {ItemKind::kText});
      },
      Keys().Tap(key::kEnter).Type("  y  ").Tap(key::kEnter));
  ASSERT_EQ(minutes.size(), 1u);
  EXPECT_EQ(minutes[0].number, 0);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].text, "y");
}

TEST_F(KeyInputTest, KeepLineLeavesTheCursorAfterTheAnswer) {
  RunConsole(
      [&](Console& con) {
        con.ClearScreen();
        con.InputItems("N: ", false, true, kNumber);
        EXPECT_EQ(con.state().cursorRow, 1);
        EXPECT_EQ(con.state().cursorColumn, 6);
      },
      Keys().Type("42").Tap(key::kEnter));
}

TEST_F(KeyInputTest, CursorIsShownOnlyWhileEditing) {
  std::vector<Cursor> seen;
  host_.onBlock = [&](pc::Machine& m) { seen.push_back(HardwareCursor(m)); };
  TypeWhenWaiting(Keys().Type("ab"));
  TypeWhenWaiting(Keys().Tap(key::kIns));
  TypeWhenWaiting(Keys().Grey(key::kIns));
  TypeWhenWaiting(Keys().Tap(key::kEnter));
  TypeWhenWaiting(Keys().Type("x"));
  RunConsole([&](Console& con) {
    con.ClearScreen();
    con.InputItems("Q: ", false, false, kText);
    con.WaitKey();
  });
  ASSERT_EQ(seen.size(), 5u);
  // Waiting for the first key: an underline at the start of the answer.
  EXPECT_TRUE(seen[0].visible);
  EXPECT_EQ(seen[0].row, 1);
  EXPECT_EQ(seen[0].column, 4);
  // After "ab".
  EXPECT_EQ(seen[1].column, 6);
  EXPECT_TRUE(seen[1].visible);
  // Insert mode: a taller block than the underline.
  EXPECT_TRUE(seen[2].visible);
  EXPECT_LT(seen[2].startLine, seen[1].startLine);
  // Back to overwrite: the underline again.
  EXPECT_EQ(seen[3].startLine, seen[1].startLine);
  // WaitKey after the line: hidden.
  EXPECT_FALSE(seen[4].visible);
}

TEST_F(KeyInputTest, ScreenShowsTheLineAsEdited) {
  struct EditCase {
    const char* what;
    Keys keys;
    std::string row;
    std::string value;
  };
  const std::vector<EditCase> cases = {
      {"Del redraws the rest and blanks the freed cell",
       Keys().Type("abcdef").Tap(key::kHome).Tap(key::kDel).Grey(key::kDel), "> cdef", "cdef"},
      {"Backspace in the middle",
       Keys().Type("abcdef").Grey(key::kLeft).Grey(key::kLeft).Tap(key::kBackspace), "> abcef",
       "abcef"},
      {"insert pushes the rest right", Keys().Type("abc").Tap(key::kHome).Tap(key::kIns).Type("XY"),
       "> XYabc", "XYabc"},
      {"overwrite", Keys().Type("abc").Tap(key::kLeft).Tap(key::kLeft).Type("Z"), "> aZc", "aZc"},
      {"Esc blanks the whole answer", Keys().Type("abcdef").Tap(key::kEsc).Type("q"), "> q", "q"},
      {"Ctrl+End",
       Keys().Type("abcdef").Tap(key::kLeft).Tap(key::kLeft).With(key::kCtrl, key::kEnd, true),
       "> abcd", "abcd"},
      {"Tab", Keys().Type("a").Tap(key::kTab).Type("b"), "> a       b", "a       b"},
      {"Right at the end appends a blank", Keys().Type("a").Grey(key::kRight).Type("b"), "> a b",
       "a b"},
      {"Ctrl+Right to the next word",
       Keys().Type("one two").Tap(key::kHome).With(key::kCtrl, key::kRight, true).Type("T"),
       "> one Two", "one Two"},
      {"taken control characters show as glyphs",
       Keys().With(key::kCtrl, key::kA).With(key::kCtrl, 0x2C /* Z */), "> \x01\x1A", "\x01\x1A"},
  };
  for (const EditCase& c : cases) {
    m_ = std::make_unique<pc::Machine>(host_);
    std::vector<Item> items;
    RunConsole(
        [&](Console& con) {
          con.ClearScreen();
          items = con.InputItems("> ", false, false, kText);
        },
        Keys(c.keys).Tap(key::kEnter));
    EXPECT_EQ(Row(1), c.row) << c.what;
    ASSERT_EQ(items.size(), 1u) << c.what;
    EXPECT_EQ(items[0].text, c.value) << c.what;
  }
}

TEST_F(KeyInputTest, LongLinesWrapAndScroll) {
  const std::string p = "What is your weight in pounds: ";  // 31 characters
  std::string typed;
  for (int i = 0; i < 100; ++i) typed += char('0' + i % 10);
  RunConsole(
      [&](Console& con) {
        con.ClearScreen();
        FillRow(25, "status");
        con.InputItems(p, false, false, kText);
        EXPECT_EQ(Row(1), p + typed.substr(0, 49));
        EXPECT_EQ(Row(2), typed.substr(49));
        EXPECT_EQ(con.state().cursorRow, 3);

        // From row 24 the line scrolls the window as it grows; a deletion
        // near its start redraws across both rows.
        con.MoveCursor(24, 1);
        con.InputItems(p, false, false, kText);
        // Ending the line on row 24 scrolled once more.
        EXPECT_EQ(Row(22), p + typed.substr(1, 49));
        EXPECT_EQ(Row(23), typed.substr(50));
        EXPECT_EQ(Row(24), "");
        EXPECT_EQ(Row(25), "status");
        EXPECT_EQ(con.state().cursorRow, 24);
        EXPECT_EQ(con.state().cursorColumn, 1);
      },
      Keys()
          .Type(typed)
          .Tap(key::kEnter)
          .Type(typed)
          .Tap(key::kHome)
          .Tap(key::kDel)
          .Tap(key::kEnter));
}

TEST_F(KeyInputTest, FullRowLeavesThePendingWrapUntilTheNextCharacter) {
  RunConsole(
      [&](Console& con) {
        con.ClearScreen();
        con.MoveCursor(24, 1);
        con.InputItems("? ", false, false, kText);
        // 78 characters fill row 24 exactly: nothing scrolled before Enter,
        // and ending the line from the pending wrap scrolls once.
        EXPECT_EQ(Row(23), "? " + std::string(78, 'k'));
        EXPECT_EQ(Row(24), "");
        EXPECT_EQ(con.state().cursorRow, 24);
      },
      Keys().Type(std::string(78, 'k')).Tap(key::kEnter));
}

TEST_F(KeyInputTest, TheLineStopsAt255CharactersWithABeep) {
  std::vector<Item> items;
  RunConsole(
      [&](Console& con) {
        con.ClearScreen();
        items = con.InputItems("", false, false, kText);
      },
      Keys().Type(std::string(256, 'm')).Tap(key::kEnter));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, std::string(255, 'm'));
  EXPECT_EQ(machine().BeepCount(), 1);
  EXPECT_EQ(Row(4), std::string(15, 'm'));
  EXPECT_EQ(Row(5), "");
}

TEST_F(KeyInputTest, BreakWhileEditingEndsTheProgram) {
  struct BreakCase {
    const char* what;
    Keys breakKey;
  };
  const std::vector<BreakCase> cases = {
      {"Ctrl+C", Keys().With(key::kCtrl, key::kC)},
      {"Ctrl+Break", Keys().CtrlBreak()},
  };
  for (const BreakCase& c : cases) {
    m_ = std::make_unique<pc::Machine>(host_);
    host_.batches.clear();
    bool returned = false;
    TypeWhenWaiting(Keys().Type("12").Tap(key::kHome));
    TypeWhenWaiting(Keys(c.breakKey).Type("typed ahead"));
    TypeWhenWaiting(Keys().Type("x"));
    pc::RunResult r = RunConsole([&](Console& con) {
      con.ClearScreen();
      con.InputItems("Weight: ", false, false, kNumber);
      returned = true;
    });
    EXPECT_FALSE(returned) << c.what;
    EXPECT_EQ(r.exitCode, 0) << c.what;
    EXPECT_FALSE(r.waiting) << c.what;  // "x" ended it; what was typed ahead was dropped
    EXPECT_EQ(Row(1), "Weight: 12*Break*") << c.what;
    EXPECT_EQ(Row(2), "Hit any key to return to system") << c.what;
    EXPECT_EQ(Row(3), "") << c.what;
    EXPECT_FALSE(HardwareCursor().visible) << c.what;
  }
}

}  // namespace
}  // namespace console
