#include "pc/host/recording/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>

namespace pc {
namespace {

// The longest delay one frame's control block holds.
constexpr int kMaxDelayCs = 0xFFFF;

std::string GifError(const char* step, int code) {
  const char* reason = GifErrorString(code);
  return std::string(step) + ": " + (reason ? reason : "giflib error " + std::to_string(code));
}

}  // namespace

AnimatedGif::AnimatedGif(int width, int height)
    : AnimationFile(width, height), framer_(this->width(), this->height()) {}

AnimatedGif::~AnimatedGif() {
  if (gif_) EGifCloseFile(gif_, nullptr);
}

int AnimatedGif::WriteOut(GifFileType* gif, const uint8_t* bytes, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + n);
  return n;
}

bool AnimatedGif::Open(std::string& error) {
  int code = 0;
  gif_ = EGifOpen(&bytes_, WriteOut, &code);
  if (!gif_) {
    error = GifError("starting the GIF", code);
    return false;
  }
  EGifSetGifVersion(gif_, true);
  // No global colour table: every frame brings its own.
  if (EGifPutScreenDesc(gif_, width(), height(), 8, 0, nullptr) != GIF_OK) {
    error = GifError("writing the screen descriptor", gif_->Error);
    return false;
  }
  // The application block browsers read as "loop for ever".
  static const uint8_t kLoop[3] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
      EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") != GIF_OK ||
      EGifPutExtensionBlock(gif_, 3, kLoop) != GIF_OK || EGifPutExtensionTrailer(gif_) != GIF_OK) {
    error = GifError("writing the loop block", gif_->Error);
    return false;
  }
  return true;
}

bool AnimatedGif::Add(const std::vector<uint32_t>& pixels, int64_t duration, std::string& error) {
  if (finished_) {
    error = "the GIF is already finished";
    return false;
  }
  if (!SizeFits(pixels, "GIF", error)) return false;
  if (!gif_ && !Open(error)) return false;

  const GifFrame rect = framer_.Next(pixels);
  std::vector<GifColorType> table;
  for (const GifColour& c : rect.table) table.push_back({c[0], c[1], c[2]});
  ColorMapObject* map = GifMakeMapObject(int(table.size()), table.data());
  if (!map) {
    error = "out of memory for a colour table";
    return false;
  }

  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;  // the next frame draws over this one
  control.UserInputFlag = false;
  control.DelayTime = int(std::clamp<int64_t>(duration, 0, kMaxDelayCs));
  control.TransparentColor = rect.transparent < 0 ? NO_TRANSPARENT_COLOR : rect.transparent;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  bool ok =
      EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK &&
      EGifPutImageDesc(gif_, rect.left, rect.top, rect.width, rect.height, false, map) == GIF_OK;
  std::vector<GifPixelType> line(size_t(rect.width));
  for (int y = 0; ok && y < rect.height; ++y) {
    std::copy_n(rect.pixels.begin() + ptrdiff_t(y) * rect.width, rect.width, line.begin());
    ok = EGifPutLine(gif_, line.data(), rect.width) == GIF_OK;
  }
  GifFreeMapObject(map);
  if (!ok) {
    error = GifError("writing a frame", gif_->Error);
    return false;
  }
  return true;
}

bool AnimatedGif::Finish(std::vector<uint8_t>& bytes, std::string& error) {
  if (finished_) {
    error = "the GIF is already finished";
    return false;
  }
  if (!gif_) {
    error = "a GIF needs at least one frame";
    return false;
  }
  finished_ = true;
  int code = 0;
  int result = EGifCloseFile(gif_, &code);
  gif_ = nullptr;
  if (result != GIF_OK) {
    error = GifError("ending the GIF", code);
    return false;
  }
  bytes = std::move(bytes_);
  return true;
}

}  // namespace pc
