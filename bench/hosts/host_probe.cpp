// Small programs to measure the real hosts with: one that waits for keys,
// one that redraws a band every frame as the intro does, one that also
// cycles eight colours shown in the top 40 rows, one that answers each key
// on the screen and notes how long the key took to show.
//
//   host_probe wait|band|cycle|echo
//
// The window host where DISPLAY is set, else the terminal host. Esc ends
// each program; then a line of figures goes to standard error.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pc/host/sdl/sdl_host.h"
#include "pc/host/terminal/terminal_host.h"
#include "pc/machine.h"

namespace {

constexpr uint8_t kEscape = 0x1B;
constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint8_t kRetrace = 0x08;
constexpr uint16_t kBandTop = 80;
constexpr uint16_t kBandRows = 40;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint8_t kFirstCycled = 100;
constexpr int kCycledRows = 40;

std::function<const pc::HostStats&()> g_stats;
std::vector<double> g_latencyMs;

uint16_t ReadKey(pc::Machine& m) {
  pc::Regs r;
  r.SetAh(0x00);
  m.Int(pc::kVectorKeyboard, r);
  return r.ax;
}

bool KeyWaiting(pc::Machine& m) {
  pc::Regs r;
  r.SetAh(0x01);
  m.Int(pc::kVectorKeyboard, r);
  return !r.zero;
}

void Print(pc::Machine& m, const char* s) {
  for (; *s; ++s) {
    pc::Regs r;
    r.SetAh(0x02);
    r.SetDl(uint8_t(*s));
    m.Int(pc::kVectorDos, r);
  }
}

void Wait(pc::Machine& m, uint16_t) {
  Print(m, "Waiting for a key; Esc ends.\r\n");
  while (uint8_t(ReadKey(m)) != kEscape) {
  }
}

void BandFrames(pc::Machine& m, bool cycle) {
  pc::Regs r;
  r.ax = 0x0013;
  m.Int(pc::kVectorVideo, r);
  std::vector<uint8_t> row(320);
  for (uint16_t y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) row[size_t(x)] = uint8_t((x / 8 + y / 8) % 2 ? 15 : 1);
    // The cycled colours 100-107, in diagonal stripes.
    if (cycle && y < kCycledRows)
      for (int x = 0; x < 320; ++x) row[size_t(x)] = uint8_t(kFirstCycled + (x + y) / 4 % 8);
    m.memory().Write({pc::kGraphicsSegment, uint16_t(y * 320)}, row.data(), row.size());
  }
  for (int frame = 0;; ++frame) {
    while (m.In8(kInputStatus) & kRetrace) {
    }
    while (!(m.In8(kInputStatus) & kRetrace)) {
    }
    // The band moves one pixel left each frame; nothing else changes.
    for (uint16_t y = kBandTop; y < kBandTop + kBandRows; ++y) {
      for (int x = 0; x < 320; ++x)
        row[size_t(x)] = uint8_t(((x + frame) / 16 + y / 8) % 2 ? 40 : 32);
      m.memory().Write({pc::kGraphicsSegment, uint16_t(y * 320)}, row.data(), row.size());
    }
    if (cycle) {
      m.Out8(kDacWriteIndex, kFirstCycled);
      for (int k = 0; k < 8; ++k) {
        int c = (k + frame) % 8;
        for (int v : {8 * c, 63 - 8 * c, 20}) m.Out8(kDacData, uint8_t(v));
      }
    }
    if (KeyWaiting(m) && uint8_t(ReadKey(m)) == kEscape) break;
  }
  r.ax = 0x0003;
  m.Int(pc::kVectorVideo, r);
}

void Band(pc::Machine& m, uint16_t) { BandFrames(m, false); }
void Cycle(pc::Machine& m, uint16_t) { BandFrames(m, true); }

void Echo(pc::Machine& m, uint16_t) {
  Print(m, "Each key shows here; Esc ends.\r\n");
  for (;;) {
    uint8_t c = uint8_t(ReadKey(m));
    if (c == kEscape) break;
    pc::Nanos keyAt = g_stats().lastKeyAt;
    char s[2] = {char(c >= 0x20 && c < 0x7F ? c : '.'), 0};
    Print(m, s);
    uint64_t changed = m.vga().Generation();
    // Frame by frame until the host has shown the change.
    for (int i = 0; i < 10 && g_stats().shownGeneration < changed; ++i) m.WaitForNextFrame();
    if (g_stats().shownGeneration >= changed)
      g_latencyMs.push_back((g_stats().lastShownAt - keyAt) / 1e6);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string which = argc > 1 ? argv[1] : "";
  pc::Machine::Program program = which == "wait"    ? Wait
                                 : which == "band"  ? Band
                                 : which == "cycle" ? Cycle
                                 : which == "echo"  ? Echo
                                                    : nullptr;
  if (!program) {
    std::fprintf(stderr, "usage: host_probe wait|band|cycle|echo\n");
    return 2;
  }
  std::string why;
  std::unique_ptr<pc::SdlHost> window = pc::SdlHost::Open("host_probe", {}, why);
  std::unique_ptr<pc::TerminalHost> terminal;
  if (!window) terminal = pc::TerminalHost::Open("host_probe", why);
  if (!window && !terminal) {
    std::fprintf(stderr, "host_probe: %s\n", why.c_str());
    return 1;
  }
  pc::Host& host = window ? static_cast<pc::Host&>(*window) : static_cast<pc::Host&>(*terminal);
  g_stats = [&]() -> const pc::HostStats& { return window ? window->stats() : terminal->stats(); };
  {
    pc::Machine m{host};
    m.Run(0x100, program);
  }
  pc::HostStats s = g_stats();
  bool inWindow = window != nullptr;
  std::string latency = "none";
  if (!g_latencyMs.empty()) {
    double sum = 0;
    for (double v : g_latencyMs) sum += v;
    char b[128];
    std::snprintf(b, sizeof b, "min %.1f ms, mean %.1f ms, max %.1f ms over %zu keys",
                  *std::min_element(g_latencyMs.begin(), g_latencyMs.end()),
                  sum / double(g_latencyMs.size()),
                  *std::max_element(g_latencyMs.begin(), g_latencyMs.end()), g_latencyMs.size());
    latency = b;
  }
  window.reset();
  terminal.reset();
  std::fprintf(stderr, "%s under the %s host: %llu frames shown, %llu keys; key to frame: %s\n",
               which.c_str(), inWindow ? "window" : "terminal",
               static_cast<unsigned long long>(s.framesShown),
               static_cast<unsigned long long>(s.keyEvents), latency.c_str());
  return 0;
}
