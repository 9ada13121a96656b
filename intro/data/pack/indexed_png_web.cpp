// Palette PNGs in the browser, where no libpng is built: the studio's page
// lends its PNG library (one that keeps colour indices), and what is taken
// is decided here, as the native reader decides it.
#include <cstring>

#include "intro/data/pack/indexed_png.h"

extern "C" {
// Decodes a PNG whose header has been checked; true with `header` holding
// width, height, the number of palette entries (of a palette PNG) and
// whether its pixels are red, green, blue and alpha, and `palette` their
// red, green and blue (768 bytes of room); false with `error` saying why.
int web_png_decode(const uint8_t* bytes, int size, int* header, uint8_t* palette, char* error,
                   int errorSize);
// The decoded pixels, width x height of them: one index a byte, or four
// bytes a pixel, as the header said.
void web_png_pixels(uint8_t* out);
// Encodes an eight-bit palette PNG; returns its size in bytes.
int web_png_encode(const uint8_t* pixels, int width, int height, const uint8_t* palette,
                   int entries);
void web_png_encoded(uint8_t* out);
}

namespace intro::pack {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The IHDR chunk comes first: its length and name, then the width, the
// height, the bit depth, the colour type, two bytes and the interlace
// method.
constexpr size_t kHeaderEnd = 8 + 8 + 13;
constexpr uint8_t kPaletteColourType = 3;

}  // namespace

bool DecodeIndexedPng(const std::vector<uint8_t>& bytes, IndexedPicture& out, std::string& error) {
  if (bytes.size() < sizeof kSignature ||
      std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0) {
    error = kNotPng;
    return false;
  }
  const auto size =
      PngHeaderSize(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!size || bytes.size() < kHeaderEnd) {
    error = "the PNG has no header";
    return false;
  }
  // The page's PNG library lays the pixels of such a picture out wrongly.
  if (bytes[25] == kPaletteColourType && bytes[24] < 8 && bytes[28] != 0) {
    error = "an interlaced PNG of fewer than 8 bits a pixel; save it without interlacing here";
    return false;
  }
  if (const auto [width, height] = *size; width > kMaxPngSide || height > kMaxPngSide) {
    error = PngTooLarge(width, height);
    return false;
  }
  int header[4] = {};
  uint8_t palette[256 * 3];
  char message[160] = "";
  if (!web_png_decode(bytes.data(), int(bytes.size()), header, palette, message, sizeof message)) {
    error = message;
    return false;
  }
  out.width = header[0];
  out.height = header[1];
  out.pixels.clear();
  out.rgba.clear();
  out.palette.clear();
  const size_t count = size_t(out.width) * size_t(out.height);
  if (header[3]) {
    out.rgba.assign(count, {0, 0, 0, 0});
    web_png_pixels(out.rgba.data()->data());
    return true;
  }
  out.pixels.assign(count, 0);
  web_png_pixels(out.pixels.data());
  for (int i = 0; i < header[2] && i < 256; ++i) {
    out.palette.push_back({palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]});
  }
  return true;
}

bool EncodeIndexedPng(const IndexedPicture& picture, std::vector<uint8_t>& out,
                      std::string& error) {
  if (picture.width <= 0 || picture.height <= 0 || uint32_t(picture.width) > kMaxPngSide ||
      uint32_t(picture.height) > kMaxPngSide ||
      picture.pixels.size() != size_t(picture.width) * size_t(picture.height) ||
      picture.palette.empty() || picture.palette.size() > 256) {
    error = "no picture to write";
    return false;
  }
  std::vector<uint8_t> palette;
  for (const auto& entry : picture.palette)
    palette.insert(palette.end(), entry.begin(), entry.end());
  const int size = web_png_encode(picture.pixels.data(), picture.width, picture.height,
                                  palette.data(), int(picture.palette.size()));
  out.assign(size_t(size), 0);
  web_png_encoded(out.data());
  return true;
}

}  // namespace intro::pack
