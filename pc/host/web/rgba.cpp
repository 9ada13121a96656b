#include "pc/host/web/rgba.h"

#include <cstring>

namespace pc::web {
namespace {

// Four pixels at a time, in the compilers' own vectors: SIMD where the
// target has it (WebAssembly built with -msimd128, SSE2), plain lanes
// otherwise, one code on every build.
using U32x4 = uint32_t __attribute__((vector_size(16)));
using U8x16 = uint8_t __attribute__((vector_size(16)));

inline U32x4 Load(const uint32_t* p) {
  U32x4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Four pixels as the canvas takes them, their bytes (from 0x00RRGGBB
// pixels: B, G, R, 0) put in order by the caller: R, G, B, opaque.
inline void StoreOpaque(uint8_t* out, U8x16 rgb) {
  rgb |= U8x16(U32x4{0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000});
  std::memcpy(out, &rgb, sizeof rgb);
}

}  // namespace

// The blocks are checked as they are converted: one read of the picture.
bool ToRgba(const Picture& picture, PixelShape scale, int first, int last, uint8_t* rgba) {
  const size_t width = size_t(picture.width), outWidth = width / size_t(scale.width);
  for (int y = first; y <= last; ++y) {
    const uint32_t* in = &picture.pixels[size_t(y) * size_t(scale.height) * width];
    uint8_t* out = rgba + size_t(y) * outWidth * 4;
    for (int i = 1; i < scale.height; ++i) {
      const uint32_t* below = in + size_t(i) * width;
      U32x4 diff{};
      size_t x = 0;
      for (; x + 4 <= width; x += 4) diff |= Load(in + x) ^ Load(below + x);
      for (; x < width; ++x) diff[0] |= in[x] ^ below[x];
      if (diff[0] | diff[1] | diff[2] | diff[3]) return false;
    }
    size_t x = 0;
    if (scale.width == 1) {
      for (; x + 4 <= width; x += 4) {
        const U8x16 p = U8x16(Load(in + x));
        StoreOpaque(out + 4 * x, __builtin_shufflevector(p, p, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11,
                                                         14, 13, 12, 15));
      }
    } else if (scale.width == 2) {
      U32x4 diff{};
      for (; x + 8 <= width; x += 8) {
        U32x4 a = Load(in + x), b = Load(in + x + 4);
        diff |= (a ^ __builtin_shufflevector(a, a, 0, 0, 2, 2)) |
                (b ^ __builtin_shufflevector(b, b, 0, 0, 2, 2));
        // The first pixel of each pair.
        StoreOpaque(out + 2 * x, __builtin_shufflevector(U8x16(a), U8x16(b), 2, 1, 0, 3, 10, 9, 8,
                                                         11, 18, 17, 16, 19, 26, 25, 24, 27));
      }
      if (diff[0] | diff[1] | diff[2] | diff[3]) return false;
    }
    for (; x < width; x += size_t(scale.width)) {
      const uint32_t p = in[x];
      for (int i = 1; i < scale.width; ++i) {
        if (in[x + size_t(i)] != p) return false;
      }
      uint8_t* o = out + 4 * (x / size_t(scale.width));
      o[0] = uint8_t(p >> 16);
      o[1] = uint8_t(p >> 8);
      o[2] = uint8_t(p);
      o[3] = 0xFF;
    }
  }
  return true;
}

}  // namespace pc::web
