#include "intro/program.h"

#include <memory>
#include <span>

#include "intro/data/image.h"
#include "intro/data/layout.h"
#include "intro/player/player.h"

namespace {

pc::ProgramInfo Playing(std::shared_ptr<const std::vector<uint8_t>> owned,
                        std::span<const uint8_t> image) {
  return {"intro", intro::layout::kLoadImageBytes,
          [owned, image](pc::Machine& m, uint16_t imageSegment) {
            intro::LoadImage(m, imageSegment, image);
            intro::Player(m, imageSegment).MainSequence();
          }};
}

}  // namespace

pc::ProgramInfo IntroProgram() { return Playing(nullptr, intro::data::ShippedImage()); }

pc::ProgramInfo IntroProgram(std::vector<uint8_t> image) {
  auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(image));
  return Playing(owned, *owned);
}

pc::ProgramInfo IntroProgram(std::function<std::span<const uint8_t>()> current) {
  return {"intro", intro::layout::kLoadImageBytes,
          [current](pc::Machine& m, uint16_t imageSegment) {
            intro::LoadImage(m, imageSegment, current());
            intro::Player(m, imageSegment).MainSequence();
          }};
}
