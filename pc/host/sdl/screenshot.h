// Screenshots from the window: PNG files in the current folder, each
// under a name that no earlier one has.
#pragma once

#include <string>

#include "pc/vga/scanout.h"

namespace pc::sdl {

// Writes `picture` as "<program>-NNNN.png" in `folder`, with the first
// number that no file (nor symbolic link) has yet; the file appears whole
// under its name, and two screenshots never share one. Returns the file's
// path, or an empty string with `error` set.
std::string SaveScreenshot(const Picture& picture, const std::string& folder,
                           const std::string& program, std::string& error);

}  // namespace pc::sdl
