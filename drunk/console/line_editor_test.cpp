#include "drunk/console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console {
namespace {

// Key codes as the BIOS enhanced service returns them.
constexpr uint16_t kEnter = 0x1C0D, kGreyEnter = 0xE00D, kCtrlJ = 0x240A, kCtrlEnter = 0x1C0A;
constexpr uint16_t kLeft = 0x4B00, kRight = 0x4D00, kGreyLeft = 0x4BE0, kGreyRight = 0x4DE0;
constexpr uint16_t kHome = 0x4700, kGreyHome = 0x47E0, kEnd = 0x4F00, kGreyEnd = 0x4FE0;
constexpr uint16_t kCtrlLeft = 0x7300, kCtrlRight = 0x7400, kGreyCtrlLeft = 0x73E0;
constexpr uint16_t kBackspace = 0x0E08, kDel = 0x5300, kGreyDel = 0x53E0;
constexpr uint16_t kEsc = 0x011B, kCtrlEnd = 0x7500, kTab = 0x0F09, kShiftTab = 0x0F00;
constexpr uint16_t kIns = 0x5200, kGreyIns = 0x52E0;
constexpr uint16_t kUp = 0x4800, kGreyUp = 0x48E0, kDown = 0x5000, kCtrlHome = 0x7700;
constexpr uint16_t kCtrlPgDn = 0x7600, kCtrlPgUp = 0x8400, kPgUp = 0x4900, kPgDn = 0x5100;
constexpr uint16_t kF1 = 0x3B00, kF11 = 0x8500, kShiftF11 = 0x8700, kAltF12 = 0x8C00;
constexpr uint16_t kAltA = 0x1E00, kAltM = 0x3200, kAlt1 = 0x7800, kCtrlUp = 0x8DE0;
constexpr uint16_t kCtrlBreak = 0x0000;

// Ctrl with a letter: the character code is the letter's place in the alphabet.
constexpr uint16_t Ctrl(char letter) { return uint16_t(letter - 'A' + 1); }

std::vector<uint16_t> Typed(const std::string& text) {
  std::vector<uint16_t> keys;
  for (char c : text) keys.push_back(uint16_t(uint8_t(c)));
  return keys;
}

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Session {
  LineEditor editor;
  int beeps = 0;
  EditOutcome last = EditOutcome::kEditing;
  explicit Session(const std::vector<uint16_t>& keys) {
    for (uint16_t k : keys) {
      last = editor.Press(k);
      beeps += editor.effect().beep ? 1 : 0;
    }
  }
};

struct EditCase {
  const char* what;
  std::vector<uint16_t> keys;
  std::string line;
  size_t position;
  int beeps;
};

TEST(LineEditorTest, EditingKeysChangeTheLineAndPosition) {
  const std::vector<EditCase> cases = {
      {"typing appends", Typed("abc"), "abc", 3, 0},
      {"overwrite replaces", Typed("abc") + std::vector<uint16_t>{kLeft, kLeft} + Typed("X"), "aXc",
       2, 0},
      {"insert shifts the rest", Typed("abc") + std::vector<uint16_t>{kHome, kIns} + Typed("XY"),
       "XYabc", 2, 0},
      {"Ctrl+R toggles insert too",
       Typed("abc") + std::vector<uint16_t>{kHome, Ctrl('R')} + Typed("X"), "Xabc", 1, 0},
      {"insert toggled twice overwrites",
       Typed("abc") + std::vector<uint16_t>{kHome, kGreyIns, kIns} + Typed("X"), "Xbc", 1, 0},
      {"Left stops at 0", Typed("ab") + std::vector<uint16_t>{kLeft, kLeft, kGreyLeft}, "ab", 0, 0},
      {"Right moves, then appends a blank",
       Typed("ab") + std::vector<uint16_t>{kHome, kRight, kGreyRight, kRight}, "ab ", 3, 0},
      {"Ctrl+backslash is Right", Typed("ab") + std::vector<uint16_t>{0x2B1C}, "ab ", 3, 0},
      {"Ctrl+] is Left", Typed("ab") + std::vector<uint16_t>{0x1B1D}, "ab", 1, 0},
      {"Home and End", Typed("abc") + std::vector<uint16_t>{kHome}, "abc", 0, 0},
      {"grey Home", Typed("abc") + std::vector<uint16_t>{kGreyHome}, "abc", 0, 0},
      {"Ctrl+K is Home", Typed("abc") + std::vector<uint16_t>{Ctrl('K')}, "abc", 0, 0},
      {"End", Typed("abc") + std::vector<uint16_t>{kHome, kEnd}, "abc", 3, 0},
      {"grey End and Ctrl+N",
       Typed("abc") + std::vector<uint16_t>{kHome, kGreyEnd, kHome, Ctrl('N')}, "abc", 3, 0},
      {"Ctrl+Left to the previous word start",
       Typed("one two3  four") + std::vector<uint16_t>{kCtrlLeft}, "one two3  four", 10, 0},
      {"Ctrl+Left twice crosses the blanks",
       Typed("one two3  four") + std::vector<uint16_t>{kCtrlLeft, kGreyCtrlLeft}, "one two3  four",
       4, 0},
      {"Ctrl+B from inside a word", Typed("one two") + std::vector<uint16_t>{kLeft, Ctrl('B')},
       "one two", 4, 0},
      {"Ctrl+Left at the start stays", Typed("  ab") + std::vector<uint16_t>{kHome, kCtrlLeft},
       "  ab", 0, 0},
      {"Ctrl+Right to the next word start",
       Typed("one, two") + std::vector<uint16_t>{kHome, kCtrlRight}, "one, two", 5, 0},
      {"Ctrl+F past the last word goes to the end",
       Typed("one, two") + std::vector<uint16_t>{kHome, Ctrl('F'), Ctrl('F')}, "one, two", 8, 0},
      {"Backspace deletes left", Typed("abc") + std::vector<uint16_t>{kLeft, kBackspace}, "ac", 1,
       0},
      {"Backspace at 0 deletes under the cursor",
       Typed("abc") + std::vector<uint16_t>{kHome, kBackspace}, "bc", 0, 0},
      {"Backspace on an empty line", std::vector<uint16_t>{kBackspace}, "", 0, 0},
      {"Del deletes under the cursor", Typed("abc") + std::vector<uint16_t>{kHome, kDel, kGreyDel},
       "c", 0, 0},
      {"Del at the end does nothing", Typed("abc") + std::vector<uint16_t>{kDel}, "abc", 3, 0},
      {"Esc erases the line", Typed("abc") + std::vector<uint16_t>{kLeft, kEsc}, "", 0, 0},
      {"Ctrl+U erases the line", Typed("abc") + std::vector<uint16_t>{Ctrl('U')}, "", 0, 0},
      {"Ctrl+End erases to the end",
       Typed("abcd") + std::vector<uint16_t>{kLeft, kLeft, kLeft, kCtrlEnd}, "a", 1, 0},
      {"Ctrl+E erases to the end", Typed("abcd") + std::vector<uint16_t>{kLeft, Ctrl('E')}, "abc",
       3, 0},
      {"Tab to the next multiple of 8", Typed("ab") + std::vector<uint16_t>{kTab} + Typed("c"),
       "ab      c", 9, 0},
      {"Tab at a multiple of 8 goes a whole stop", std::vector<uint16_t>{kTab, kTab},
       std::string(16, ' '), 16, 0},
      {"Tab overwrites", Typed("abcdefghij") + std::vector<uint16_t>{kHome, kRight, kTab},
       "a       ij", 8, 0},
      {"Tab inserts", Typed("abc") + std::vector<uint16_t>{kHome, kRight, kIns, kTab}, "a       bc",
       8, 0},
      {"Ctrl+J and Ctrl+Enter are ignored", Typed("a") + std::vector<uint16_t>{kCtrlJ, kCtrlEnter},
       "a", 1, 0},
      {"Ctrl+T shows nothing here", Typed("a") + std::vector<uint16_t>{Ctrl('T')}, "a", 1, 0},
      {"refused keys beep",
       Typed("a") + std::vector<uint16_t>{kUp, kGreyUp, kDown, kCtrlHome, kCtrlPgDn, Ctrl('G'),
                                          Ctrl('L'), 0x071E, 0x0C1F},
       "a", 1, 9},
      {"Alt letters and modified F11, F12 beep",
       Typed("a") + std::vector<uint16_t>{kAltA, kAltM, kShiftF11, kAltF12}, "a", 1, 4},
      {"other extended keys are ignored",
       Typed("a") + std::vector<uint16_t>{kF1, kF11, kPgUp, kPgDn, kShiftTab, kCtrlPgUp, kAlt1,
                                          kCtrlUp, 0x5400, 0x7200, 0x0300, 0x4C00},
       "a", 1, 0},
      {"some control characters are taken as glyphs",
       std::vector<uint16_t>{Ctrl('A'), Ctrl('D'), Ctrl('O'), Ctrl('P'), Ctrl('Q'), Ctrl('S'),
                             Ctrl('V'), Ctrl('W'), Ctrl('X'), Ctrl('Y'), Ctrl('Z')},
       "\x01\x04\x0F\x10\x11\x13\x16\x17\x18\x19\x1A", 11, 0},
      {"characters above 127 are taken", std::vector<uint16_t>{0x00E1, 0x00E0, 0x0E7F},
       "\xE1\xE0\x7F", 3, 0},
  };
  for (const EditCase& c : cases) {
    Session run(c.keys);
    EXPECT_EQ(run.editor.line(), c.line) << c.what;
    EXPECT_EQ(run.editor.position(), c.position) << c.what;
    EXPECT_EQ(run.beeps, c.beeps) << c.what;
    EXPECT_EQ(run.last, EditOutcome::kEditing) << c.what;
  }
}

TEST(LineEditorTest, EnterAndBreakEndTheLine) {
  struct OutcomeCase {
    uint16_t key;
    EditOutcome outcome;
  };
  const OutcomeCase cases[] = {
      {kEnter, EditOutcome::kEnter},     {kGreyEnter, EditOutcome::kEnter},
      {Ctrl('M'), EditOutcome::kEnter},  {0x2E03, EditOutcome::kBreak},
      {kCtrlBreak, EditOutcome::kBreak},
  };
  for (const OutcomeCase& c : cases) {
    LineEditor editor;
    for (uint16_t k : Typed("12")) editor.Press(k);
    editor.Press(kHome);
    EXPECT_EQ(editor.Press(c.key), c.outcome) << std::hex << c.key;
    EXPECT_EQ(editor.line(), "12");  // the whole line, wherever the position
  }
}

TEST(LineEditorTest, LineNeverGrowsBeyond255Characters) {
  Session full(Typed(std::string(255, 'x')));
  EXPECT_EQ(full.editor.line().size(), 255u);
  EXPECT_EQ(full.beeps, 0);

  struct LimitCase {
    const char* what;
    std::vector<uint16_t> keys;
    size_t position;
    int beeps;
  };
  const std::vector<LimitCase> cases = {
      {"the 256th character", Typed("y"), 255, 1},
      {"Right at the end", {kRight}, 255, 1},
      {"Tab at the end", {kTab}, 255, 1},
      {"insert in the middle", {kHome, kIns, 'y'}, 0, 1},
      {"overwrite in the middle is fine", {kHome, 'y'}, 1, 0},
  };
  for (const LimitCase& c : cases) {
    Session run(Typed(std::string(255, 'x')) + c.keys);
    EXPECT_EQ(run.editor.line().size(), 255u) << c.what;
    EXPECT_EQ(run.editor.position(), c.position) << c.what;
    EXPECT_EQ(run.beeps, c.beeps) << c.what;
  }

  // A Tab that runs into the limit types what fits, then beeps once.
  Session tab(Typed(std::string(250, 'x')) + std::vector<uint16_t>{kTab});
  EXPECT_EQ(tab.editor.line(), std::string(250, 'x') + std::string(5, ' '));
  EXPECT_EQ(tab.beeps, 1);
}

TEST(LineEditorTest, SaysWhichPartOfTheLineToRedraw) {
  LineEditor editor;
  for (uint16_t k : Typed("abcdef")) editor.Press(k);
  EXPECT_EQ(editor.effect().redrawFrom, 5u);

  editor.Press(kHome);
  editor.Press(kRight);
  editor.Press(kDel);  // "acdef": from 1 on, and the old last cell
  EXPECT_EQ(editor.line(), "acdef");
  EXPECT_EQ(editor.effect().redrawFrom, 1u);
  EXPECT_EQ(editor.effect().oldLength, 6u);

  editor.Press(kLeft);
  EXPECT_EQ(editor.effect().redrawFrom, std::string::npos);  // a move draws nothing

  editor.Press(kIns);
  EXPECT_TRUE(editor.effect().insertToggled);
  EXPECT_TRUE(editor.insertMode());
  editor.Press('Z');  // inserted at 0: everything moves
  EXPECT_EQ(editor.line(), "Zacdef");
  EXPECT_EQ(editor.effect().redrawFrom, 0u);

  editor.Press(kEnd);
  editor.Press(kLeft);
  editor.Press(kLeft);
  editor.Press(kCtrlEnd);
  EXPECT_EQ(editor.line(), "Zacd");
  EXPECT_EQ(editor.effect().redrawFrom, 4u);
  EXPECT_EQ(editor.effect().oldLength, 6u);
}

}  // namespace
}  // namespace console
