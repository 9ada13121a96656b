#include "drunk/gauge/gif_file.h"

#include <gif_lib.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace gauge {
namespace {

std::string Failure(const std::string& path, const char* step, int code) {
  const char* reason = GifErrorString(code);
  return path + ": " + step + " failed: " + (reason ? reason : "unknown giflib error");
}

std::string Encode(const std::string& path, const Picture& picture) {
  int code = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &code);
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
  const std::string temporary = path + ".part";
  std::string error = Encode(temporary, picture);
  if (error.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = path + ": cannot put the finished file in place";
  }
  if (!error.empty()) {
    std::remove(temporary.c_str());
    return error;
  }
  // giflib creates its files private to the owner; the picture ships, so anyone may read it.
  namespace fs = std::filesystem;
  std::error_code ignored;
  fs::permissions(path,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read,
                  ignored);
  return error;
}

}  // namespace gauge
