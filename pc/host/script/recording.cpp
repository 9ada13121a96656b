#include "pc/host/script/recording.h"

#include <algorithm>

#include "pc/clock.h"

namespace pc {
namespace {

constexpr int64_t kDotsPerFrame = int64_t(kDotsPerLine) * kLinesPerFrame;
constexpr int64_t kCsPerSecond = 100;

// `picture` scaled to width x height, each pixel taken from the first one
// of the source it covers (exact for a picture whose pixels come in pairs).
void Resample(const Picture& picture, int width, int height, std::vector<uint32_t>& out) {
  out.assign(size_t(width) * size_t(height), 0);
  if (picture.width <= 0 || picture.height <= 0) return;
  for (int y = 0; y < height; ++y) {
    const uint32_t* src = picture.pixels.data() +
                          size_t(int64_t(y) * picture.height / height) * size_t(picture.width);
    uint32_t* dst = out.data() + size_t(y) * size_t(width);
    for (int x = 0; x < width; ++x) dst[x] = src[int64_t(x) * picture.width / width];
  }
}

}  // namespace

int64_t Recording::StepFrame(int64_t step) {
  return step * kRecordStepCs * kDotClockHz / (kCsPerSecond * kDotsPerFrame);
}

int64_t Recording::FramesCs(int64_t frames) {
  return (2 * frames * kCsPerSecond * kDotsPerFrame + kDotClockHz) / (2 * kDotClockHz);
}

Recording::Recording(int64_t firstFrame, int64_t frames)
    : first_(firstFrame),
      totalCs_(std::max<int64_t>(kRecordStepCs, FramesCs(frames))),
      steps_(totalCs_ / kRecordStepCs) {}

void Recording::FramesEnded(const Vga& vga, int64_t last) {
  while (!Done() && first_ + StepFrame(nextStep_) <= last) {
    Take(vga, first_ + StepFrame(nextStep_));
    ++nextStep_;
  }
}

void Recording::ProgramEnded(const Vga& vga, int64_t frame) {
  FramesEnded(vga, frame);
  if (Done()) return;
  // The screen the program leaves shows, if its frame fell between two
  // steps, in one step more; then nothing more will come.
  if (nextStep_ == 0 || first_ + StepFrame(nextStep_ - 1) < frame) {
    Take(vga, frame);
    ++nextStep_;
  }
  steps_ = nextStep_;
  totalCs_ = steps_ * kRecordStepCs;
}

void Recording::Take(const Vga& vga, int64_t frame) {
  ScanOut(vga, frame, picture_);
  if (!gif_) {
    PixelShape shape = PixelShapeOf(vga);
    bool halve = shape.width % 2 == 0 && shape.height % 2 == 0;
    int divisor = halve ? 2 : 1;
    gif_ = std::make_unique<AnimatedGif>(picture_.width / divisor, picture_.height / divisor);
  }
  Resample(picture_, gif_->width(), gif_->height(), frame_);
  if (pendingStep_ >= 0 && frame_ == pending_) return;  // shows as long as it stays
  if (pendingStep_ >= 0 && error_.empty()) {
    gif_->Add(pending_, int((nextStep_ - pendingStep_) * kRecordStepCs), error_);
  }
  std::swap(pending_, frame_);
  pendingStep_ = nextStep_;
}

bool Recording::Finish(std::vector<uint8_t>& gif, std::string& error) {
  if (error_.empty() && pendingStep_ >= 0) {
    gif_->Add(pending_, int(totalCs_ - pendingStep_ * kRecordStepCs), error_);
  }
  if (error_.empty() && !gif_) error_ = "no frame was recorded";
  if (error_.empty()) gif_->Finish(gif, error_);
  error = error_;
  return error_.empty();
}

}  // namespace pc
