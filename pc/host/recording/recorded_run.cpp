#include "pc/host/recording/recorded_run.h"

#include "pc/clock.h"
#include "pc/host.h"
#include "pc/machine.h"

namespace pc {
namespace {

class RecordingHost : public Host {
 public:
  RecordingHost(int64_t frames, RecordingFormat format) : recording_(0, frames, format) {}

  Nanos Now() override { return now_; }

  void Wait(Machine& m, Nanos deadline, WaitReason) override {
    // With nothing to type, a wait for ever is the end of the run.
    if (recording_.Done() || deadline == kForever) m.Abandon(/*waiting=*/true);
    if (deadline <= now_) return;
    // The frames whose display period ends by the deadline, each showing
    // what the machine shows now: nothing changes while the clock runs.
    const int64_t lastEnded = FrameAt(deadline) - 1;
    if (lastEnded >= FrameAt(now_)) recording_.FramesEnded(m.vga(), lastEnded);
    now_ = deadline;
  }

  void Finish(Machine& m, int) override {
    if (!recording_.Done()) recording_.ProgramEnded(m.vga(), FrameAt(now_));
  }

  Recording& recording() { return recording_; }

 private:
  Recording recording_;
  Nanos now_ = 0;
};

}  // namespace

bool RecordProgram(const ProgramInfo& program, int64_t frames, RecordingFormat format,
                   std::vector<uint8_t>& file, std::string& error) {
  if (frames < 1 || frames > kMaxRecordFrames) {
    error = "a recording takes 1 to " + std::to_string(kMaxRecordFrames) + " frames (five minutes)";
    return false;
  }
  RecordingHost host(frames, format);
  {
    Machine m(host);
    m.Run(program.imageBytes, program.main);
  }
  return host.recording().Finish(file, error);
}

}  // namespace pc
