// The recorder's WebP file in the WebAssembly build: the frames are handed
// as they come to the WebP encoder the page lends (Module.webpWriter, from
// webp_library.js), which is the native writer (webp_writer.cpp) built with
// libwebp in the studio's tools module, so the file is pcrun's byte for
// byte. Without one (pcrun under node, the player's page) a recording says
// so.
#include "pc/host/recording/webp_writer.h"

extern "C" {
// Starts the file; false when the page lends no WebP encoder.
int web_webp_begin(int width, int height);
// One frame of width x height pixels (0x00RRGGBB) shown for `durationMs`;
// false with the encoder's reason for web_webp_error.
int web_webp_frame(const uint32_t* pixels, int count, int durationMs);
// Ends the file; returns its size (then hands it over), or -1 with the
// encoder's reason.
int web_webp_end();
void web_webp_bytes(uint8_t* out);
// The encoder's last reason, into `out` (room for `size` bytes).
void web_webp_error(char* out, int size);
}

namespace pc {
namespace {

constexpr char kNoWebp[] =
    "WebP recordings need the WebP encoder of the studio's tools, which this run has not";

std::string EncoderReason() {
  char reason[200] = "";
  web_webp_error(reason, int(sizeof reason));
  return reason;
}

}  // namespace

AnimatedWebp::AnimatedWebp(int width, int height) : AnimationFile(width, height) {}

AnimatedWebp::~AnimatedWebp() = default;

bool AnimatedWebp::Open(std::string& error) {
  if (!web_webp_begin(width(), height())) {
    error = kNoWebp;
    return false;
  }
  return true;
}

bool AnimatedWebp::Add(const std::vector<uint32_t>& pixels, int64_t duration, std::string& error) {
  if (!MayAdd(error)) return false;
  if (!SizeFits(pixels, "WebP", error)) return false;
  if (!added_ && !Open(error)) return false;
  added_ = true;
  if (!web_webp_frame(pixels.data(), int(pixels.size()), int(duration))) {
    error = EncoderReason();
    return false;
  }
  return true;
}

bool AnimatedWebp::Finish(std::vector<uint8_t>& bytes, std::string& error) {
  if (!MayFinish(error)) return false;
  const int size = web_webp_end();
  if (size < 0) {
    error = EncoderReason();
    return false;
  }
  bytes.assign(size_t(size), 0);
  web_webp_bytes(bytes.data());
  return true;
}

}  // namespace pc
