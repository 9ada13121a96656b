#include "drunk/console/line_editor.h"

#include <algorithm>

#include "drunk/console/keys.h"

namespace console {
namespace {

bool IsWordCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Control characters that go into the line as their glyphs.
bool IsTakenControl(uint8_t c) {
  switch (c) {
    case 0x01:  // Ctrl+A
    case 0x04:  // Ctrl+D
    case 0x0F:  // Ctrl+O
    case 0x10:  // Ctrl+P
    case 0x11:  // Ctrl+Q
    case 0x13:  // Ctrl+S
      return true;
    default:
      return c >= 0x16 && c <= 0x1A;  // Ctrl+V to Ctrl+Z
  }
}

}  // namespace

void LineEditor::Changed(size_t from) { effect_.redrawFrom = std::min(effect_.redrawFrom, from); }

bool LineEditor::Type(char c) {
  if (!insert_ && position_ < line_.size()) {
    line_[position_] = c;
    Changed(position_++);
    return true;
  }
  if (line_.size() >= kMaxLineLength) {
    Beep();
    return false;
  }
  line_.insert(position_, 1, c);
  Changed(position_++);
  return true;
}

void LineEditor::Erase(size_t from, size_t count) {
  if (count == 0) return;
  line_.erase(from, count);
  Changed(from);
}

void LineEditor::WordLeft() {
  size_t i = position_;
  while (i > 0 && !IsWordCharacter(line_[i - 1])) --i;
  while (i > 0 && IsWordCharacter(line_[i - 1])) --i;
  position_ = i;
}

void LineEditor::WordRight() {
  size_t i = position_;
  while (i < line_.size() && IsWordCharacter(line_[i])) ++i;
  while (i < line_.size() && !IsWordCharacter(line_[i])) ++i;
  position_ = i;
}

EditOutcome LineEditor::Press(uint16_t key) {
  effect_ = EditEffect{};
  effect_.oldLength = line_.size();
  uint8_t c = CharacterCode(key);
  uint8_t s = uint8_t(key >> 8);
  if (key == 0) return EditOutcome::kBreak;  // the BIOS stores Ctrl+Break as 0000h
  if (c == 0) {
    Extended(s);
    return EditOutcome::kEditing;
  }
  if (c >= 0x20 || IsTakenControl(c)) {
    Type(char(c));
    return EditOutcome::kEditing;
  }
  return Control(c);
}

EditOutcome LineEditor::Control(uint8_t c) {
  switch (c) {
    case 0x0D:  // Enter
      return EditOutcome::kEnter;
    case 0x03:  // Ctrl+C
      return EditOutcome::kBreak;
    case 0x02:  // Ctrl+B
      WordLeft();
      break;
    case 0x06:  // Ctrl+F
      WordRight();
      break;
    case 0x05:  // Ctrl+E
      Erase(position_, line_.size() - position_);
      break;
    case 0x08:  // Backspace
      if (position_ > 0) {
        Erase(--position_, 1);
      } else if (!line_.empty()) {
        Erase(0, 1);
      }
      break;
    case 0x09: {  // Tab: blanks up to the next multiple of 8
      size_t target = (position_ / 8 + 1) * 8;
      while (position_ < target && Type(' ')) {
      }
      break;
    }
    case 0x0B:  // Ctrl+K
      position_ = 0;
      break;
    case 0x0E:  // Ctrl+N
      position_ = line_.size();
      break;
    case 0x12:  // Ctrl+R
      insert_ = !insert_;
      effect_.insertToggled = true;
      break;
    case 0x15:  // Ctrl+U
    case 0x1B:  // Esc
      Erase(0, line_.size());
      position_ = 0;
      break;
    case 0x1C:  // Ctrl+backslash, as Right
      Extended(scan::kRight);
      break;
    case 0x1D:  // Ctrl+], as Left
      Extended(scan::kLeft);
      break;
    case 0x07:  // Ctrl+G
    case 0x0C:  // Ctrl+L
    case 0x1E:  // Ctrl+^
    case 0x1F:  // Ctrl+_
      Beep();
      break;
    default:
      // Ctrl+J (line feed) and Ctrl+T: we show no function-key line.
      break;
  }
  return EditOutcome::kEditing;
}

void LineEditor::Extended(uint8_t s) {
  switch (s) {
    case scan::kLeft:
      if (position_ > 0) --position_;
      return;
    case scan::kRight:
      if (position_ < line_.size()) {
        ++position_;
      } else if (line_.size() < kMaxLineLength) {
        line_ += ' ';
        Changed(position_++);
      } else {
        Beep();
      }
      return;
    case scan::kHome:
      position_ = 0;
      return;
    case scan::kEnd:
      position_ = line_.size();
      return;
    case scan::kCtrlLeft:
      WordLeft();
      return;
    case scan::kCtrlRight:
      WordRight();
      return;
    case scan::kDel:
      if (position_ < line_.size()) Erase(position_, 1);
      return;
    case scan::kCtrlEnd:
      Erase(position_, line_.size() - position_);
      return;
    case scan::kIns:
      insert_ = !insert_;
      effect_.insertToggled = true;
      return;
    case scan::kUp:
    case scan::kDown:
    case scan::kCtrlHome:
    case scan::kCtrlPgDn:
      Beep();
      return;
    default:
      break;
  }
  bool altLetter = (s >= 16 && s <= 25) || (s >= 30 && s <= 38) || (s >= 44 && s <= 50);
  bool modifiedF11F12 = s >= scan::kShiftF11 && s <= scan::kAltF12;
  if (altLetter || modifiedF11F12) Beep();
  // Function keys, PgUp, PgDn, Shift+Tab, the other reported keys and the
  // keys the console does not report at all change nothing.
}

}  // namespace console
