// An animated WebP made frame by frame in memory through libwebp's
// animation encoder, for recordings that keep every display frame: each
// frame lasts its own number of milliseconds, so the animation keeps the
// display's rhythm where a GIF's hundredths cannot. Frames are lossless,
// and the encoder stores only the rectangle that changed over the frame
// before. The animation loops for ever. One that holds a single picture
// stays an animation all the same (libwebp's encoder would make it a
// still WebP, which keeps no time at all), so that a still screen recorded
// for two seconds lasts two seconds.
#pragma once

#include "pc/host/recording/animation_file.h"

struct WebPAnimEncoder;
struct WebPData;

namespace pc {

class AnimatedWebp : public AnimationFile {
 public:
  AnimatedWebp(int width, int height);
  ~AnimatedWebp() override;

  // `duration` in milliseconds.
  bool Add(const std::vector<uint32_t>& pixels, int64_t duration, std::string& error) override;
  bool Finish(std::vector<uint8_t>& bytes, std::string& error) override;

 private:
  bool Open(std::string& error);
  // Whether a frame may come now.
  bool MayAdd(std::string& error) const {
    if (!finished_) return true;
    error = "the WebP is already finished";
    return false;
  }
  // Whether the file may end now; it is ended then.
  bool MayFinish(std::string& error) {
    if (!MayAdd(error)) return false;
    if (!added_) {
      error = "a WebP needs at least one frame";
      return false;
    }
    finished_ = true;
    return true;
  }
  // `still`, the encoder's one picture, as an animation of it twice.
  bool Animate(const WebPData& still, std::vector<uint8_t>& bytes, std::string& error);

  bool finished_ = false;
  bool added_ = false;
  // libwebp's side, which the web build's writer (handing its frames on to
  // the page's encoder) does without.
  [[maybe_unused]] WebPAnimEncoder* encoder_ = nullptr;
  [[maybe_unused]] int64_t timestampMs_ = 0;  // where the next frame starts
  std::vector<uint32_t> argb_;
};

}  // namespace pc
