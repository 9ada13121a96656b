// Small programs to measure the real hosts with: one that waits for keys,
// one that redraws a band every frame as the intro does, one that also
// cycles eight colours shown in the top 40 rows, one that answers each key
// on the screen and notes how long the key took to show; and the shipped
// intro itself, its frame loop watched for frames it misses.
//
//   host_probe wait|band|cycle|still|echo|intro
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

#include "pc/clock.h"
#include "pc/host/sdl/sdl_host.h"
#include "pc/host/terminal/terminal_host.h"
#include "pc/machine.h"
#include "pc/program.h"
#ifdef HOST_PROBE_INTRO
#include "intro/program.h"
#endif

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

// One pass of the intro's frame loop, seen at its keyboard poll.
struct LoopPass {
  int64_t frame;
  pc::Nanos intoFrame;  // how long after its frame began
  uint64_t framesShown;
};
std::vector<LoopPass> g_passes;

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

// A still mode 13h picture of fine detail (single-pixel stripes, a
// checkerboard, the 256 colours), for comparing the window's pixels.
void Still(pc::Machine& m, uint16_t) {
  pc::Regs r;
  r.ax = 0x0013;
  m.Int(pc::kVectorVideo, r);
  std::vector<uint8_t> row(320);
  for (uint16_t y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x)
      row[size_t(x)] = y < 50    ? uint8_t(x % 2 ? 15 : 4)
                       : y < 100 ? uint8_t((x + y) % 2 ? 14 : 1)
                       : y < 150 ? uint8_t(y % 2 ? 2 : 12)
                                 : uint8_t(x * 256 / 320);
    m.memory().Write({pc::kGraphicsSegment, uint16_t(y * 320)}, row.data(), row.size());
  }
  while (uint8_t(ReadKey(m)) != kEscape) {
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

#ifdef HOST_PROBE_INTRO
// The intro polls int 16h AH=01h once each pass through its frame loop,
// right after the band copy that follows the retrace, and nowhere else: a
// routine put in front of the BIOS on vector 16h sees every pass, and the
// frame it falls in.
pc::ProgramInfo WatchedIntro() {
  pc::ProgramInfo intro = IntroProgram();
  pc::Machine::Program entry = intro.main;
  intro.main = [entry](pc::Machine& m, uint16_t imageSegment) {
    pc::FarPtr bios = m.Vector(pc::kVectorKeyboard);
    m.SetVector(pc::kVectorKeyboard, m.RegisterRoutine([bios](pc::Machine& mm, pc::Regs& r) {
      if (r.Ah() == 0x01) {
        pc::Nanos now = mm.Now();
        int64_t frame = pc::FrameAt(now);
        g_passes.push_back({frame, now - pc::FrameStart(frame), g_stats().framesShown});
      }
      mm.CallFar(bios, r);
    }));
    entry(m, imageSegment);
  };
  return intro;
}

// Loop passes, frames elapsed, the steps between passes and how late in
// its frame each pass came.
std::string FrameLoopReport() {
  if (g_passes.size() < 2) return "the frame loop ran fewer than two passes";
  const LoopPass& first = g_passes.front();
  const LoopPass& last = g_passes.back();
  int64_t frames = last.frame - first.frame;
  int64_t same = 0, missed = 0, longest = 0;
  for (size_t i = 1; i < g_passes.size(); ++i) {
    int64_t step = g_passes[i].frame - g_passes[i - 1].frame;
    if (step == 0) ++same;
    if (step > 1) missed += step - 1;
    longest = std::max(longest, step);
  }
  std::vector<pc::Nanos> late;
  for (const LoopPass& p : g_passes) late.push_back(p.intoFrame);
  std::sort(late.begin(), late.end());
  auto at = [&](double q) { return late[size_t(q * double(late.size() - 1))] / 1e6; };
  char b[400];
  std::snprintf(b, sizeof b,
                "%zu loop passes over %lld frames (%.1f s), %lld missed, %lld passes sharing a "
                "frame, longest step %lld frames; each pass %.2f ms (median), %.2f ms (99%%), "
                "%.2f ms (max) into its frame; %llu frames shown meanwhile",
                g_passes.size() - 1, static_cast<long long>(frames),
                double(pc::FrameStart(frames)) / 1e9, static_cast<long long>(missed),
                static_cast<long long>(same), static_cast<long long>(longest), at(0.5), at(0.99),
                late.back() / 1e6,
                static_cast<unsigned long long>(last.framesShown - first.framesShown));
  return b;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::string which = argc > 1 ? argv[1] : "";
  pc::ProgramInfo program{"host_probe", 0x100, nullptr};
  program.main = which == "wait"    ? Wait
                 : which == "band"  ? Band
                 : which == "cycle" ? Cycle
                 : which == "still" ? Still
                 : which == "echo"  ? Echo
                                    : pc::Machine::Program{};
#ifdef HOST_PROBE_INTRO
  if (which == "intro") program = WatchedIntro();
#endif
  if (!program.main) {
    std::fprintf(stderr, "usage: host_probe wait|band|cycle|still|echo|intro\n");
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
    m.Run(program.imageBytes, program.main);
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
#ifdef HOST_PROBE_INTRO
  if (which == "intro") {
    std::fprintf(stderr, "intro under the %s host: %s\n", inWindow ? "window" : "terminal",
                 FrameLoopReport().c_str());
    return 0;
  }
#endif
  std::fprintf(stderr, "%s under the %s host: %llu frames shown, %llu keys; key to frame: %s\n",
               which.c_str(), inWindow ? "window" : "terminal",
               static_cast<unsigned long long>(s.framesShown),
               static_cast<unsigned long long>(s.keyEvents), latency.c_str());
  return 0;
}
