#include "drunk/gif/giflib_oracle.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>

namespace gif::testing {
namespace {

struct Reader {
  const Bytes* data;
  size_t pos = 0;
};

int ReadFromMemory(GifFileType* f, GifByteType* out, int n) {
  auto* r = static_cast<Reader*>(f->UserData);
  size_t k = std::min(size_t(n), r->data->size() - r->pos);
  std::memcpy(out, r->data->data() + r->pos, k);
  r->pos += k;
  return int(k);
}

int WriteToMemory(GifFileType* f, const GifByteType* in, int n) {
  auto* out = static_cast<Bytes*>(f->UserData);
  out->insert(out->end(), in, in + n);
  return n;
}

}  // namespace

std::optional<ReferenceImage> GiflibDecodeFirst(const Bytes& file) {
  Reader reader{&file};
  int error = 0;
  GifFileType* g = DGifOpen(&reader, ReadFromMemory, &error);
  if (g == nullptr) return std::nullopt;
  std::optional<ReferenceImage> result;
  ReferenceImage img;
  img.screenWidth = g->SWidth;
  img.screenHeight = g->SHeight;
  img.globalTable = g->SColorMap != nullptr;
  img.globalColours = g->SColorMap ? g->SColorMap->ColorCount : 0;
  for (bool done = false; !done;) {
    GifRecordType type;
    if (DGifGetRecordType(g, &type) == GIF_ERROR) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(g, &code, &block) == GIF_ERROR) break;
      while (block != nullptr) {
        if (DGifGetExtensionNext(g, &block) == GIF_ERROR) {
          done = true;
          break;
        }
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) break;
    if (DGifGetImageDesc(g) == GIF_ERROR) break;
    const GifImageDesc& d = g->Image;
    img.left = d.Left;
    img.top = d.Top;
    img.width = d.Width;
    img.height = d.Height;
    img.interlaced = d.Interlace;
    img.localTable = d.ColorMap != nullptr;
    img.pixels.assign(size_t(d.Width) * size_t(d.Height), 0);
    std::vector<int> order;
    if (d.Interlace) {
      order = InterlacedRowOrder(d.Height);
    } else {
      for (int y = 0; y < d.Height; ++y) order.push_back(y);
    }
    bool ok = true;
    for (int y : order) {
      if (DGifGetLine(g, img.pixels.data() + size_t(y) * size_t(d.Width), d.Width) == GIF_ERROR) {
        ok = false;
        break;
      }
    }
    if (ok) result = img;
    done = true;
  }
  DGifCloseFile(g, &error);
  return result;
}

Bytes GiflibEncode(const PictureToEncode& s) {
  Bytes out;
  int error = 0;
  GifFileType* g = EGifOpen(&out, WriteToMemory, &error);
  if (g == nullptr) {
    ADD_FAILURE() << "giflib cannot open an encoder: " << error;
    return out;
  }
  std::vector<GifColorType> colours(size_t(s.colours));
  for (int k = 0; k < s.colours; ++k) {
    colours[size_t(k)] = {GifByteType(k * 37), GifByteType(255 - k), GifByteType(k * 5)};
  }
  ColorMapObject* map = GifMakeMapObject(s.colours, colours.data());
  EGifSetGifVersion(g, true);
  bool ok = EGifPutScreenDesc(g, s.screenWidth, s.screenHeight, 8, 0, map) == GIF_OK;
  if (ok && s.extensions) {
    const GifByteType control[4] = {0x01, 10, 0, 3};  // transparent index 3, 0.1 s
    ok = EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK &&
         EGifPutComment(g, "drawn by a test") == GIF_OK &&
         EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(g, 11, "NETSCAPE2.0") == GIF_OK &&
         EGifPutExtensionBlock(g, 3, "\x01\x00\x00") == GIF_OK &&
         EGifPutExtensionTrailer(g) == GIF_OK;
  }
  ok = ok && EGifPutImageDesc(g, s.left, s.top, s.width, s.height, s.interlaced, nullptr) == GIF_OK;
  std::vector<int> order;
  if (s.interlaced) {
    order = InterlacedRowOrder(s.height);
  } else {
    for (int y = 0; y < s.height; ++y) order.push_back(y);
  }
  Bytes row(size_t(s.width));
  for (int y : order) {
    if (!ok) break;
    std::memcpy(row.data(), s.pixels.data() + size_t(y) * size_t(s.width), row.size());
    ok = EGifPutLine(g, row.data(), s.width) == GIF_OK;
  }
  if (!ok) ADD_FAILURE() << "giflib failed to encode: " << g->Error;
  EGifCloseFile(g, &error);
  GifFreeMapObject(map);
  return out;
}

}  // namespace gif::testing
