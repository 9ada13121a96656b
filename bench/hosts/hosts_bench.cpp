// What the window host spends on each frame besides the scan-out: finding
// the rows that changed, and scaling them into the window.
#include <benchmark/benchmark.h>

#include <cstring>

#include "pc/host/sdl/scaler.h"

namespace {

pc::Picture Noise(int w, int h) {
  pc::Picture p;
  p.width = w;
  p.height = h;
  p.pixels.resize(size_t(w) * h);
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
  return p;
}

void BM_RowSignatures(benchmark::State& state) {
  pc::Picture p = Noise(640, 400);
  std::vector<pc::sdl::RowSignature> rows;
  for (auto _ : state) {
    pc::sdl::RowSignatures(p, rows);
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_RowSignatures);

// What keeping the last frame and comparing it would cost instead.
void BM_CompareWholeFrame(benchmark::State& state) {
  pc::Picture a = Noise(640, 400), b = a;
  for (auto _ : state) {
    int changed = 0;
    for (int y = 0; y < 400; ++y)
      changed += std::memcmp(&a.pixels[size_t(y) * 640], &b.pixels[size_t(y) * 640], 640 * 4) != 0;
    benchmark::DoNotOptimize(changed);
  }
}
BENCHMARK(BM_CompareWholeFrame);

// The intro's band (40 of 200 lines) into the default 960x720 window.
void BM_ScaleBand(benchmark::State& state) {
  pc::Picture p = Noise(640, 400);
  std::vector<uint32_t> window(size_t(960) * 720);
  pc::sdl::Rect frame = pc::sdl::FitFrame(640, 400, 960, 720, false);
  pc::sdl::Rect band = pc::sdl::WindowRect({0, 160, 640, 80}, frame, 640, 400);
  pc::sdl::Scaler s;
  for (auto _ : state) {
    s.Draw(p, frame, band, window.data(), 960);
    benchmark::DoNotOptimize(window.data());
  }
}
BENCHMARK(BM_ScaleBand);

}  // namespace

BENCHMARK_MAIN();
