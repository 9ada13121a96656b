// The programs pcrun can run, by name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/program.h"

namespace pcrun {

std::optional<pc::ProgramInfo> FindProgram(std::string_view name);
std::vector<std::string> ProgramNames();
// A program that plays an image file instead of its built-in one (the
// intro); nothing, with `why` set, when the program takes no image or the
// file is not one it can play.
std::optional<pc::ProgramInfo> ProgramWithImage(std::string_view name, const std::string& path,
                                                std::string& why);

}  // namespace pcrun
