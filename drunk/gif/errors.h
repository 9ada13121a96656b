// The loader's last-error codes of its own; DOS errors come as 100 + the
// extended error code and critical errors as the code DOS reported.
#pragma once

#include <cstdint>

namespace gif::err {

constexpr int16_t kNone = 0;
constexpr int16_t kEndOfFile = -1;  // the file, or the image data, ended early
constexpr int16_t kBadCode = -2;    // an LZW stream no encoder makes
constexpr int16_t kNotGif = -3;
constexpr int16_t kTooManyColours = -4;
constexpr int16_t kBadBlock = -5;  // also an image this loader cannot place
constexpr int16_t kBadDrawMode = -6;
constexpr int16_t kBadPaletteKind = -7;

constexpr int16_t kDosErrorBase = 100;

}  // namespace gif::err
