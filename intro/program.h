// intro as the virtual PC runs it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "pc/program.h"

// The intro with its built-in data image.
pc::ProgramInfo IntroProgram();
// The intro playing an image file's bytes, which the image checker has
// already passed: the player itself trusts every byte.
pc::ProgramInfo IntroProgram(std::vector<uint8_t> image);
// The intro playing, at each start, the image `current` gives then (one the
// checker has passed).
pc::ProgramInfo IntroProgram(std::function<std::span<const uint8_t>()> current);
