// A picture from the scan-out as a PNG file: what the script host writes
// for a screenshot, and the window host for its screenshot key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/vga/scanout.h"

namespace pc {

// Encodes `picture` as an 8-bit RGB PNG. Fails, with a reason, for a
// picture whose size does not match its pixels.
bool EncodePng(const Picture& picture, std::vector<uint8_t>& out, std::string& error);
bool WritePngFile(const Picture& picture, const std::string& path, std::string& error);

// Reads a PNG of any kind back as 0x00RRGGBB pixels; tests and the test
// harness check screenshots with it.
bool DecodePng(const std::vector<uint8_t>& bytes, Picture& out, std::string& error);

}  // namespace pc
