// Whatever comes back while the terminal is asked, the answers' reader
// hands on every byte that is not an answer, in order, and keeps no more
// than an answer's worth.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pc/host/terminal/query.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pc::term::AnswerReader reader;
  std::string rest;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t cut = size ? data[0] % (size + 1) : 0;
  reader.Feed(in.substr(0, cut), rest);
  reader.Feed(in.substr(cut), rest);
  reader.Finish(rest);
  if (rest.size() > size) std::abort();
  return 0;
}
