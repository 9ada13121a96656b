// Draws the gauge picture and writes it to the file named on the command line (the build
// names bin/drunk.dat, beside drunk).
#include <cstdio>
#include <string>

#include "drunk/gauge/artwork.h"
#include "drunk/gauge/gif_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.gif\n", argc > 0 ? argv[0] : "drunk_gauge");
    return 2;
  }
  const std::string error = gauge::WriteGif(argv[1], gauge::DrawGauge());
  if (!error.empty()) {
    std::fprintf(stderr, "drunk_gauge: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
