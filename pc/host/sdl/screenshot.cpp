#include "pc/host/sdl/screenshot.h"

#include <cstdint>
#include <vector>

#include "pc/host/png.h"
#include "pc/host/safe_files.h"

namespace pc::sdl {

std::string SaveScreenshot(const Picture& picture, const std::string& folder,
                           const std::string& program, std::string& error) {
  std::vector<uint8_t> png;
  if (!EncodePng(picture, png, error)) return "";
  return CreateNumberedFile(folder, program, "png", png, error);
}

}  // namespace pc::sdl
