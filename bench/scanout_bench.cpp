// How long the scan-out takes to turn VGA state into a picture: a host
// calls it once per shown frame, 70 times a second.
#include <benchmark/benchmark.h>

#include <vector>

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
    auto plane = vga.MutablePlane(p);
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

// The window host keeps its picture in an IncrementalScanOut. With colours
// cycling every frame, as the intro's are, a frame rotates eight DAC
// entries; only the lines that show one of them are read again.
//
// The picture: rows in colours 32-255 (no two neighbours alike), and the
// eight cycled colours 16-23 in rows 0-39 only ("Logo") or at the end of
// every row ("Everywhere").
enum class Cycled { kLogo, kEverywhere };

void DrawCyclingPicture(pc::Vga& vga, Cycled where) {
  pc::LoadVgaMode(vga, 0x13);
  for (int i = 0; i < 64000; ++i)
    vga.WriteWindow(uint16_t(i), uint8_t(32 + (i * 7 + i / 320) % 224));
  for (int y = 0; y < 200; ++y) {
    bool logo = where == Cycled::kLogo && y < 40;
    int first = where == Cycled::kEverywhere ? 312 : 0;
    if (!logo && where == Cycled::kLogo) continue;
    for (int x = first; x < 320; ++x) vga.WriteWindow(uint16_t(y * 320 + x), uint8_t(16 + x % 8));
  }
}

// One step of the cycle: colour k takes the colour of k + 1.
void RotateColours(pc::Vga& vga, int step) {
  for (int k = 0; k < 8; ++k) {
    int c = (k + step) % 8;
    vga.SetDacEntry(uint8_t(16 + k), uint8_t(8 * c), uint8_t(63 - 8 * c), 20);
  }
}

void CycleColours(benchmark::State& state, Cycled where, bool band) {
  pc::Vga vga;
  DrawCyclingPicture(vga, where);
  pc::IncrementalScanOut kept;
  kept.Update(vga, 0);
  std::vector<uint8_t> rows(320 * 40);
  int frame = 0;
  int64_t scanned = 0;
  for (auto _ : state) {
    ++frame;
    if (band) {
      // The scroller's band, rows 120-159, moved on by a pixel.
      for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = uint8_t(32 + (i + size_t(frame)) / 16 % 200);
      vga.WriteWindowBlock(120 * 320, rows.data(), rows.size());
    }
    RotateColours(vga, frame);
    kept.Update(vga, frame);
    scanned += kept.linesScanned();
    benchmark::DoNotOptimize(kept.changedLines().data());
  }
  state.counters["lines"] = benchmark::Counter(double(scanned), benchmark::Counter::kAvgIterations);
}

void BM_CycleColoursLogo(benchmark::State& state) { CycleColours(state, Cycled::kLogo, false); }
BENCHMARK(BM_CycleColoursLogo);

void BM_CycleColoursLogoAndBand(benchmark::State& state) {
  CycleColours(state, Cycled::kLogo, true);
}
BENCHMARK(BM_CycleColoursLogoAndBand);

void BM_CycleColoursEverywhere(benchmark::State& state) {
  CycleColours(state, Cycled::kEverywhere, false);
}
BENCHMARK(BM_CycleColoursEverywhere);

// For comparison: the same frames scanned out whole, as every DAC change
// cost before the lines knew their colours (the kept picture then also
// compared every line).
void BM_CycleColoursFullScanOut(benchmark::State& state) {
  pc::Vga vga;
  DrawCyclingPicture(vga, Cycled::kLogo);
  pc::Picture picture;
  int frame = 0;
  for (auto _ : state) {
    RotateColours(vga, ++frame);
    pc::ScanOut(vga, frame, picture);
    benchmark::DoNotOptimize(picture.pixels.data());
  }
}
BENCHMARK(BM_CycleColoursFullScanOut);

}  // namespace

BENCHMARK_MAIN();
