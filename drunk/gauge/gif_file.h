// Writes the gauge picture as drunk's loader wants it: one 320x200 image at (0, 0), one
// global colour table of 256 entries, no local table, rows in plain order.
#pragma once

#include <string>

#include "drunk/gauge/picture.h"

namespace gauge {

// Returns an empty text on success, otherwise what went wrong. The file appears complete or
// not at all, and replaces only a regular file (or a symbolic link, never written through).
std::string WriteGif(const std::string& path, const Picture& picture);

}  // namespace gauge
