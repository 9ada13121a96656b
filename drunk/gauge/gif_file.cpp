#include "drunk/gauge/gif_file.h"

#include <gif_lib.h>

#include <cstdint>
#include <vector>

#include "pc/host/safe_files.h"

namespace gauge {
namespace {

std::string Failure(const std::string& path, const char* step, int code) {
  const char* reason = GifErrorString(code);
  return path + ": " + step + " failed: " + (reason ? reason : "unknown giflib error");
}

// giflib hands the encoded bytes here, so the file is written in one go.
int Collect(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + length);
  return length;
}

std::string Encode(const std::string& path, const Picture& picture, std::vector<uint8_t>& bytes) {
  int code = 0;
  GifFileType* gif = EGifOpen(&bytes, Collect, &code);
  if (!gif) return Failure(path, "opening", code);

  std::vector<GifColorType> colours(kPaletteSize);
  for (int i = 0; i < kPaletteSize; ++i) {
    colours[i] = {picture.palette[i].r, picture.palette[i].g, picture.palette[i].b};
  }
  ColorMapObject* map = GifMakeMapObject(kPaletteSize, colours.data());
  std::string error;
  // The plain 87a layout: the picture needs no extension blocks.
  EGifSetGifVersion(gif, false);
  if (!map) {
    error = path + ": out of memory for the colour table";
  } else if (EGifPutScreenDesc(gif, kWidth, kHeight, 8, kStripIndex, map) != GIF_OK) {
    error = Failure(path, "writing the screen descriptor", gif->Error);
  } else if (EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr) != GIF_OK) {
    error = Failure(path, "writing the image descriptor", gif->Error);
  } else {
    std::vector<GifPixelType> row(kWidth);
    for (int y = 0; y < kHeight && error.empty(); ++y) {
      for (int x = 0; x < kWidth; ++x) row[x] = picture.pixels[static_cast<size_t>(y * kWidth + x)];
      if (EGifPutLine(gif, row.data(), kWidth) != GIF_OK)
        error = Failure(path, "writing a row", gif->Error);
    }
  }
  GifFreeMapObject(map);
  if (EGifCloseFile(gif, &code) != GIF_OK && error.empty()) error = Failure(path, "closing", code);
  return error;
}

}  // namespace

std::string WriteGif(const std::string& path, const Picture& picture) {
  std::vector<uint8_t> bytes;
  std::string error = Encode(path, picture, bytes);
  if (error.empty()) pc::ReplaceFileAtomically(path, bytes, error);
  return error;
}

}  // namespace gauge
