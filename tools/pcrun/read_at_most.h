// Reading a whole input file that a user names, whatever it turns out to
// be: a folder, a device without end, a file the system cannot read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace pcrun {

// All of the file at `path` (standard input when `path` is empty). None,
// with the reason, when it is a folder, a read fails, or it holds more than
// `limitBytes`; no more than one byte past the limit is ever read.
std::optional<std::string> ReadAtMost(const std::string& path, size_t limitBytes, std::string& why);

}  // namespace pcrun
