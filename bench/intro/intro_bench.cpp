// One frame of the shipped intro on the virtual PC: the scroller step, the
// cycle step, the band copy and the range programming, as the frame loop
// runs them; and the scan-out of the frame it leaves, whole and
// incrementally (what the window host does).
#include <benchmark/benchmark.h>

#include <functional>

#include "intro/program.h"
#include "pc/clock.h"
#include "pc/host/virtual_host.h"
#include "pc/machine.h"
#include "pc/vga/scanout.h"

namespace {

// Past the fade in, into the frame loop with the text running.
constexpr int64_t kSettleFrames = 200;

// Runs the intro and calls `eachFrame` as every frame after the settling
// ones begins, until it returns false.
void PlayFrames(const std::function<bool(pc::Machine&)>& eachFrame) {
  pc::VirtualHost host;
  pc::Machine m{host};
  int64_t lastFrame = 0;
  host.onWait = [&](pc::Machine& mm, pc::WaitReason) {
    int64_t frame = pc::FrameAt(host.now_);
    if (frame != lastFrame && frame >= kSettleFrames && !eachFrame(mm)) mm.Abandon(false);
    lastFrame = frame;
    return false;
  };
  pc::ProgramInfo intro = IntroProgram();
  m.Run(intro.imageBytes, intro.main);
}

void BM_IntroFrame(benchmark::State& state) {
  PlayFrames([&](pc::Machine&) { return state.KeepRunning(); });
}
BENCHMARK(BM_IntroFrame);

void BM_IntroFrameWithScanOut(benchmark::State& state) {
  pc::Picture picture;
  PlayFrames([&](pc::Machine& m) {
    pc::ScanOut(m.vga(), m.Frame(), picture);
    return state.KeepRunning();
  });
}
BENCHMARK(BM_IntroFrameWithScanOut);

void BM_IntroFrameWithIncrementalScanOut(benchmark::State& state) {
  pc::IncrementalScanOut scan;
  int64_t scanned = 0, changed = 0;
  PlayFrames([&](pc::Machine& m) {
    scan.Update(m.vga(), m.Frame());
    scanned += scan.linesScanned();
    for (uint8_t c : scan.changedLines()) changed += c;
    return state.KeepRunning();
  });
  // Display lines a frame: read from video memory, and found changed
  // (of 400, each read line's double below it a copy).
  state.counters["scanned"] =
      benchmark::Counter(double(scanned), benchmark::Counter::kAvgIterations);
  state.counters["changed"] =
      benchmark::Counter(double(changed), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_IntroFrameWithIncrementalScanOut);

}  // namespace

BENCHMARK_MAIN();
