// An animated GIF made frame by frame in memory through giflib, for the
// script host's recordings. Every frame is a picture of the size given at
// the start, with a colour table of its own and a delay in hundredths of
// a second; it is drawn over the frame before, so only the rectangle that
// changed is stored. The animation loops for ever.
#pragma once

#include "pc/host/recording/animation_file.h"
#include "pc/host/recording/gif_frames.h"

struct GifFileType;

namespace pc {

class AnimatedGif : public AnimationFile {
 public:
  AnimatedGif(int width, int height);
  ~AnimatedGif() override;

  // `duration` in hundredths. A picture of more than 256 colours is
  // written with the nearest of 256 spread evenly over the colour cube.
  bool Add(const std::vector<uint32_t>& pixels, int64_t duration, std::string& error) override;
  bool Finish(std::vector<uint8_t>& bytes, std::string& error) override;

 private:
  bool Open(std::string& error);
  static int WriteOut(GifFileType* gif, const uint8_t* bytes, int n);

  GifFileType* gif_ = nullptr;
  bool finished_ = false;
  std::vector<uint8_t> bytes_;
  GifFramer framer_;
};

}  // namespace pc
