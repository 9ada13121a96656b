#include "pc/host/recording/webp_reader.h"

#include <webp/demux.h>

namespace pc {

bool DecodeAnimatedWebp(const std::vector<uint8_t>& bytes, WebpAnimation& out, std::string& error) {
  out = {};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) {
    error = "this libwebp does not match the one we were built with";
    return false;
  }
  options.color_mode = MODE_BGRA;  // little-endian words of 0xAARRGGBB
  options.use_threads = 0;
  WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (!decoder) {
    error = "not an animated WebP libwebp can read";
    return false;
  }
  WebPAnimInfo info;
  bool ok = WebPAnimDecoderGetInfo(decoder, &info);
  if (ok) {
    out.width = int(info.canvas_width);
    out.height = int(info.canvas_height);
    out.loopCount = int(info.loop_count);
  }
  while (ok && WebPAnimDecoderHasMoreFrames(decoder)) {
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) {
      ok = false;
      break;
    }
    WebpAnimation::Frame frame;
    frame.endMs = timestamp;
    frame.picture.width = out.width;
    frame.picture.height = out.height;
    frame.picture.pixels.resize(size_t(out.width) * size_t(out.height));
    for (size_t i = 0; i < frame.picture.pixels.size(); ++i) {
      const uint8_t* p = canvas + i * 4;
      frame.picture.pixels[i] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    out.frames.push_back(std::move(frame));
  }
  WebPAnimDecoderDelete(decoder);
  if (!ok) error = "a frame of the WebP could not be decoded";
  return ok;
}

}  // namespace pc
