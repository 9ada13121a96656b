#include "pc/host/recording/gif_reader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace pc {
namespace {

struct Reader {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
};

int ReadIn(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<Reader*>(gif->UserData);
  size_t k = std::min(size_t(std::max(n, 0)), r->bytes->size() - r->at);
  std::memcpy(out, r->bytes->data() + r->at, k);
  r->at += k;
  return int(k);
}

std::string GifError(int code) {
  const char* reason = GifErrorString(code);
  return reason ? reason : "giflib error " + std::to_string(code);
}

bool Loops(const SavedImage& image) {
  for (int i = 0; i + 1 < image.ExtensionBlockCount; ++i) {
    const ExtensionBlock& b = image.ExtensionBlocks[i];
    if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
        std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0)
      return true;
  }
  return false;
}

}  // namespace

bool DecodeAnimatedGif(const std::vector<uint8_t>& bytes, GifAnimation& out, std::string& error) {
  Reader reader{&bytes};
  int code = 0;
  GifFileType* gif = DGifOpen(&reader, ReadIn, &code);
  if (!gif) {
    error = "not a GIF: " + GifError(code);
    return false;
  }
  bool ok = DGifSlurp(gif) == GIF_OK;
  if (!ok) error = "cannot read the GIF: " + GifError(gif->Error);
  out = {};
  out.width = gif->SWidth;
  out.height = gif->SHeight;
  std::vector<uint32_t> screen(size_t(out.width) * size_t(out.height), 0);
  for (int i = 0; ok && i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    const GifImageDesc& d = image.ImageDesc;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map) {
      error = "frame " + std::to_string(i) + " has no colour table";
      ok = false;
      break;
    }
    if (d.Interlace) {
      error = "frame " + std::to_string(i) + " is interlaced";
      ok = false;
      break;
    }
    out.loops = out.loops || Loops(image);
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    DGifSavedExtensionToGCB(gif, i, &control);
    GifAnimation::Frame frame;
    frame.delayCs = control.DelayTime;
    frame.left = d.Left;
    frame.top = d.Top;
    frame.width = d.Width;
    frame.height = d.Height;
    std::vector<uint32_t> before = screen;
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        int sx = d.Left + x, sy = d.Top + y;
        if (sx >= out.width || sy >= out.height) continue;
        int index = image.RasterBits[size_t(y) * size_t(d.Width) + size_t(x)];
        if (index == control.TransparentColor) continue;
        GifColorType c = index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
        screen[size_t(sy) * size_t(out.width) + size_t(sx)] =
            uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
      }
    }
    frame.picture.width = out.width;
    frame.picture.height = out.height;
    frame.picture.pixels = screen;
    out.frames.push_back(std::move(frame));
    if (control.DisposalMode == DISPOSE_PREVIOUS) {
      screen = before;
    } else if (control.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = d.Top; y < std::min(out.height, d.Top + d.Height); ++y)
        for (int x = d.Left; x < std::min(out.width, d.Left + d.Width); ++x)
          screen[size_t(y) * size_t(out.width) + size_t(x)] = 0;
    }
  }
  DGifCloseFile(gif, nullptr);
  return ok;
}

}  // namespace pc
