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

}  // namespace pcrun
