// Draws the shipped intro's picture and font sheet as palette PNGs, both
// with the whole shipped palette, into the folder named on the command line.
#include <cstdio>
#include <string>

#include "intro/data/art/art.h"
#include "intro/data/pack/indexed_png.h"
#include "intro/data/pack/pack.h"
#include "pc/host/safe_files.h"

namespace {

bool Write(const std::string& path, const intro::art::Canvas& canvas, std::string& error) {
  intro::pack::IndexedPicture picture;
  picture.width = intro::art::kWidth;
  picture.height = intro::art::kHeight;
  picture.pixels = canvas.pixels;
  for (const intro::art::Dac& c : intro::art::ShippedPalette()) {
    picture.palette.push_back({intro::pack::EightBits(c.r), intro::pack::EightBits(c.g), intro::pack::EightBits(c.b)});
  }
  std::vector<uint8_t> png;
  if (!intro::pack::EncodeIndexedPng(picture, png, error)) return false;
  return pc::ReplaceFileAtomically(path, png, error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: intro_art FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::string error;
  if (!Write(dir + "/picture.png", intro::art::DrawTitle(), error) ||
      !Write(dir + "/font.png", intro::art::DrawFontSheet(), error)) {
    std::fprintf(stderr, "intro_art: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
