// The PNG calls in a build without libpng (the WebAssembly one): each says
// so, and pcrun turns that into the script error of the capture asked for.
#include "pc/host/png.h"

namespace pc {
namespace {

constexpr char kNoPng[] = "PNG pictures are made only by the native build";

}  // namespace

bool EncodePng(const Picture&, std::vector<uint8_t>&, std::string& error) {
  error = kNoPng;
  return false;
}

bool WritePngFile(const Picture&, const std::string&, std::string& error) {
  error = kNoPng;
  return false;
}

bool DecodePng(const std::vector<uint8_t>&, Picture&, std::string& error) {
  error = kNoPng;
  return false;
}

}  // namespace pc
