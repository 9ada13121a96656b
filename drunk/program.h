// drunk as the virtual PC runs it.
#pragma once

#include "pc/program.h"

pc::ProgramInfo DrunkProgram();
