#include "drunk/console/console.h"

#include <algorithm>

#include "drunk/console/keys.h"
#include "drunk/console/line_editor.h"
#include "drunk/console/number_format.h"
#include "pc/bios/bios.h"
#include "pc/machine.h"
#include "pc/memory.h"

namespace console {
namespace {

constexpr uint8_t kVideo = 0x10;
constexpr uint8_t kKeyboard = 0x16;
constexpr uint8_t kDos = 0x21;

// Cursor shapes in the 8-line form that the BIOS scales to the character
// cell: hidden (start line bit 5), an underline, a lower half block.
constexpr uint16_t kCursorHidden = 0x2000;
constexpr uint16_t kCursorUnderline = 0x0607;
constexpr uint16_t kCursorInsert = 0x0407;

constexpr uint8_t kBiosModeGraphics = 0x13;
constexpr int kPixelsWide = 320;
constexpr int kPixelsHigh = 200;
constexpr int kCellPixels = 8;
constexpr uint16_t kGraphicsRowBytes = kPixelsWide * kCellPixels;

constexpr char kModuleName[] = "DRUNK";
constexpr size_t kModuleNameWidth = 8;

std::string Hex4(unsigned v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(4, '0');
  for (int i = 3; i >= 0; --i, v >>= 4) out[size_t(i)] = kDigits[v & 15];
  return out;
}

}  // namespace

Console::Console(pc::Machine& m) : m_(m) {
  CheckDosVersion();
  TakeOverScreen();
}

// ---- start-up ----

void Console::CheckDosVersion() {
  pc::Regs r;
  r.ax = 0x3000;
  m_.Int(kDos, r);
  uint8_t major = r.Al();  // 0 on DOS 1, which lacks the call
  uint8_t minor = r.Ah();
  if (major > 2 || (major == 2 && minor >= 10)) return;
  // Nothing of the console is ours yet: DOS writes the message.
  for (char c : std::string_view("Requires DOS 2.10 or later\r\n")) {
    pc::Regs out;
    out.SetAh(0x02);
    out.SetDl(uint8_t(c));
    m_.Int(kDos, out);
  }
  ExitProgram();
}

void Console::TakeOverScreen() {
  pc::Regs r;
  r.SetAh(0x03);
  r.SetBh(0);
  m_.Int(kVideo, r);
  int row = std::clamp(r.Dh() + 1, 1, int(s_.screenRows));
  // Row 25 is outside the scroll window; a line ended there would scroll
  // the window under it, so we start on the window's last row instead.
  if (row == s_.screenRows) row = s_.scrollBottom;
  s_.cursorRow = uint8_t(row);
  s_.cursorColumn = uint8_t(std::clamp(r.Dl() + 1, 1, int(s_.screenWidth)));
  HideCursor();
  SyncCursor();
}

// ---- the character writer ----

void Console::StoreCell(int row, int column, uint8_t c) {
  if (s_.screenMode == 0) {
    uint16_t offset = uint16_t(((row - 1) * s_.screenWidth + (column - 1)) * 2);
    m_.memory().Write16({pc::kTextSegment, offset}, uint16_t(c | (s_.textAttribute << 8)));
    return;
  }
  // The BIOS paints the whole 8x8 cell: glyph in the colour, the rest in 0.
  pc::Regs at;
  at.SetAh(0x02);
  at.SetBh(0);
  at.SetDh(uint8_t(row - 1));
  at.SetDl(uint8_t(column - 1));
  m_.Int(kVideo, at);
  pc::Regs put;
  put.SetAh(0x09);
  put.SetAl(c);
  put.SetBh(0);
  put.SetBl(s_.foreground);
  put.cx = 1;
  m_.Int(kVideo, put);
}

void Console::PutChar(uint8_t c) {
  if (s_.cursorColumn > s_.screenWidth) EndLine();
  StoreCell(s_.cursorRow, s_.cursorColumn, c);
  ++s_.cursorColumn;
}

void Console::EndLine() {
  s_.cursorColumn = 1;
  uint8_t row = s_.cursorRow == s_.screenRows ? s_.scrollBottom : s_.cursorRow;
  if (row == s_.scrollBottom) {
    ScrollWindow();
    s_.cursorRow = s_.scrollBottom;
  } else {
    s_.cursorRow = uint8_t(row + 1);
  }
}

void Console::ScrollWindow() {
  pc::Memory& mem = m_.memory();
  const int top = s_.scrollTop;
  const int bottom = s_.scrollBottom;
  if (s_.screenMode == 0) {
    const uint16_t rowBytes = uint16_t(s_.screenWidth * 2);
    mem.Copy({pc::kTextSegment, uint16_t((top - 1) * rowBytes)},
             {pc::kTextSegment, uint16_t(top * rowBytes)}, size_t(bottom - top) * rowBytes);
    std::vector<uint8_t> blank(rowBytes);
    for (size_t i = 0; i < blank.size(); i += 2) {
      blank[i] = ' ';
      blank[i + 1] = s_.textAttribute;
    }
    mem.Write({pc::kTextSegment, uint16_t((bottom - 1) * rowBytes)}, blank.data(), blank.size());
    return;
  }
  mem.Copy({pc::kGraphicsSegment, uint16_t((top - 1) * kGraphicsRowBytes)},
           {pc::kGraphicsSegment, uint16_t(top * kGraphicsRowBytes)},
           size_t(bottom - top) * kGraphicsRowBytes);
  mem.Fill({pc::kGraphicsSegment, uint16_t((bottom - 1) * kGraphicsRowBytes)}, 0,
           kGraphicsRowBytes);
}

void Console::FitOrEndLine(size_t length) {
  size_t left = size_t(s_.screenWidth - (s_.cursorColumn - 1));
  if (length > left && s_.cursorColumn != 1) EndLine();
}

void Console::ClearCells() {
  if (s_.screenMode == 0) {
    std::vector<uint8_t> cells(size_t(s_.screenRows) * s_.screenWidth * 2);
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = s_.textAttribute;
    }
    m_.memory().Write({pc::kTextSegment, 0}, cells.data(), cells.size());
  } else {
    m_.memory().Fill({pc::kGraphicsSegment, 0}, 0, size_t(kPixelsWide) * kPixelsHigh);
  }
}

