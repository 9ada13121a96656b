// A program's main in the WebAssembly build: runs it in the page that
// loaded it, on the web host.
#pragma once

#include "pc/program.h"

namespace pc {

int RunWeb(const ProgramInfo& program);

}  // namespace pc
