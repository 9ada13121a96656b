// What a recording costs a frame: the window records on its one thread,
// so taking and encoding a frame must stay well inside the 14.3 ms the
// display gives it. The scene is the intro's: a still picture and a
// 24-line band moving three pixels a frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "pc/host/recording/recording.h"
#include "pc/vga/modes.h"

namespace {

constexpr int kBandTop = 160;
constexpr int kBandRows = 24;

void Scroll(pc::Vga& vga, int64_t frame) {
  for (int y = kBandTop; y < kBandTop + kBandRows; ++y) {
    for (int x = 0; x < 320; ++x) {
      int column = int((x + frame * 3) % 25);
      vga.WriteWindow(uint16_t(y * 320 + x),
                      uint8_t(column < 20 && (y + column) % 5 ? 130 + column % 6 : 129));
    }
  }
}

void RecordFrames(benchmark::State& state, pc::RecordingFormat format) {
  pc::Vga vga;
  pc::LoadVgaMode(vga, 0x13);
  for (int i = 0; i < kBandTop * 320; ++i) vga.WriteWindow(uint16_t(i), uint8_t(i * 7 / 320 % 47));
  constexpr int64_t kFrames = 140;
  for (auto _ : state) {
    pc::Recording recording(0, kFrames, format);
    for (int64_t frame = 0; frame < kFrames; ++frame) {
      Scroll(vga, frame);
      recording.FramesEnded(vga, frame);
    }
    std::vector<uint8_t> bytes;
    std::string error;
    recording.Finish(bytes, error);
    benchmark::DoNotOptimize(bytes.data());
    state.counters["bytes"] = double(bytes.size());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_RecordWebp(benchmark::State& state) { RecordFrames(state, pc::RecordingFormat::kWebp); }
BENCHMARK(BM_RecordWebp)->Unit(benchmark::kMillisecond);

void BM_RecordGif(benchmark::State& state) { RecordFrames(state, pc::RecordingFormat::kGif); }
BENCHMARK(BM_RecordGif)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
