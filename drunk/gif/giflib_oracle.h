// Debian's giflib as the reference the loader's pixels are held against.
#pragma once

#include <optional>

#include "drunk/gif/gif_test_support.h"

namespace gif::testing {

struct ReferenceImage {
  int screenWidth = 0, screenHeight = 0;
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  bool localTable = false;
  bool globalTable = false;
  int globalColours = 0;
  Bytes pixels;  // row-major, rows in picture order
};

// The first image as giflib decodes it; nullopt when giflib cannot.
std::optional<ReferenceImage> GiflibDecodeFirst(const Bytes& file);

struct PictureToEncode {
  int screenWidth = 0, screenHeight = 0;
  int left = 0, top = 0, width = 0, height = 0;
  int colours = 256;  // a power of two, 2 to 256
  bool interlaced = false;
  bool extensions = false;  // graphic control, comment and application blocks first
  Bytes pixels;             // row-major, rows in picture order
};

// A GIF89a file from giflib's encoder.
Bytes GiflibEncode(const PictureToEncode& picture);

}  // namespace gif::testing
