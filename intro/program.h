// intro as the virtual PC runs it.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/program.h"

// The intro with its built-in data image.
pc::ProgramInfo IntroProgram();
// The intro playing an image file's bytes, which the image checker has
// already passed: the player itself trusts every byte.
pc::ProgramInfo IntroProgram(std::vector<uint8_t> image);
