// Runs one of our programs natively: in a window where a display can be
// opened, else in the terminal it was started from, or in the one the
// command line asks for. When the program ends, what it left on its text
// screen is written to standard output.
#pragma once

#include "pc/host/launcher/launch_options.h"
#include "pc/program.h"

namespace pc {

// A program's main: reads the command line, answers --help and --version,
// and runs the program. Returns the exit status.
int Launch(const ProgramLaunch& launch, int argc, char** argv);

// Returns the program's exit code, or 1 (after saying why in one line)
// when there is no window or terminal to run in, or not the one asked for.
int RunNative(const ProgramInfo& program, const LaunchOptions& options = {});

}  // namespace pc
