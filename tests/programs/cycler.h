// A small mode 13h program for testing the captures and the window host's
// scan-out: twenty grey stripes of ten rows, a range of eight colours (the
// top 80 rows) rotated by port every frame, and the picture rising through
// the split screen, the line compare going from 400 down to 0 by 8 a frame
// with the start address at 7FFFh. Any key ends it in text mode with a line
// printed by DOS.
#pragma once

#include "pc/program.h"

pc::ProgramInfo CyclerProgram();
