// The recorder's WebP file in a build without libwebp (the WebAssembly
// one): a `record` line there ends with this reason as its script error.
#include "pc/host/recording/webp_writer.h"

namespace pc {
namespace {

constexpr char kNoWebp[] = "WebP recordings are made only by the native build";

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
