// Random bytes into the image checker: it must answer every input without
// reading outside it. Inputs of another size than an image's are laid over
// the data block's fields of an otherwise empty image, so the fuzzer
// reaches past the size check into every field's limits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "intro/data/image.h"
#include "intro/data/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace layout = intro::layout;
  intro::data::CheckImage({data, size});
  std::vector<uint8_t> image(layout::kImageFileBytes);
  const size_t fields = layout::kFileDataBlock + layout::field::exit_message;
  std::copy_n(data, std::min(size, image.size() - fields), image.begin() + long(fields));
  intro::data::CheckImage(image);
  return 0;
}
