#include "pc/host/recording/webp_writer.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <limits>

namespace pc {
namespace {

// libwebp's lossless effort, 0 (fastest) to 9 (smallest). A recording of
// the intro is mostly the scroll band changing, which even the fast
// levels store well; this one keeps a window recording in step with the
// display.
constexpr int kLosslessLevel = 3;

std::string EncoderError(const char* step, WebPAnimEncoder* encoder) {
  const char* reason = encoder ? WebPAnimEncoderGetError(encoder) : nullptr;
  return std::string(step) + (reason && *reason ? std::string(": ") + reason : "");
}

}  // namespace

AnimatedWebp::AnimatedWebp(int width, int height) : AnimationFile(width, height) {}

AnimatedWebp::~AnimatedWebp() {
  if (encoder_) WebPAnimEncoderDelete(encoder_);
}

bool AnimatedWebp::Open(std::string& error) {
  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options)) {
    error = "this libwebp does not match the one we were built with";
    return false;
  }
  options.anim_params.loop_count = 0;  // for ever
  // Key frames only help a player that seeks; a page plays from the start.
  options.kmin = 0;
  options.kmax = 0;
  options.allow_mixed = 0;
  encoder_ = WebPAnimEncoderNew(width(), height(), &options);
  if (!encoder_) {
    error = "out of memory for the WebP encoder";
    return false;
  }
  return true;
}

bool AnimatedWebp::Add(const std::vector<uint32_t>& pixels, int64_t duration, std::string& error) {
  if (!MayAdd(error)) return false;
  if (!SizeFits(pixels, "WebP", error)) return false;
  if (duration < 1 || timestampMs_ + duration > std::numeric_limits<int>::max()) {
    error =
        "a frame of " + std::to_string(duration) + " ms at " + std::to_string(timestampMs_) + " ms";
    return false;
  }
  if (!encoder_ && !Open(error)) return false;
  WebPConfig config;
  if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, kLosslessLevel)) {
    error = "this libwebp does not match the one we were built with";
    return false;
  }
  config.exact = 1;  // every pixel as it was, even the ones it would call invisible

  WebPPicture picture;
  if (!WebPPictureInit(&picture)) {
    error = "this libwebp does not match the one we were built with";
    return false;
  }
  picture.use_argb = 1;
  picture.width = width();
  picture.height = height();
  argb_.resize(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) argb_[i] = pixels[i] | 0xFF000000u;
  // The encoder only reads the pixels: the picture borrows ours.
  picture.argb = argb_.data();
  picture.argb_stride = width();
  bool ok = WebPAnimEncoderAdd(encoder_, &picture, int(timestampMs_), &config);
  if (!ok) {
    error = EncoderError("encoding a frame", encoder_);
    return false;
  }
  timestampMs_ += duration;
  added_ = true;
  return true;
}

bool AnimatedWebp::Finish(std::vector<uint8_t>& bytes, std::string& error) {
  if (!MayFinish(error)) return false;
  // The last frame lasts until the end the null frame marks.
  if (!WebPAnimEncoderAdd(encoder_, nullptr, int(timestampMs_), nullptr)) {
    error = EncoderError("ending the WebP", encoder_);
    return false;
  }
  WebPData data;
  WebPDataInit(&data);
  if (!WebPAnimEncoderAssemble(encoder_, &data)) {
    error = EncoderError("assembling the WebP", encoder_);
    return false;
  }
  bytes.assign(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  return true;
}

}  // namespace pc
