// intro [FILE]: plays the built-in intro, or an image file that intro-pack
// wrote, checked before any window or terminal is taken.
#include <cstdio>
#include <string>

#include "intro/data/image.h"
#include "intro/program.h"
#include "pc/host/native/native.h"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: intro [IMAGE]\n");
    return 2;
  }
  if (argc == 2) {
    std::string why;
    auto image = intro::data::LoadImageFile(argv[1], why);
    if (!image) {
      std::fprintf(stderr, "intro: %s\n", why.c_str());
      return 1;
    }
    return pc::RunNative(IntroProgram(std::move(*image)));
  }
  return pc::RunNative(IntroProgram());
}
