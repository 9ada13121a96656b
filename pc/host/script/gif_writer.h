// An animated GIF made frame by frame in memory through giflib, for the
// script host's recordings. Every frame is a picture of the size given at
// the start, with a colour table of its own and a delay in hundredths of
// a second; it is drawn over the frame before, so only the rectangle that
// changed is stored. The animation loops for ever.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GifFileType;

namespace pc {

class AnimatedGif {
 public:
  AnimatedGif(int width, int height);
  ~AnimatedGif();
  AnimatedGif(const AnimatedGif&) = delete;
  AnimatedGif& operator=(const AnimatedGif&) = delete;

  // Adds a frame of width x height pixels (0x00RRGGBB, row after row)
  // shown for `delayCs` hundredths. A picture of more than 256 colours is
  // written with the nearest of 256 spread evenly over the colour cube.
  bool Add(const std::vector<uint32_t>& pixels, int delayCs, std::string& error);
  // Ends the file and hands over its bytes; nothing can be added after.
  bool Finish(std::vector<uint8_t>& bytes, std::string& error);

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  bool Open(std::string& error);
  static int WriteOut(GifFileType* gif, const uint8_t* bytes, int n);

  int width_;
  int height_;
  GifFileType* gif_ = nullptr;
  bool finished_ = false;
  std::vector<uint8_t> bytes_;
  std::vector<uint32_t> previous_;  // the picture as the frames so far leave it
};

}  // namespace pc
