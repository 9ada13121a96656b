// Reads an animated GIF back as whole pictures with their delays: the
// tests and the end-to-end checker look at recordings with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/vga/scanout.h"

namespace pc {

struct GifAnimation {
  int width = 0;
  int height = 0;
  bool loops = false;  // carries the block that makes browsers loop it for ever
  struct Frame {
    int delayCs = 0;
    int left = 0, top = 0, width = 0, height = 0;  // the rectangle the frame stored
    Picture picture;                               // the whole screen once the frame is drawn
  };
  std::vector<Frame> frames;
};

// Fails, with a reason, for anything giflib cannot read, and for
// interlaced frames, which our recordings never hold.
bool DecodeAnimatedGif(const std::vector<uint8_t>& bytes, GifAnimation& out, std::string& error);

}  // namespace pc
