// The line editor of line input: a line of up to 255 characters, an edit
// position and the insert mode, changed one key at a time. It knows nothing
// of the screen; after each key it says which part of the line needs to be
// shown again, and the console draws it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace console {

constexpr size_t kMaxLineLength = 255;

enum class EditOutcome {
  kEditing,  // the line goes on
  kEnter,    // the line is complete
  kBreak,    // Ctrl+C or Ctrl+Break
};

// What the last key changed on screen.
struct EditEffect {
  bool beep = false;
  // Characters from `redrawFrom` to the end of the line are to be drawn
  // again, and the cells from the line's end up to `oldLength` blanked.
  size_t redrawFrom = std::string::npos;
  size_t oldLength = 0;
  bool insertToggled = false;
};

class LineEditor {
 public:
  // `key` as the BIOS enhanced keyboard service returns it.
  EditOutcome Press(uint16_t key);

  const std::string& line() const { return line_; }
  size_t position() const { return position_; }
  bool insertMode() const { return insert_; }
  const EditEffect& effect() const { return effect_; }

 private:
  // Puts one character at the position, by insert mode; false (and a
  // beep) when the line is full.
  bool Type(char c);
  void Erase(size_t from, size_t count);
  void Changed(size_t from);
  void Beep() { effect_.beep = true; }
  void WordLeft();
  void WordRight();
  EditOutcome Control(uint8_t c);
  void Extended(uint8_t scan);

  std::string line_;
  size_t position_ = 0;
  bool insert_ = false;
  EditEffect effect_;
};

}  // namespace console
