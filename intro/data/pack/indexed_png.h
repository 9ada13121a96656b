// Palette PNGs, the form an intro's picture and font sheet take as sources:
// one colour index a pixel and the palette those indices stand for, with
// eight-bit components as PNG keeps them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace intro::pack {

struct IndexedPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // row-major, one index a pixel
  // The PNG's palette: up to 256 entries of red, green and blue.
  std::vector<std::array<uint8_t, 3>> palette;
};

// Reads a palette PNG of any bit depth (pixels come back one byte each).
// A PNG of another colour type is refused, since turning colours into
// indices would have to guess.
bool DecodeIndexedPng(const std::vector<uint8_t>& bytes, IndexedPicture& out, std::string& error);

// Writes an eight-bit palette PNG with all of `picture.palette` (1 to 256
// entries).
bool EncodeIndexedPng(const IndexedPicture& picture, std::vector<uint8_t>& out, std::string& error);

}  // namespace intro::pack