// ---- the BIOS cursor and modes ----

void Console::SyncCursor() {
  pc::Regs r;
  r.SetAh(0x02);
  r.SetBh(0);
  r.SetDh(uint8_t(s_.cursorRow - 1));
  // In the pending wrap the cursor stays visibly on the last column.
  r.SetDl(uint8_t(std::min(s_.cursorColumn, s_.screenWidth) - 1));
  m_.Int(kVideo, r);
}

void Console::SetCursorShape(uint16_t shape) {
  pc::Regs r;
  r.SetAh(0x01);
  r.cx = shape;
  m_.Int(kVideo, r);
}

void Console::HideCursor() { SetCursorShape(kCursorHidden); }

void Console::SetBiosMode(uint8_t mode) {
  pc::Regs r;
  r.SetAh(0x00);
  r.SetAl(mode);
  m_.Int(kVideo, r);
}

void Console::SetTextAttribute() {
  s_.textAttribute =
      uint8_t((s_.background & 7) * 16 + (s_.foreground & 15) + (s_.foreground >= 16 ? 128 : 0));
}

void Console::EnterTextMode(int columns, bool colorBurst) {
  uint8_t mode = columns == 40 ? (colorBurst ? 1 : 0) : (colorBurst ? 3 : 2);
  SetBiosMode(mode);
  s_.screenMode = 0;
  s_.colorBurst = colorBurst;
  s_.screenWidth = uint8_t(columns);
  s_.screenRows = 25;
  s_.scrollTop = 1;
  s_.scrollBottom = 24;
  // A mode set shows the cursor again; ours stays hidden.
  HideCursor();
  ClearCells();
  s_.cursorRow = 1;
  s_.cursorColumn = 1;
  SyncCursor();
}

