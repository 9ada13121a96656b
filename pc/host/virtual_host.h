// A host on virtual time with no display, for tests: time jumps to every
// deadline at once; a test may act at each wait through `onWait`.
#pragma once

#include <functional>
#include <vector>

#include "pc/host.h"
#include "pc/machine.h"

namespace pc {

class VirtualHost : public Host {
 public:
  Nanos Now() override { return now_; }
  void Wait(Machine& m, Nanos deadline, WaitReason why) override {
    if (onWait && onWait(m, why)) return;  // the test queued input
    if (deadline == kForever) m.Abandon(/*waiting=*/true);
    if (deadline > now_) now_ = deadline;
  }
  void Beep(int frequencyHz, int durationMs) override { beeps.push_back({frequencyHz, durationMs}); }

  // Returns true when it queued input for the program.
  std::function<bool(Machine&, WaitReason)> onWait;
  struct BeepEvent {
    int frequencyHz;
    int durationMs;
  };
  std::vector<BeepEvent> beeps;
  Nanos now_ = 0;
};

}  // namespace pc
