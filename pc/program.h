// What a host needs to know to run one of our programs on the machine.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace pc {

struct ProgramInfo {
  const char* name;       // "drunk", "intro"
  uint32_t imageBytes;    // size of the load image, data and stack
  Machine::Program main;  // the program's entry point
  // The file it opens by name from its current directory, if any: hosts
  // start it in a folder that holds this file (see program_folder.h).
  const char* dataFile = nullptr;
};

}  // namespace pc
