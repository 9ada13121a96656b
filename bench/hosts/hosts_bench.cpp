// What the window host spends on each frame: keeping its picture up to
// date, and scaling the changed rows into the window.
#include <benchmark/benchmark.h>

#include <cstring>

#include "pc/host/sdl/scaler.h"
#include "pc/vga/modes.h"
#include "pc/vga/scanout.h"

namespace {

pc::Picture Noise(int w, int h) {
  pc::Picture p;
  p.width = w;
  p.height = h;
  p.pixels.resize(size_t(w) * h);
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
  return p;
}

// Keeping the picture up to date while a program rewrites a band of mode
// 13h (40 of 200 rows) each frame: only the band's lines are scanned again.
void BM_IncrementalScanOutBand(benchmark::State& state) {
  pc::Vga vga;
  pc::LoadVgaMode(vga, 0x13);
  pc::IncrementalScanOut kept;
  kept.Update(vga, 0);
  std::vector<uint8_t> band(320 * 40);
  int frame = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < band.size(); ++i) band[i] = uint8_t((i + size_t(frame)) / 16);
    vga.WriteWindowBlock(80 * 320, band.data(), band.size());
    kept.Update(vga, ++frame);
    benchmark::DoNotOptimize(kept.changedLines().data());
  }
}
BENCHMARK(BM_IncrementalScanOutBand);

// The intro's band (40 of 200 lines) into the default 960x720 window.
void BM_ScaleBand(benchmark::State& state) {
  pc::Picture p = Noise(640, 400);
  std::vector<uint32_t> window(size_t(960) * 720);
  pc::sdl::Rect frame = pc::sdl::FitFrame(640, 400, 960, 720, 0);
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
