// drunk's console: the text screen with its cursor and colours, the number
// format, keys and line input, and the 320x200 graphics screen with its
// character grid and lines. One instance for the whole run; the
// questionnaire sees the machine only through it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drunk/console/item_parser.h"
#include "drunk/console/line_drawing.h"

namespace pc {
class Machine;
}

namespace console {

// Everything the console keeps between operations. Rows and columns count
// from 1; cursorColumn == screenWidth + 1 is the pending wrap: the row is
// full and the next character goes to the next row.
struct ConsoleState {
  uint8_t cursorRow = 1;
  uint8_t cursorColumn = 1;
  uint8_t screenRows = 25;
  uint8_t screenWidth = 80;
  uint8_t scrollTop = 1;
  uint8_t scrollBottom = 24;
  uint8_t foreground = 7;
  uint8_t background = 0;
  uint8_t textAttribute = 7;

  // 0 (text) or 13 (320x200 with 256 colours).
  uint8_t screenMode = 0;
  // Text modes with the colour burst on (BIOS modes 1 and 3) or off (0, 2).
  bool colorBurst = true;
  // Graphics state, made afresh each time mode 13 is entered.
  Viewport viewport;
  Point lastPoint{160, 100};
};

// Where a fatal run-time error is reported to have happened: one location
// per operation, so a report says which call was wrong.
enum class ErrorSite : uint16_t {
  kSetColor = 1,
  kMoveCursor = 2,
  kSetScreenMode = 3,
  kSetWidth = 4,
  kDrawLine = 5,
};

class Console {
 public:
  // The program's start: a DOS older than 2.10 gets "Requires DOS 2.10 or
  // later" and the program ends. Otherwise the console takes over the text
  // screen as DOS left it: content kept, cursor where DOS had it (row 25
  // counts as row 24), colour 7 on 0, hardware cursor hidden.
  explicit Console(pc::Machine& m);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Text screen and output.
  void ClearScreen();
  void SetColor(int foreground, std::optional<int> background = std::nullopt);
  void MoveCursor(int row, std::optional<int> column = std::nullopt);
  int CursorRow() const;
  void WriteText(std::string_view text, bool endLine);
  void WriteNumber(float value);
  void WriteBlanks(int n);
  static std::string NumberText(float value);
  void Beep();

  // Keys and line input.
  std::string PollKey();
  std::string WaitKey();
  std::vector<Item> InputItems(std::string_view prompt, bool promptMark, bool keepLine,
                               std::span<const ItemKind> itemKinds);
  std::vector<Item> InputItems(std::string_view prompt, bool promptMark, bool keepLine,
                               std::initializer_list<ItemKind> itemKinds) {
    return InputItems(prompt, promptMark, keepLine, std::span(itemKinds.begin(), itemKinds.size()));
  }

  // Graphics.
  void SetScreenMode(int mode, std::optional<int> colorSwitch = std::nullopt,
                     std::optional<int> activePage = std::nullopt,
                     std::optional<int> visualPage = std::nullopt);
  void SetWidth(int columns, std::optional<int> rows = std::nullopt);
  void DrawLine(int x1, int y1, float x2, float y2, std::optional<int> lineColor = std::nullopt,
                std::optional<int> linePattern = std::nullopt);

  const ConsoleState& state() const { return s_; }

 private:
  void CheckDosVersion();
  void TakeOverScreen();

  // The character writer: every operation that writes goes through it.
  void PutChar(uint8_t c);
  void StoreCell(int row, int column, uint8_t c);
  void EndLine();
  void ScrollWindow();
  void FitOrEndLine(size_t length);
  void ClearCells();

  // The BIOS's idea of the cursor follows ours, so whatever reads it (the
  // host at the end of the run, the graphics character writer) agrees.
  void SyncCursor();
  void SetCursorShape(uint16_t shape);
  void HideCursor();
  void SetBiosMode(uint8_t mode);
  void EnterTextMode(int columns, bool colorBurst);
  void EnterGraphicsMode();
  void SetTextAttribute();

  // Line input.
  std::string ReadLine();
  int LineRow(size_t rowIndex);
  void DrawLineCell(size_t index, uint8_t c);
  void PlaceEditCursor(size_t position);
  void MoveToLineEnd(size_t length);
  [[noreturn]] void BreakReport(size_t lineLength);

  uint16_t ReadKey();
  bool KeyWaiting();
  void DiscardKeys();

  [[noreturn]] void IllegalFunctionCall(ErrorSite site);
  [[noreturn]] void FatalError(std::string_view message, ErrorSite site);
  [[noreturn]] void ClosingSteps();
  [[noreturn]] void ExitProgram();

  pc::Machine& m_;
  ConsoleState s_;

  // The line being edited: where its first character stands, and the
  // screen row of each row it covers (0 once scrolled off the top).
  int editStartColumn_ = 1;
  std::vector<int> editRows_;
};

}  // namespace console
