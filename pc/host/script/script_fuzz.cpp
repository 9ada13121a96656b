// Any bytes make a script or a list of problems, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/host/script/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pc::script::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
