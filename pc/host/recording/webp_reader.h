// Reads an animated WebP back as whole pictures with the time each one
// ends at: the tests look at recordings with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/vga/scanout.h"

namespace pc {

struct WebpAnimation {
  int width = 0;
  int height = 0;
  int loopCount = -1;  // 0: for ever
  struct Frame {
    int endMs = 0;    // when the frame gives way to the next
    Picture picture;  // the whole canvas once the frame is drawn
  };
  std::vector<Frame> frames;
};

// Fails, with a reason, for anything libwebp's demuxer cannot read.
bool DecodeAnimatedWebp(const std::vector<uint8_t>& bytes, WebpAnimation& out, std::string& error);

}  // namespace pc