void Console::EnterGraphicsMode() {
  SetBiosMode(kBiosModeGraphics);
  pc::Regs r;
  r.SetAh(0x0F);
  m_.Int(kVideo, r);
  if ((r.Al() & 0x7F) != kBiosModeGraphics) IllegalFunctionCall(ErrorSite::kSetScreenMode);
  s_.screenMode = 13;
  s_.screenWidth = 40;
  s_.screenRows = 25;
  s_.scrollTop = 1;
  s_.scrollBottom = 24;
  s_.cursorRow = 1;
  s_.cursorColumn = 1;
  s_.viewport = Viewport{};
  s_.lastPoint = {kPixelsWide / 2, kPixelsHigh / 2};
  SyncCursor();
}

// ---- text operations ----

void Console::ClearScreen() {
  ClearCells();
  s_.cursorRow = 1;
  s_.cursorColumn = 1;
  SyncCursor();
}

void Console::SetColor(int foreground, std::optional<int> background) {
  if (s_.screenMode == 13) {
    if (background || foreground < 0 || foreground > 255) {
      IllegalFunctionCall(ErrorSite::kSetColor);
    }
    s_.foreground = uint8_t(foreground);
    return;
  }
  if (foreground < 0 || foreground > 31 || (background && (*background < 0 || *background > 15))) {
    IllegalFunctionCall(ErrorSite::kSetColor);
  }
  s_.foreground = uint8_t(foreground);
  if (background) s_.background = uint8_t(*background);
  SetTextAttribute();
}

void Console::MoveCursor(int row, std::optional<int> column) {
  int c = column.value_or(std::min(s_.cursorColumn, s_.screenWidth));
  bool rowOk = (row >= 1 && row <= s_.scrollBottom) || row == s_.screenRows;
  if (!rowOk || c < 1 || c > s_.screenWidth) IllegalFunctionCall(ErrorSite::kMoveCursor);
  s_.cursorRow = uint8_t(row);
  s_.cursorColumn = uint8_t(c);
  SyncCursor();
}

int Console::CursorRow() const {
  if (s_.cursorColumn <= s_.screenWidth) return s_.cursorRow;
  if (s_.cursorRow == s_.screenRows || s_.cursorRow == s_.scrollBottom) return s_.scrollBottom;
  return s_.cursorRow + 1;
}

void Console::WriteText(std::string_view text, bool endLine) {
  FitOrEndLine(text.size());
  for (char c : text) PutChar(uint8_t(c));
  if (endLine) EndLine();
  SyncCursor();
}

void Console::WriteNumber(float value) {
  std::string s = NumberText(value) + " ";
  FitOrEndLine(s.size());
  for (char c : s) PutChar(uint8_t(c));
  SyncCursor();
}

void Console::WriteBlanks(int n) {
  int count = std::max(n, 0) % s_.screenWidth;
  for (int i = 0; i < count; ++i) PutChar(' ');
  SyncCursor();
}

std::string Console::NumberText(float value) { return console::NumberText(value); }

void Console::Beep() {
  pc::Regs r;
  r.SetAh(0x02);
  r.SetDl(7);
  m_.Int(kDos, r);
}

// ---- keys ----

bool Console::KeyWaiting() {
  pc::Regs r;
  r.SetAh(0x11);
  m_.Int(kKeyboard, r);
  return !r.zero;
}

uint16_t Console::ReadKey() {
  // The enhanced service: F11, F12 and the grey keys arrive as such; the
  // keys we do not report are sorted out by their codes.
  pc::Regs r;
  r.SetAh(0x10);
  m_.Int(kKeyboard, r);
  return r.ax;
}

void Console::DiscardKeys() {
  // Empties the BIOS type-ahead buffer in one step rather than by polling
  // it, so that nothing in a break or error report looks like waiting for a
  // key until the report is on the screen.
  const pc::FarPtr head{pc::kBiosDataSegment, pc::bios::kKeyboardHead};
  const pc::FarPtr tail{pc::kBiosDataSegment, pc::bios::kKeyboardTail};
  bool interrupts = m_.InterruptFlag();
  m_.Cli();
  m_.memory().Write16(head, m_.memory().Read16(tail));
  if (interrupts) m_.Sti();
}

std::string Console::PollKey() {
  if (!KeyWaiting()) return "";
  return KeyText(ReadKey());
}

