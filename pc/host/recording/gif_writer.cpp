#include "pc/host/recording/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>

namespace pc {
namespace {

constexpr int kMaxColours = 256;
// The longest delay one frame's control block holds.
constexpr int kMaxDelayCs = 0xFFFF;

std::string GifError(const char* step, int code) {
  const char* reason = GifErrorString(code);
  return std::string(step) + ": " + (reason ? reason : "giflib error " + std::to_string(code));
}

// The colours of a rectangle as a table and an index per pixel. A picture
// from the scan-out never has more than 256; anything else is mapped to
// 3-3-2 bits of red, green and blue. Pixels the frame before left as they
// are may take a transparent index, which costs next to nothing once
// compressed.
struct IndexedRect {
  std::vector<GifColorType> table;
  std::vector<GifPixelType> pixels;
  int transparent = NO_TRANSPARENT_COLOR;
};

class ColourIndex {
 public:
  // The index of `rgb`, a new one if there is room; -1 when the table is full.
  int Find(uint32_t rgb, std::vector<GifColorType>& table) {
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
                  int stride, int left, int top, int w, int h, IndexedRect& out) {
  out.table.clear();
  ColourIndex index;
  bool unchanged = false;
  for (int y = 0; y < h; ++y) {
    size_t from = size_t(top + y) * size_t(stride) + size_t(left);
    const uint32_t* row = px.data() + from;
    const uint32_t* before = previous ? previous->data() + from : nullptr;
    GifPixelType* to = out.pixels.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) {
      if (before && row[x] == before[x]) {
        unchanged = true;
        to[x] = 0;  // given the transparent index below
        continue;
      }
      int i = index.Find(row[x], out.table);
      if (i < 0) return false;
      to[x] = GifPixelType(i);
    }
  }
  if (!unchanged) return true;
  if (out.table.size() == kMaxColours) return false;
  out.transparent = int(out.table.size());
  out.table.push_back({0, 0, 0});
  for (int y = 0; y < h; ++y) {
    size_t from = size_t(top + y) * size_t(stride) + size_t(left);
    GifPixelType* to = out.pixels.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x)
      if (px[from + size_t(x)] == (*previous)[from + size_t(x)])
        to[x] = GifPixelType(out.transparent);
  }
  return true;
}

IndexedRect Index(const std::vector<uint32_t>& px, const std::vector<uint32_t>* previous,
                  int stride, int left, int top, int w, int h) {
  IndexedRect out;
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
      out.pixels[size_t(y) * size_t(w) + size_t(x)] = GifPixelType(r << 5 | g << 2 | b);
    }
  }
  return out;
}

}  // namespace

AnimatedGif::AnimatedGif(int width, int height) : AnimationFile(width, height) {}

AnimatedGif::~AnimatedGif() {
  if (gif_) EGifCloseFile(gif_, nullptr);
}

int AnimatedGif::WriteOut(GifFileType* gif, const uint8_t* bytes, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + n);
  return n;
}

bool AnimatedGif::Open(std::string& error) {
  int code = 0;
  gif_ = EGifOpen(&bytes_, WriteOut, &code);
  if (!gif_) {
    error = GifError("starting the GIF", code);
    return false;
  }
  EGifSetGifVersion(gif_, true);
  // No global colour table: every frame brings its own.
  if (EGifPutScreenDesc(gif_, width(), height(), 8, 0, nullptr) != GIF_OK) {
    error = GifError("writing the screen descriptor", gif_->Error);
    return false;
  }
  // The application block browsers read as "loop for ever".
  static const uint8_t kLoop[3] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
      EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") != GIF_OK ||
      EGifPutExtensionBlock(gif_, 3, kLoop) != GIF_OK || EGifPutExtensionTrailer(gif_) != GIF_OK) {
    error = GifError("writing the loop block", gif_->Error);
    return false;
  }
  return true;
}

bool AnimatedGif::Add(const std::vector<uint32_t>& pixels, int64_t duration, std::string& error) {
  if (finished_) {
    error = "the GIF is already finished";
    return false;
  }
  if (!SizeFits(pixels, "GIF", error)) return false;
  if (!gif_ && !Open(error)) return false;

  // The rectangle that differs from what the frames before left; a frame
  // that changes nothing still needs a pixel to carry its delay.
  int left = 0, top = 0, right = width() - 1, bottom = height() - 1;
  if (!previous_.empty()) {
    left = width();
    top = height();
    right = bottom = -1;
    for (int y = 0; y < height(); ++y) {
      const uint32_t* a = pixels.data() + size_t(y) * size_t(width());
      const uint32_t* b = previous_.data() + size_t(y) * size_t(width());
      if (std::equal(a, a + width(), b)) continue;
      int x0 = 0, x1 = width() - 1;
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
  IndexedRect rect =
      Index(pixels, previous_.empty() ? nullptr : &previous_, width(), left, top, w, h);

  // Tables come in powers of two, of two colours at least.
  int bits = 1;
  while ((1 << bits) < int(rect.table.size())) ++bits;
  rect.table.resize(size_t(1) << bits, GifColorType{0, 0, 0});
  ColorMapObject* map = GifMakeMapObject(1 << bits, rect.table.data());
  if (!map) {
    error = "out of memory for a colour table";
    return false;
  }

  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;  // the next frame draws over this one
  control.UserInputFlag = false;
  control.DelayTime = int(std::clamp<int64_t>(duration, 0, kMaxDelayCs));
  control.TransparentColor = rect.transparent;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  bool ok = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK &&
            EGifPutImageDesc(gif_, left, top, w, h, false, map) == GIF_OK;
  for (int y = 0; ok && y < h; ++y) {
    ok = EGifPutLine(gif_, rect.pixels.data() + size_t(y) * size_t(w), w) == GIF_OK;
  }
  GifFreeMapObject(map);
  if (!ok) {
    error = GifError("writing a frame", gif_->Error);
    return false;
  }
  previous_ = pixels;
  return true;
}

bool AnimatedGif::Finish(std::vector<uint8_t>& bytes, std::string& error) {
  if (finished_) {
    error = "the GIF is already finished";
    return false;
  }
  if (!gif_) {
    error = "a GIF needs at least one frame";
    return false;
  }
  finished_ = true;
  int code = 0;
  int result = EGifCloseFile(gif_, &code);
  gif_ = nullptr;
  if (result != GIF_OK) {
    error = GifError("ending the GIF", code);
    return false;
  }
  bytes = std::move(bytes_);
  return true;
}

}  // namespace pc
