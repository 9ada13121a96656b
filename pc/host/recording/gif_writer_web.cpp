// The recorder's GIF file in the WebAssembly build, which has no giflib:
// the frames are worked out here as the native writer works them out, and
// the page's GIF library (Module.gifWriter, from gif_library.js) writes
// them. Without one (pcrun under node) a recording says so.
#include <algorithm>

#include "pc/host/recording/gif_writer.h"

extern "C" {
// Starts the file; false when the page lends no GIF library.
int web_gif_begin(int width, int height);
// One frame: its rectangle, its indices, its table of `entries` colours
// (red, green, blue), the transparent index or -1, its delay.
void web_gif_frame(int left, int top, int width, int height, const uint8_t* pixels,
                   const uint8_t* table, int entries, int transparent, int delayCs);
// Ends the file; returns its size, then hands it over.
int web_gif_end();
void web_gif_bytes(uint8_t* out);
}

namespace pc {
namespace {

constexpr char kNoGif[] = "GIF recordings need the GIF library of the page, which this run has not";
// The longest delay one frame's control block holds.
constexpr int kMaxDelayCs = 0xFFFF;

}  // namespace

AnimatedGif::AnimatedGif(int width, int height)
    : AnimationFile(width, height), framer_(this->width(), this->height()) {}

AnimatedGif::~AnimatedGif() = default;

bool AnimatedGif::Add(const std::vector<uint32_t>& pixels, int64_t duration, std::string& error) {
  if (finished_) {
    error = "the GIF is already finished";
    return false;
  }
  if (!SizeFits(pixels, "GIF", error)) return false;
  if (bytes_.empty()) {
    if (!web_gif_begin(width(), height())) {
      error = kNoGif;
      return false;
    }
    bytes_.push_back(0);  // begun
  }
  const GifFrame rect = framer_.Next(pixels);
  std::vector<uint8_t> table;
  for (const GifColour& c : rect.table) table.insert(table.end(), c.begin(), c.end());
  web_gif_frame(rect.left, rect.top, rect.width, rect.height, rect.pixels.data(), table.data(),
                int(rect.table.size()), rect.transparent,
                int(std::clamp<int64_t>(duration, 0, kMaxDelayCs)));
  return true;
}

bool AnimatedGif::Finish(std::vector<uint8_t>& bytes, std::string& error) {
  if (finished_) {
    error = "the GIF is already finished";
    return false;
  }
  if (bytes_.empty()) {
    error = "a GIF needs at least one frame";
    return false;
  }
  finished_ = true;
  bytes.assign(size_t(web_gif_end()), 0);
  web_gif_bytes(bytes.data());
  return true;
}

}  // namespace pc
