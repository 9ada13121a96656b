#include "pc/host/recording/gif_frames.h"

#include <algorithm>

namespace pc {
namespace {

constexpr int kMaxColours = 256;

// The colours of a rectangle as a table and an index per pixel. A picture
// from the scan-out never has more than 256; anything else is mapped to
// 3-3-2 bits of red, green and blue. Pixels the frame before left as they
// are may take a transparent index, which costs next to nothing once
// compressed.
class ColourIndex {
 public:
  // The index of `rgb`, a new one if there is room; -1 when the table is full.
  int Find(uint32_t rgb, std::vector<GifColour>& table) {
    size_t slot = (rgb * 2654435761u) >> (32 - kSlotBits);
    for (;; slot = (slot + 1) & (kSlots - 1)) {
      if (keys_[slot] == rgb + 1) return indices_[slot];
      if (keys_[slot] != 0) continue;
      if (table.size() == kMaxColours) return -1;
      keys_[slot] = rgb + 1;
      indices_[slot] = uint8_t(table.size());
      table.push_back({uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
      return indices_[slot];
    }
  }

 private:
  static constexpr int kSlotBits = 10;  // four times the colours, so probes stay short
  static constexpr size_t kSlots = size_t(1) << kSlotBits;
  std::array<uint32_t, kSlots> keys_{};  // rgb + 1; 0 is empty
  std::array<uint8_t, kSlots> indices_{};
};

// With `previous`, the pixels equal to it become transparent when a table
// index is left for that.
bool IndexExactly(const std::vector<uint32_t>& px, const std::vector<uint32_t>* previous,
                  int stride, int left, int top, int w, int h, GifFrame& out) {
  out.table.clear();
  ColourIndex index;
  bool unchanged = false;
  for (int y = 0; y < h; ++y) {
    size_t from = size_t(top + y) * size_t(stride) + size_t(left);
    const uint32_t* row = px.data() + from;
    const uint32_t* before = previous ? previous->data() + from : nullptr;
    uint8_t* to = out.pixels.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) {
      if (before && row[x] == before[x]) {
        unchanged = true;
        to[x] = 0;  // given the transparent index below
        continue;
      }
      int i = index.Find(row[x], out.table);
      if (i < 0) return false;
      to[x] = uint8_t(i);
    }
  }
  if (!unchanged) return true;
  if (out.table.size() == kMaxColours) return false;
  out.transparent = int(out.table.size());
  out.table.push_back({0, 0, 0});
  for (int y = 0; y < h; ++y) {
    size_t from = size_t(top + y) * size_t(stride) + size_t(left);
    uint8_t* to = out.pixels.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x)
      if (px[from + size_t(x)] == (*previous)[from + size_t(x)]) to[x] = uint8_t(out.transparent);
  }
  return true;
}

GifFrame Index(const std::vector<uint32_t>& px, const std::vector<uint32_t>* previous, int stride,
               int left, int top, int w, int h) {
  GifFrame out;
  out.pixels.resize(size_t(w) * size_t(h));
  if (IndexExactly(px, previous, stride, left, top, w, h, out)) return out;
  if (previous && IndexExactly(px, nullptr, stride, left, top, w, h, out)) return out;
  out.table.clear();
  for (int i = 0; i < kMaxColours; ++i) {
    out.table.push_back(
        {uint8_t((i >> 5) * 255 / 7), uint8_t((i >> 2 & 7) * 255 / 7), uint8_t((i & 3) * 255 / 3)});
  }
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = px.data() + size_t(top + y) * size_t(stride) + size_t(left);
    for (int x = 0; x < w; ++x) {
      uint32_t c = row[x];
      int r = ((c >> 16 & 0xFF) * 7 + 127) / 255, g = ((c >> 8 & 0xFF) * 7 + 127) / 255,
          b = ((c & 0xFF) * 3 + 127) / 255;
      out.pixels[size_t(y) * size_t(w) + size_t(x)] = uint8_t(r << 5 | g << 2 | b);
    }
  }
  return out;
}

}  // namespace

GifFrame GifFramer::Next(const std::vector<uint32_t>& pixels) {
  // The rectangle that differs from what the frames before left; a frame
  // that changes nothing still needs a pixel to carry its delay.
  int left = 0, top = 0, right = width_ - 1, bottom = height_ - 1;
  if (!previous_.empty()) {
    left = width_;
    top = height_;
    right = bottom = -1;
    for (int y = 0; y < height_; ++y) {
      const uint32_t* a = pixels.data() + size_t(y) * size_t(width_);
      const uint32_t* b = previous_.data() + size_t(y) * size_t(width_);
      if (std::equal(a, a + width_, b)) continue;
      int x0 = 0, x1 = width_ - 1;
      while (a[x0] == b[x0]) ++x0;
      while (a[x1] == b[x1]) --x1;
      left = std::min(left, x0);
      right = std::max(right, x1);
      top = std::min(top, y);
      bottom = y;
    }
    if (bottom < 0) left = top = right = bottom = 0;
  }
  int w = right - left + 1, h = bottom - top + 1;
  GifFrame rect = Index(pixels, previous_.empty() ? nullptr : &previous_, width_, left, top, w, h);
  rect.left = left;
  rect.top = top;
  rect.width = w;
  rect.height = h;

  // Tables come in powers of two, of two colours at least.
  int bits = 1;
  while ((1 << bits) < int(rect.table.size())) ++bits;
  rect.table.resize(size_t(1) << bits, GifColour{0, 0, 0});
  previous_ = pixels;
  return rect;
}

}  // namespace pc
