// How long the scan-out takes to turn VGA state into a picture: a host
// calls it once per shown frame, 70 times a second.
#include <benchmark/benchmark.h>

#include "pc/vga/modes.h"
#include "pc/vga/scanout.h"

namespace {

void BM_ScanOutMode13h(benchmark::State& state) {
  pc::Vga vga;
  pc::LoadVgaMode(vga, 0x13);
  for (int i = 0; i < 64000; ++i) vga.WriteWindow(uint16_t(i), uint8_t(i * 7 + i / 320));
  pc::Picture picture;
  int64_t frame = 0;
  for (auto _ : state) {
    pc::ScanOut(vga, frame++, picture);
    benchmark::DoNotOptimize(picture.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(picture.pixels.size()));
}
BENCHMARK(BM_ScanOutMode13h);

// The split screen walks two start addresses; it should cost the same.
void BM_ScanOutMode13hSplit(benchmark::State& state) {
  pc::Vga vga;
  pc::LoadVgaMode(vga, 0x13);
  for (int i = 0; i < 64000; ++i) vga.WriteWindow(uint16_t(i), uint8_t(i));
  vga.SetCrtcRegister(pc::crtc::kStartAddressHigh, 0x7F);
  vga.SetCrtcRegister(pc::crtc::kStartAddressLow, 0xFF);
  vga.SetCrtcRegister(pc::crtc::kLineCompare, 200);
  pc::Picture picture;
  for (auto _ : state) {
    pc::ScanOut(vga, 0, picture);
    benchmark::DoNotOptimize(picture.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(picture.pixels.size()));
}
BENCHMARK(BM_ScanOutMode13hSplit);

void BM_ScanOutText80x25(benchmark::State& state) {
  pc::Vga vga;
  pc::LoadVgaMode(vga, 0x03);
  uint8_t* text = vga.TextMemory();
  for (int cell = 0; cell < 80 * 25; ++cell) {
    text[cell * 2] = uint8_t(0x20 + cell % 96);
    text[cell * 2 + 1] = uint8_t(cell % 128 + 1);  // some cells blink
  }
  vga.SetAttributeRegister(pc::attr::kModeControl, 0x0C);
  pc::Picture picture;
  int64_t frame = 0;
  for (auto _ : state) {
    pc::ScanOut(vga, frame++, picture);
    benchmark::DoNotOptimize(picture.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(picture.pixels.size()));
}
BENCHMARK(BM_ScanOutText80x25);

void BM_ScanOutMode12h(benchmark::State& state) {
  pc::Vga vga;
  pc::LoadVgaMode(vga, 0x12);
  for (int p = 0; p < 4; ++p) {
    uint8_t* plane = vga.MutablePlane(p);
    for (int i = 0; i < 38400; ++i) plane[i] = uint8_t(i * (p + 3));
  }
  pc::Picture picture;
  for (auto _ : state) {
    pc::ScanOut(vga, 0, picture);
    benchmark::DoNotOptimize(picture.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(picture.pixels.size()));
}
BENCHMARK(BM_ScanOutMode12h);

}  // namespace

BENCHMARK_MAIN();
