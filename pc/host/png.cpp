#include "pc/host/png.h"

#include <png.h>

#include <cstring>

#include "pc/host/safe_files.h"

namespace pc {
namespace {

// Larger than any VGA picture by far, small enough that width * height * 3
// can never overflow.
constexpr int kMaxSide = 16384;

bool CheckPicture(const Picture& picture, std::string& error) {
  if (picture.width <= 0 || picture.height <= 0 || picture.width > kMaxSide ||
      picture.height > kMaxSide) {
    error = "picture of " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
            " pixels cannot be written";
    return false;
  }
  if (picture.pixels.size() != size_t(picture.width) * size_t(picture.height)) {
    error = "picture has " + std::to_string(picture.pixels.size()) + " pixels, not " +
            std::to_string(picture.width) + "x" + std::to_string(picture.height);
    return false;
  }
  return true;
}

std::vector<uint8_t> RgbBytes(const Picture& picture) {
  std::vector<uint8_t> rgb(picture.pixels.size() * 3);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    uint32_t p = picture.pixels[i];
    rgb[3 * i] = uint8_t(p >> 16);
    rgb[3 * i + 1] = uint8_t(p >> 8);
    rgb[3 * i + 2] = uint8_t(p);
  }
  return rgb;
}

png_image RgbImage(const Picture& picture) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(picture.width);
  image.height = png_uint_32(picture.height);
  image.format = PNG_FORMAT_RGB;
  return image;
}

}  // namespace

bool EncodePng(const Picture& picture, std::vector<uint8_t>& out, std::string& error) {
  if (!CheckPicture(picture, error)) return false;
  std::vector<uint8_t> rgb = RgbBytes(picture);
  png_image image = RgbImage(picture);
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) {
    error = image.message;
    png_image_free(&image);
    return false;
  }
  out.resize(size);
  image = RgbImage(picture);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr)) {
    error = image.message;
    png_image_free(&image);
    out.clear();
    return false;
  }
  out.resize(size);
  return true;
}

bool WritePngFile(const Picture& picture, const std::string& path, std::string& error) {
  std::vector<uint8_t> bytes;
  return EncodePng(picture, bytes, error) && ReplaceFileAtomically(path, bytes, error);
}

bool DecodePng(const std::vector<uint8_t>& bytes, Picture& out, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    error = image.message;
    png_image_free(&image);
    return false;
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    error = "PNG of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
            " pixels is too large to read";
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    error = image.message;
    png_image_free(&image);
    return false;
  }
  out.width = int(image.width);
  out.height = int(image.height);
  out.pixels.resize(size_t(out.width) * size_t(out.height));
  for (size_t i = 0; i < out.pixels.size(); ++i) {
    out.pixels[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  }
  return true;
}

}  // namespace pc
