#include "pc/host/recording/recording.h"

#include <algorithm>
#include <cctype>

#include "pc/clock.h"
#include "pc/host/recording/gif_writer.h"
#include "pc/host/recording/webp_writer.h"

namespace pc {
namespace {

constexpr int64_t kDotsPerFrame = int64_t(kDotsPerLine) * kLinesPerFrame;
constexpr int64_t kCsPerSecond = 100;
constexpr int64_t kMsPerSecond = 1000;

// `frames` display frames in units of 1/perSecond of a second, rounded.
int64_t FramesIn(int64_t frames, int64_t perSecond) {
  return (2 * frames * perSecond * kDotsPerFrame + kDotClockHz) / (2 * kDotClockHz);
}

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

RecordingFormat RecordingFormatFor(std::string_view fileName) {
  constexpr std::string_view kWebp = ".webp";
  if (fileName.size() < kWebp.size()) return RecordingFormat::kGif;
  std::string_view end = fileName.substr(fileName.size() - kWebp.size());
  for (size_t i = 0; i < kWebp.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(end[i])) != kWebp[i]) return RecordingFormat::kGif;
  }
  return RecordingFormat::kWebp;
}

int64_t Recording::StepFrame(int64_t step) {
  return step * kRecordStepCs * kDotClockHz / (kCsPerSecond * kDotsPerFrame);
}

int64_t Recording::FramesCs(int64_t frames) { return FramesIn(frames, kCsPerSecond); }

int64_t Recording::FramesMs(int64_t frames) { return FramesIn(frames, kMsPerSecond); }

int64_t Recording::FrameOfStep(int64_t step) const {
  return format_ == RecordingFormat::kWebp ? step : StepFrame(step);
}

int64_t Recording::StepStart(int64_t step) const {
  return format_ == RecordingFormat::kWebp ? FramesMs(step) : step * kRecordStepCs;
}

int64_t Recording::UnitsPerSecond() const {
  return format_ == RecordingFormat::kWebp ? kMsPerSecond : kCsPerSecond;
}

Recording::Recording(int64_t firstFrame, int64_t frames, RecordingFormat format)
    : format_(format), first_(firstFrame) {
  if (format_ == RecordingFormat::kWebp) {
    steps_ = std::max<int64_t>(1, frames);
  } else {
    steps_ = std::max<int64_t>(kRecordStepCs, FramesCs(frames)) / kRecordStepCs;
  }
  // The GIF's odd hundredth goes to its last step.
  total_ = format_ == RecordingFormat::kWebp ? FramesMs(steps_)
                                             : std::max<int64_t>(kRecordStepCs, FramesCs(frames));
}

void Recording::FramesEnded(const Vga& vga, int64_t last) {
  while (!Done() && first_ + FrameOfStep(nextStep_) <= last) {
    Take(vga, first_ + FrameOfStep(nextStep_));
    ++nextStep_;
  }
}

void Recording::ProgramEnded(const Vga& vga, int64_t frame) {
  FramesEnded(vga, frame);
  if (Done()) return;
  // The screen the program leaves shows, if its frame fell between two
  // steps, in one step more; then nothing more will come.
  if (nextStep_ == 0 || first_ + FrameOfStep(nextStep_ - 1) < frame) {
    Take(vga, frame);
    ++nextStep_;
  }
  steps_ = nextStep_;
  total_ = StepStart(steps_);
}

void Recording::StoppedAt(const Vga& vga, Nanos when) {
  if (Done()) return;
  ProgramEnded(vga, std::max(FrameAt(when), first_));
  constexpr int64_t kNsPerSecond = 1'000'000'000;
  int64_t ran =
      (int64_t(when - FrameStart(first_)) * UnitsPerSecond() + kNsPerSecond / 2) / kNsPerSecond;
  total_ = std::max(StepStart(steps_ - 1) + 1, std::min(total_, ran));
}

void Recording::Take(const Vga& vga, int64_t frame) {
  ScanOut(vga, frame, picture_);
  if (!file_) {
    PixelShape shape = PixelShapeOf(vga);
    bool halve = shape.width % 2 == 0 && shape.height % 2 == 0;
    int divisor = halve ? 2 : 1;
    int w = picture_.width / divisor, h = picture_.height / divisor;
    if (format_ == RecordingFormat::kWebp) {
      file_ = std::make_unique<AnimatedWebp>(w, h);
    } else {
      file_ = std::make_unique<AnimatedGif>(w, h);
    }
  }
  Resample(picture_, file_->width(), file_->height(), frame_);
  if (pendingStep_ >= 0 && frame_ == pending_) return;  // shows as long as it stays
  if (pendingStep_ >= 0 && error_.empty()) {
    file_->Add(pending_, StepStart(nextStep_) - StepStart(pendingStep_), error_);
  }
  std::swap(pending_, frame_);
  pendingStep_ = nextStep_;
}

bool Recording::Finish(std::vector<uint8_t>& bytes, std::string& error) {
  if (error_.empty() && pendingStep_ >= 0) {
    int64_t duration = total_ - StepStart(pendingStep_);
    int64_t lastStep = StepStart(1) - StepStart(0);
    if (pendingStep_ == 0 && duration >= 2 * lastStep) {
      // The one picture of the whole recording.
      file_->Add(pending_, duration - lastStep, error_);
      duration = lastStep;
    }
    if (error_.empty()) file_->Add(pending_, duration, error_);
  }
  if (error_.empty() && !file_) error_ = "no frame was recorded";
  if (error_.empty()) file_->Finish(bytes, error_);
  error = error_;
  return error_.empty();
}

}  // namespace pc
