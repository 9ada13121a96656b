// An animated picture file made frame by frame in memory, for recordings:
// each frame a picture of the size given at the start, shown for its own
// time, counted in the file's own unit (`TimeUnitsPerSecond`).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

class AnimationFile {
 public:
  AnimationFile(int width, int height)
      : width_(width < 1 ? 1 : width), height_(height < 1 ? 1 : height) {}
  virtual ~AnimationFile() = default;
  AnimationFile(const AnimationFile&) = delete;
  AnimationFile& operator=(const AnimationFile&) = delete;

  // Adds a frame of width x height pixels (0x00RRGGBB, row after row)
  // shown for `duration` units.
  virtual bool Add(const std::vector<uint32_t>& pixels, int64_t duration, std::string& error) = 0;
  // Ends the file and hands over its bytes; nothing can be added after.
  virtual bool Finish(std::vector<uint8_t>& bytes, std::string& error) = 0;

  int width() const { return width_; }
  int height() const { return height_; }

 protected:
  bool SizeFits(const std::vector<uint32_t>& pixels, const char* kind, std::string& error) const {
    if (pixels.size() == size_t(width_) * size_t(height_)) return true;
    error = "a frame of " + std::to_string(pixels.size()) + " pixels for a " +
            std::to_string(width_) + "x" + std::to_string(height_) + " " + kind;
    return false;
  }

 private:
  int width_;
  int height_;
};

}  // namespace pc
