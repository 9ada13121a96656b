// Whatever a terminal (or a line of noise) sends, the parser keeps a
// bounded amount and never reads past its input.
#include <cstddef>
#include <cstdint>

#include "pc/host/terminal/escape_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pc::term::EscapeParser p;
  std::vector<pc::term::KeyStroke> out;
  // Feed in two pieces, split where the first byte says, as reads split input.
  size_t cut = size ? data[0] % (size + 1) : 0;
  p.Feed(std::string_view(reinterpret_cast<const char*>(data), cut), out);
  p.Feed(std::string_view(reinterpret_cast<const char*>(data) + cut, size - cut), out);
  p.Flush(out);
  for (const auto& k : out) (void)pc::term::ScanCodes(k);
  return 0;
}
