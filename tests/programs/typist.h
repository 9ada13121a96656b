// A tiny DOS-style program for testing the hosts and pcrun end to end: it
// asks for a line, echoes the keys it reads until Enter, says how many it
// read and exits with that count.
#pragma once

#include "pc/program.h"

pc::ProgramInfo TypistProgram();