std::string Console::WaitKey() { return std::string(1, char(CharacterCode(ReadKey()))); }

// ---- line input ----

std::vector<Item> Console::InputItems(std::string_view prompt, bool promptMark, bool keepLine,
                                      std::span<const ItemKind> itemKinds) {
  for (;;) {
    WriteText(prompt, false);
    if (promptMark) WriteText("? ", false);
    std::string line = ReadLine();
    if (!keepLine) EndLine();
    ParseResult parsed = ParseItems(line, itemKinds);
    if (parsed.error == ParseError::kNone) {
      SyncCursor();
      return std::move(parsed.items);
    }
    if (parsed.error == ParseError::kOverflow || parsed.error == ParseError::kTypeMismatch) {
      EndLine();
      WriteText(parsed.error == ParseError::kOverflow ? "Overflow" : "Type mismatch", false);
    }
    EndLine();
    WriteText("Redo from start", false);
    EndLine();
  }
}

int Console::LineRow(size_t rowIndex) {
  while (editRows_.size() <= rowIndex) {
    int last = editRows_.back();
    if (last == s_.screenRows || last >= s_.scrollBottom) {
      ScrollWindow();
      for (int& row : editRows_) {
        if (row >= s_.scrollTop && row <= s_.scrollBottom) row = row == s_.scrollTop ? 0 : row - 1;
      }
      editRows_.push_back(s_.scrollBottom);
    } else {
      editRows_.push_back(last + 1);
    }
  }
  return editRows_[rowIndex];
}

void Console::DrawLineCell(size_t index, uint8_t c) {
  size_t cell = size_t(editStartColumn_ - 1) + index;
  int row = LineRow(cell / s_.screenWidth);
  if (row != 0) StoreCell(row, int(cell % s_.screenWidth) + 1, c);
}

void Console::PlaceEditCursor(size_t position) {
  if (s_.screenMode != 0) return;  // the graphics screen has no hardware cursor
  size_t cell = size_t(editStartColumn_ - 1) + position;
  size_t rowIndex = cell / s_.screenWidth;
  int row;
  int column;
  if (rowIndex >= editRows_.size()) {
    // The row is full and the next row not yet needed: as after writing
    // the last column, the cursor stays on it.
    row = editRows_.back();
    column = s_.screenWidth;
  } else {
    row = editRows_[rowIndex];
    column = int(cell % s_.screenWidth) + 1;
  }
  if (row == 0) return;
  pc::Regs r;
  r.SetAh(0x02);
  r.SetBh(0);
  r.SetDh(uint8_t(row - 1));
  r.SetDl(uint8_t(column - 1));
  m_.Int(kVideo, r);
}

void Console::MoveToLineEnd(size_t length) {
  int row;
  int column;
  if (length == 0) {
    row = editRows_.front();
    column = editStartColumn_;
  } else {
    size_t last = size_t(editStartColumn_ - 1) + length - 1;
    row = editRows_[last / s_.screenWidth];
    column = int(last % s_.screenWidth) + 2;  // may be the pending wrap
  }
  s_.cursorRow = uint8_t(row == 0 ? s_.scrollTop : row);
  s_.cursorColumn = uint8_t(column);
}

std::string Console::ReadLine() {
  editRows_.assign(1, s_.cursorRow);
  editStartColumn_ = s_.cursorColumn;
  LineEditor editor;
  if (s_.screenMode == 0) SetCursorShape(kCursorUnderline);
  PlaceEditCursor(0);
  for (;;) {
    EditOutcome outcome = editor.Press(ReadKey());
    const std::string& line = editor.line();
    if (outcome == EditOutcome::kBreak) BreakReport(line.size());
    const EditEffect& effect = editor.effect();
    if (effect.redrawFrom != std::string::npos) {
      for (size_t i = effect.redrawFrom; i < line.size(); ++i) DrawLineCell(i, uint8_t(line[i]));
      for (size_t i = std::max(line.size(), effect.redrawFrom); i < effect.oldLength; ++i) {
        DrawLineCell(i, ' ');
      }
    }
    if (effect.beep) Beep();
    if (effect.insertToggled && s_.screenMode == 0) {
      SetCursorShape(editor.insertMode() ? kCursorInsert : kCursorUnderline);
    }
    if (outcome == EditOutcome::kEnter) break;
    PlaceEditCursor(editor.position());
  }
  HideCursor();
  MoveToLineEnd(editor.line().size());
  SyncCursor();
  return editor.line();
}

