// The screen in words, for someone who hears it rather than sees it: its
// rows of characters whatever mode shows them, each row as a reader would
// say it, and what of it is new since the reader last heard it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

class Machine;
class Vga;

struct ScreenLines {
  // A graphics mode: the rows are the BIOS's character grid over the
  // picture, blank wherever no character shows.
  bool graphics = false;
  // Code page 437, one byte a cell, every row as wide as the screen.
  std::vector<std::string> rows;
  // Where the cursor shows, 0-based; -1 when it does not.
  int cursorRow = -1, cursorColumn = -1;
  bool operator==(const ScreenLines&) const = default;
};

// The screen as the display shows it now. A graphics mode that has no
// character grid gives 25 blank rows.
ScreenLines ReadScreenLines(Machine& m);

// The shape of the character grid of a picture on which no character has
// been written: ReadScreenLines gives the same blank rows for as long as it
// stays the same, whatever the picture does, so a host that follows the
// rows every frame need not read them again (a string a row each time).
// Empty for any other screen, whose rows must be read.
struct BlankPicture {
  int layout = 0, rows = 0, columns = 0;
  bool operator==(const BlankPicture&) const = default;
};
std::optional<BlankPicture> BlankPictureOf(const Vga& vga);

// `row` as it is said: code page 437 as UTF-8, with box drawing, shades and
// blocks left out and each run of blanks one blank, none at either end.
std::string SpokenRow(std::string_view row);

// The rows that a program wrote between two looks at its screen, to be
// said once each.
class ScreenNews {
 public:
  // The spoken rows of `now`, top to bottom, that gained a character since
  // the last look: a row the program only erased from is not news, nor are
  // rows that a scroll moved up, nor the cursor's row while only the
  // answer at the cursor is being edited (it is there to be read as the
  // current line). The cursor's row is news when the cursor has come to it
  // from another row and the row changed. At the first look every row with words is news.
  std::vector<std::string> Since(const ScreenLines& now);

 private:
  ScreenLines last_;
  bool looked_ = false;
};

}  // namespace pc
