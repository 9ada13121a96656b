// Runs one of our programs natively: in a window where a display can be
// opened, else in the terminal it was started from. When the program
// ends, what it left on its text screen is written to standard output.
#pragma once

#include "pc/program.h"

namespace pc {

// Returns the program's exit code, or 1 (after saying why in one line)
// when there is neither a display nor a terminal to run in.
int RunNative(const ProgramInfo& program);

}  // namespace pc
