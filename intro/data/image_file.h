// An intro's data image read from a file that a user names, checked before
// the player sees it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace intro::data {

// Reads an image file and checks it; on failure `why` is one line naming
// the file and what is wrong with it (not a regular file, its size, a read
// error, a limit). A FIFO or a device is refused without waiting on it.
std::optional<std::vector<uint8_t>> LoadImageFile(const std::string& path, std::string& why);

}  // namespace intro::data
