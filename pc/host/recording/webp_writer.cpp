#include "pc/host/recording/webp_writer.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <limits>

namespace pc {
namespace {

// libwebp's lossless effort, 0 (fastest) to 9 (smallest). A recording of
// the intro is mostly the scroll band changing, which even the fast
// levels store well; this one keeps a window recording in step with the
// display.
constexpr int kLosslessLevel = 3;

// The last part of a lone picture's time, shown as a frame of its own:
// more than the 10 ms that browsers take to mean "as fast as you like",
// where the whole is long enough.
constexpr int64_t kLoneTailMs = 20;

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
  bool ok = true;
  int frames = 0;
  if (WebPMux* mux = WebPMuxCreate(&data, 0)) {
    WebPMuxNumChunks(mux, WEBP_CHUNK_ANMF, &frames);
    WebPMuxDelete(mux);
  }
  if (frames == 0 && timestampMs_ >= 2) {
    ok = Animate(data, bytes, error);
  } else {
    bytes.assign(data.bytes, data.bytes + data.size);
  }
  WebPDataClear(&data);
  return ok;
}

bool AnimatedWebp::Animate(const WebPData& still, std::vector<uint8_t>& bytes, std::string& error) {
  error = "making the lone picture an animation";
  WebPMux* in = WebPMuxCreate(&still, 0);
  WebPMux* out = WebPMuxNew();
  WebPMuxFrameInfo picture{};
  WebPMuxAnimParams params{0xFFFFFFFFu, 0};  // the encoder's background; loops for ever
  bool ok = in && out && WebPMuxGetFrame(in, 1, &picture) == WEBP_MUX_OK &&
            WebPMuxSetCanvasSize(out, width(), height()) == WEBP_MUX_OK &&
            WebPMuxSetAnimationParams(out, &params) == WEBP_MUX_OK;
  // The same picture twice: the mux keeps two frames as an animation.
  int64_t tail = std::min(kLoneTailMs, timestampMs_ / 2);
  for (int64_t duration : {timestampMs_ - tail, tail}) {
    WebPMuxFrameInfo frame{};
    frame.bitstream = picture.bitstream;
    frame.id = WEBP_CHUNK_ANMF;
    frame.duration = int(duration);
    frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
    frame.blend_method = WEBP_MUX_NO_BLEND;
    ok = ok && WebPMuxPushFrame(out, &frame, 0) == WEBP_MUX_OK;
  }
  WebPData data;
  WebPDataInit(&data);
  ok = ok && WebPMuxAssemble(out, &data) == WEBP_MUX_OK;
  if (ok) {
    bytes.assign(data.bytes, data.bytes + data.size);
    error.clear();
  }
  WebPDataClear(&data);
  WebPDataClear(&picture.bitstream);
  if (out) WebPMuxDelete(out);
  if (in) WebPMuxDelete(in);
  return ok;
}

}  // namespace pc