// ---- graphics ----

void Console::SetScreenMode(int mode, std::optional<int> colorSwitch, std::optional<int> activePage,
                            std::optional<int> visualPage) {
  bool valid = (mode == 0 || mode == 13) &&
               (!colorSwitch || (*colorSwitch >= 0 && *colorSwitch <= 255)) &&
               activePage.value_or(0) == 0 && visualPage.value_or(0) == 0;
  if (!valid) IllegalFunctionCall(ErrorSite::kSetScreenMode);
  if (mode == 13) {
    if (s_.screenMode != 13) EnterGraphicsMode();
    return;
  }
  bool burst = colorSwitch ? *colorSwitch != 0 : s_.colorBurst;
  if (s_.screenMode == 0 && burst == s_.colorBurst) return;
  int columns = s_.screenWidth;
  if (s_.screenMode == 13) {
    // The graphics colour means nothing on the text screen.
    s_.foreground = 7;
    s_.background = 0;
    SetTextAttribute();
  }
  EnterTextMode(columns, burst);
}

void Console::SetWidth(int columns, std::optional<int> rows) {
  if ((columns != 40 && columns != 80) || rows.value_or(25) != 25) {
    IllegalFunctionCall(ErrorSite::kSetWidth);
  }
  if (s_.screenMode == 13) {
    if (columns != 40) IllegalFunctionCall(ErrorSite::kSetWidth);
    return;
  }
  if (columns == s_.screenWidth) return;
  EnterTextMode(columns, s_.colorBurst);
}

void Console::DrawLine(int x1, int y1, float x2, float y2, std::optional<int> lineColor,
                       std::optional<int> linePattern) {
  int endX = 0;
  int endY = 0;
  bool valid = s_.screenMode == 13 && x1 >= -32768 && x1 <= 32767 && y1 >= -32768 && y1 <= 32767 &&
               RoundToInt16(x2, endX) && RoundToInt16(y2, endY);
  if (!valid) IllegalFunctionCall(ErrorSite::kDrawLine);
  uint8_t colour = lineColor ? uint8_t(*lineColor) : s_.foreground;
  uint16_t pattern = linePattern ? uint16_t(*linePattern) : 0xFFFF;
  for (Point p : LinePixels({x1, y1}, {endX, endY}, s_.viewport, pattern)) {
    if (p.x < 0 || p.x >= kPixelsWide || p.y < 0 || p.y >= kPixelsHigh) continue;
    m_.memory().Write8({pc::kGraphicsSegment, uint16_t(p.y * kPixelsWide + p.x)}, colour);
  }
  s_.lastPoint = {endX, endY};
}

// ---- fatal errors and the end ----

void Console::BreakReport(size_t lineLength) {
  DiscardKeys();
  HideCursor();
  MoveToLineEnd(lineLength);
  for (char c : std::string_view("*Break*")) PutChar(uint8_t(c));
  ClosingSteps();
}

void Console::IllegalFunctionCall(ErrorSite site) { FatalError("Illegal function call", site); }

void Console::FatalError(std::string_view message, ErrorSite site) {
  std::string module(kModuleName);
  module.resize(kModuleNameWidth, ' ');
  std::string report = std::string(message) + " in module " + module + " at address " + Hex4(0) +
                       ":" + Hex4(unsigned(site));
  EndLine();
  WriteText(report, false);
  EndLine();
  ClosingSteps();
}

void Console::ClosingSteps() {
  EndLine();
  WriteText("Hit any key to return to system", false);
  DiscardKeys();
  ReadKey();
  EndLine();
  SyncCursor();
  ExitProgram();
}

void Console::ExitProgram() {
  pc::Regs r;
  r.ax = 0x4C00;
  m_.Int(kDos, r);
  m_.Exit(0);  // DOS does not come back from 4Ch; this says so to the compiler
}

}  // namespace console
