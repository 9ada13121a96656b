// One frame of the shipped intro on the virtual PC: the scroller step, the
// cycle step, the band copy and the range programming, as the frame loop
// runs them; the scan-out of the frame it leaves, whole and incrementally
// (what the window host does); and the frame drawn into a terminal, with
// the bytes that it sends.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "intro/program.h"
#include "pc/clock.h"
#include "pc/host/terminal/renderer.h"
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

// The terminal host's share of a frame in a 100x30 terminal (as
// bench/hosts/measure.sh runs it), in 256 colours (0) or true colour (1).
// Whole: the picture scanned out whole and every cell worked out again, as
// the host drew before. Incremental: the kept picture brought up to date
// and only the cell rows over changed lines worked out again. Either way
// only the cells that changed are sent; bytes_per_frame counts them.
void TerminalFrames(benchmark::State& state, bool incremental) {
  pc::term::Renderer r(state.range(0) ? pc::ansi::ColourDepth::k24Bit
                                      : pc::ansi::ColourDepth::k256);
  r.Resize(100, 30);
  pc::Picture picture;
  pc::IncrementalScanOut scan;
  std::string out;
  int64_t bytes = 0, rows = 0;
  PlayFrames([&](pc::Machine& m) {
    out.clear();
    if (incremental) {
      scan.Update(m.vga(), m.Frame());
      r.DrawPicture(scan.picture(), &scan.changedLines(), pc::ReadPictureText(m.vga()), out);
      rows += r.rowsRedrawn();
    } else {
      pc::ScanOut(m.vga(), m.Frame(), picture);
      r.DrawPicture(picture, out);
    }
    bytes += int64_t(out.size());
    return state.KeepRunning();
  });
  state.counters["bytes_per_frame"] =
      benchmark::Counter(double(bytes), benchmark::Counter::kAvgIterations);
  if (incremental)
    state.counters["rows_redrawn"] =
        benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
}

void BM_IntroFrameInTerminalWhole(benchmark::State& state) { TerminalFrames(state, false); }
// The same frames for both, so that the bytes compare.
constexpr int kTerminalFrames = 4000;
BENCHMARK(BM_IntroFrameInTerminalWhole)->Arg(0)->Arg(1)->Iterations(kTerminalFrames);

void BM_IntroFrameInTerminalIncremental(benchmark::State& state) { TerminalFrames(state, true); }
BENCHMARK(BM_IntroFrameInTerminalIncremental)->Arg(0)->Arg(1)->Iterations(kTerminalFrames);

}  // namespace

BENCHMARK_MAIN();
