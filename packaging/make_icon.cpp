// Build-time icon maker: cuts a part out of a screenshot the way the
// screen shows it (the whole picture 4:3, whatever its pixel count) and
// scales it into a square PNG, the part centred on a transparent ground.
//
//   make_icon SHOT.png X Y W H SIZE OUT.png
//
// X Y W H is the part in the screenshot's pixels.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Samples per output pixel along each axis: enough that scaling down a
// 640-pixel picture to 32 pixels still averages every source pixel.
constexpr int kSamples = 24;

bool ToInt(const char* text, int& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 0 || v > 100000) return false;
  out = int(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int x, y, w, h, size;
  if (argc != 8 || !ToInt(argv[2], x) || !ToInt(argv[3], y) || !ToInt(argv[4], w) ||
      !ToInt(argv[5], h) || !ToInt(argv[6], size) || w == 0 || h == 0 || size == 0) {
    std::fprintf(stderr, "usage: make_icon SHOT.png X Y W H SIZE OUT.png\n");
    return 2;
  }
  png_image in{};
  in.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&in, argv[1])) {
    std::fprintf(stderr, "make_icon: %s: %s\n", argv[1], in.message);
    return 1;
  }
  in.format = PNG_FORMAT_RGB;
  std::vector<png_byte> shot(PNG_IMAGE_SIZE(in));
  if (!png_image_finish_read(&in, nullptr, shot.data(), 0, nullptr)) {
    std::fprintf(stderr, "make_icon: %s: %s\n", argv[1], in.message);
    return 1;
  }
  int sw = int(in.width), sh = int(in.height);
  if (x + w > sw || y + h > sh) {
    std::fprintf(stderr, "make_icon: the part lies outside the %dx%d picture\n", sw, sh);
    return 1;
  }

  // The screen shows the whole picture at 4:3, so a pixel is this wide for its height.
  double pixelAspect = 4.0 / 3.0 * sh / sw;
  double partW = w * pixelAspect, partH = h;
  double scale = size / std::max(partW, partH);
  double outW = partW * scale, outH = partH * scale;
  double left = (size - outW) / 2, top = (size - outH) / 2;

  std::vector<png_byte> icon(size_t(size) * size * 4, 0);
  for (int oy = 0; oy < size; ++oy) {
    for (int ox = 0; ox < size; ++ox) {
      double sum[3] = {0, 0, 0};
      int inside = 0;
      for (int j = 0; j < kSamples; ++j) {
        for (int i = 0; i < kSamples; ++i) {
          double u = (ox + (i + 0.5) / kSamples - left) / outW;
          double v = (oy + (j + 0.5) / kSamples - top) / outH;
          if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
          int px = x + std::min(w - 1, int(u * w)), py = y + std::min(h - 1, int(v * h));
          const png_byte* p = &shot[(size_t(py) * sw + px) * 3];
          for (int c = 0; c < 3; ++c) sum[c] += p[c];
          ++inside;
        }
      }
      if (!inside) continue;
      png_byte* o = &icon[(size_t(oy) * size + ox) * 4];
      for (int c = 0; c < 3; ++c) o[c] = png_byte(sum[c] / inside + 0.5);
      // Edge pixels the part only partly covers are partly see-through.
      o[3] = png_byte(255.0 * inside / (kSamples * kSamples) + 0.5);
    }
  }

  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = png_uint_32(size);
  out.height = png_uint_32(size);
  out.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&out, argv[7], 0, icon.data(), 0, nullptr)) {
    std::fprintf(stderr, "make_icon: %s: %s\n", argv[7], out.message);
    return 1;
  }
  return 0;
}
