// The PNGs an intro's picture and font sheet come as: palette PNGs, one
// colour index a pixel and the palette those indices stand for, with
// eight-bit components as PNG keeps them, taken as they are; or truecolour
// ones (RGB, grey, with or without alpha), whose colours intro-pack maps
// into the registers the manifest gives them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace intro::pack {

struct IndexedPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // row-major, one index a pixel
  // The PNG's palette: up to 256 entries of red, green and blue.
  std::vector<std::array<uint8_t, 3>> palette;
  // A truecolour PNG instead: red, green, blue and alpha a pixel, eight
  // bits each, with `pixels` and `palette` left empty.
  std::vector<std::array<uint8_t, 4>> rgba;

  bool truecolour() const { return !rgba.empty(); }
};

// What a refused PNG is told, whichever PNG library read it.
inline constexpr const char* kNotPng = "not a PNG file";
// Far beyond any picture an intro uses; keeps a hostile header from asking
// for gigabytes.
inline constexpr uint32_t kMaxPngSide = 4096;
// A PNG that says it is larger than that: its size and the rule.
inline std::string PngTooLarge(uint32_t width, uint32_t height) {
  return std::to_string(width) + "x" + std::to_string(height) + " pixels, a PNG may have at most " +
         std::to_string(kMaxPngSide) + " a side";
}

// The width and height a PNG's header gives, read without decoding
// anything, so that a size can be judged before pixels take memory;
// nothing where the bytes do not start as a PNG and its header.
inline std::optional<std::pair<uint32_t, uint32_t>> PngHeaderSize(std::string_view bytes) {
  static constexpr std::string_view kStart("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
  if (bytes.size() < 24 || bytes.substr(0, kStart.size()) != kStart) return std::nullopt;
  auto word = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | uint8_t(bytes[at + i]);
    return v;
  };
  return std::pair(word(16), word(20));
}

// Reads a PNG of any colour type and bit depth: a palette PNG's pixels
// come back one byte each, any other's as `rgba` (grey as equal red, green
// and blue; no alpha as opaque; sixteen-bit components cut to eight).
bool DecodeIndexedPng(const std::vector<uint8_t>& bytes, IndexedPicture& out, std::string& error);

// Writes an eight-bit palette PNG with all of `picture.palette` (1 to 256
// entries).
bool EncodeIndexedPng(const IndexedPicture& picture, std::vector<uint8_t>& out, std::string& error);

}  // namespace intro::pack
