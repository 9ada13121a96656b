// Plays random data images that the image checker accepts, for a bounded
// number of frames, with the ending key at a random frame. Whatever such an
// image holds, the player must neither crash, hang nor write outside the
// program's load image (the interrupt vectors and the BIOS data area, which
// the machine itself keeps, aside).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "intro/data/image.h"
#include "intro/player/player.h"
#include "intro/data/test_image.h"
#include "pc/clock.h"
#include "pc/host/virtual_host.h"
#include "pc/machine.h"

namespace {

namespace f = intro::layout::field;

constexpr int64_t kMaxFrames = 700;
constexpr uint32_t kMachineAreaEnd = 0x600;  // vectors, BIOS data area, DOS's own

struct Guard {
  std::vector<uint8_t> before;
  uint32_t imageStart = 0, imageEnd = 0;

  void Take(pc::Machine& m, uint16_t imageSegment) {
    imageStart = uint32_t(imageSegment) * 16;
    imageEnd = imageStart + intro::layout::kLoadImageBytes;
    const uint8_t* ram = m.memory().Conventional();
    before.assign(ram, ram + pc::kConventionalBytes);
  }
  void Check(pc::Machine& m) const {
    if (before.empty()) return;
    const uint8_t* ram = m.memory().Conventional();
    for (uint32_t i = kMachineAreaEnd; i < pc::kConventionalBytes; ++i) {
      if (i >= imageStart && i < imageEnd) continue;
      if (ram[i] != before[i]) std::abort();  // a write outside the load image
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  intro::data::testing::Image t;
  // The fields, from the exit message to the end screen's length, then a
  // scroll text, then patches anywhere in the image.
  for (uint16_t at = f::exit_message; at < f::scroll_text && in.remaining_bytes(); ++at) {
    if (in.ConsumeBool()) t.f.At(at) = in.ConsumeIntegral<uint8_t>();
  }
  std::vector<uint8_t> text = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 200));
  text.push_back(intro::layout::command::kRestart);
  for (size_t i = 0; i < text.size(); ++i) t.f.At(uint16_t(f::scroll_text + i)) = text[i];
  int patches = in.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < patches && in.remaining_bytes(); ++i) {
    size_t at = in.ConsumeIntegralInRange<size_t>(0, t.bytes.size() - 1);
    t.bytes[at] = in.ConsumeIntegral<uint8_t>();
  }
  if (intro::data::CheckImage(t.bytes)) return 0;  // refused: never reaches the player
  int64_t escAt = in.ConsumeIntegralInRange<int64_t>(0, kMaxFrames);

  pc::VirtualHost host;
  pc::Machine m{host};
  Guard guard;
  bool sent = false;
  host.onWait = [&](pc::Machine& mm, pc::WaitReason why) {
    int64_t frame = pc::FrameAt(host.now_);
    if (frame > kMaxFrames + 1200) {  // the out-effect is bounded too
      guard.Check(mm);
      mm.Abandon(false);
    }
    if (!sent && frame >= escAt) {
      mm.keyboard().Enqueue(0x01);
      mm.keyboard().Enqueue(0x81);
      sent = true;
      return why == pc::WaitReason::kKeyboard;
    }
    return false;
  };
  m.Run(intro::layout::kLoadImageBytes, [&](pc::Machine& mm, uint16_t seg) {
    // The check runs as the intro asks DOS to end it.
    pc::FarPtr dos = mm.Vector(0x21);
    mm.SetVector(0x21, mm.RegisterRoutine([&, dos](pc::Machine& mmm, pc::Regs& r) {
      if (r.Ah() == 0x4C) guard.Check(mmm);
      mmm.CallFar(dos, r);
    }));
    guard.Take(mm, seg);
    intro::LoadImage(mm, seg, t.bytes);
    intro::Player(mm, seg).MainSequence();
  });
  return 0;
}
