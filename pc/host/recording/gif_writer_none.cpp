// The recorder's GIF file in a build without giflib (the WebAssembly one):
// a `record` line there ends with this reason as its script error.
#include "pc/host/recording/gif_writer.h"

namespace pc {
namespace {

constexpr char kNoGif[] = "GIF recordings are made only by the native build";

}  // namespace

AnimatedGif::AnimatedGif(int width, int height) : AnimationFile(width, height) {}

AnimatedGif::~AnimatedGif() = default;

bool AnimatedGif::Add(const std::vector<uint32_t>&, int64_t, std::string& error) {
  error = kNoGif;
  return false;
}

bool AnimatedGif::Finish(std::vector<uint8_t>&, std::string& error) {
  error = kNoGif;
  return false;
}

}  // namespace pc
