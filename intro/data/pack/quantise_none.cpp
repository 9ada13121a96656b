// intro-pack's packing without a colour quantiser: palette PNGs only.
#include "intro/data/pack/quantise.h"

namespace intro::pack {

bool HaveQuantiser() { return false; }

bool Quantise(const QuantiseRequest&, Quantised&, std::string& error) {
  error =
      "a truecolour PNG needs intro-pack's native build, which maps its colours; give a palette "
      "PNG";
  return false;
}

}  // namespace intro::pack
