// The recorder's WebP file in a build without libwebp (the WebAssembly
// one, when libwebp cannot be had from Debian's sources): the studio
// then records GIFs only.
#include "pc/host/recording/webp_writer.h"

namespace pc {
namespace {

constexpr char kNoWebp[] = "this build has no libwebp, so it records GIFs only";

}  // namespace

AnimatedWebp::AnimatedWebp(int width, int height) : AnimationFile(width, height) {}

AnimatedWebp::~AnimatedWebp() = default;

bool AnimatedWebp::Add(const std::vector<uint32_t>&, int64_t, std::string& error) {
  error = kNoWebp;
  return false;
}

bool AnimatedWebp::Finish(std::vector<uint8_t>&, std::string& error) {
  error = kNoWebp;
  return false;
}

}  // namespace pc
