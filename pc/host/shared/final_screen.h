// What a program leaves behind when it ends: its text screen as far down
// as anything stands on it or the cursor is, written to standard output so that they stay in the
// user's terminal as they would at a DOS prompt.
#pragma once

#include <string>

#include "pc/host/shared/ansi.h"
#include "pc/host/shared/text_screen.h"

namespace pc {

// The style a cell shows in; blinking cells blink, as the terminal can.
ansi::Style CellStyle(const TextScreen& screen, TextCell cell);

// Whether every cell is a blank on black: nothing there worth keeping on
// the screen once the program has ended.
bool HoldsOnlyBlanks(const TextScreen& screen);

// The screen down to its last row with anything on it, or down to the
// cursor's row when that is lower: the rows above the cursor and, when
// something stands left of the cursor, its own row as far as the cursor
// (a message that did not end its line). Blanks on black at the end of a
// row are left out. In colour, each row ends with a reset so the prompt
// that follows is plain.
std::string FinalScreenText(const TextScreen& screen, bool colour, ansi::ColourDepth depth);

}  // namespace pc
