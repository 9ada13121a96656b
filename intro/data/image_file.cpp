/*
 * Turns a path into a checked image through a bounded read, an exact size test and CheckImage; the
 * first that fails ends the load with no image.
 */
#include "intro/data/image_file.h"

#include "intro/data/image.h"
#include "intro/data/layout.h"
#include "pc/host/safe_files.h"

namespace intro::data {

std::optional<std::vector<uint8_t>> LoadImageFile(const std::string& path, std::string& why) {
  std::vector<uint8_t> image;
  if (!pc::ReadRegularFile(path, layout::kImageFileBytes, image, why)) return std::nullopt;
  // The read has already refused a longer file, so this catches shorter ones, an empty one too.
  if (image.size() != layout::kImageFileBytes) {
    why = path + ": " + std::to_string(image.size()) + " bytes, an intro image has " +
          std::to_string(layout::kImageFileBytes);
    return std::nullopt;
  }
  if (auto fault = CheckImage(image)) {
    why = path + ": " + *fault;
    return std::nullopt;
  }
  return image;
}

}  // namespace intro::data
