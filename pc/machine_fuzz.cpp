// Random BIOS and DOS calls with random registers, random port traffic,
// memory writes and keyboard bytes, all inside one program run. Whatever a
// program passes, the machine must neither crash, hang nor touch memory
// outside its buffers. Every wait is bounded: the host feeds a few keys and
// then gives up, which ends the run as a closed window would.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "pc/dos/dos.h"
#include "pc/host/virtual_host.h"
#include "pc/machine.h"

namespace {

constexpr int kMaxSteps = 96;
constexpr int kMaxWaits = 24;

// A folder with a file or two for the open and read calls, made once.
const std::string& FilesFolder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/fuzz_machine_XXXXXX";
    std::string dir = mkdtemp(pattern) ? pattern : "/nonexistent";
    for (const char* name : {"A.TXT", "data.bin"}) {
      if (std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
        for (int i = 0; i < 300; ++i) std::fputc(i & 0xFF, f);
        std::fclose(f);
      }
    }
    return dir;
  }();
  return folder;
}

constexpr uint16_t kPorts[] = {0x20,  0x21,  0x60,  0x61,  0x64,  0x3C0, 0x3C1,  0x3C2,
                               0x3C4, 0x3C5, 0x3C6, 0x3C7, 0x3C8, 0x3C9, 0x3CC,  0x3CE,
                               0x3CF, 0x3D4, 0x3D5, 0x3DA, 0x3DF, 0x3B4, 0x0000, 0xFFFF};

uint16_t Segment(FuzzedDataProvider& in, uint16_t image) {
  switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0:
      return image;
    case 1:
      return pc::kGraphicsSegment;
    case 2:
      return pc::kTextSegment;
    case 3:
      return pc::kBiosDataSegment;
    case 4:
      return 0;
    case 5:
      return 0xFFFF;
    default:
      return in.ConsumeIntegral<uint16_t>();
  }
}

pc::Regs RandomRegs(FuzzedDataProvider& in, uint16_t image) {
  pc::Regs r;
  r.ax = in.ConsumeIntegral<uint16_t>();
  r.bx = in.ConsumeIntegral<uint16_t>();
  // Small counts more often, so block calls do something useful.
  r.cx = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint16_t>(0, 300)
                          : in.ConsumeIntegral<uint16_t>();
  r.dx = in.ConsumeIntegral<uint16_t>();
  r.si = in.ConsumeIntegral<uint16_t>();
  r.di = in.ConsumeIntegral<uint16_t>();
  r.ds = Segment(in, image);
  r.es = Segment(in, image);
  return r;
}

void Step(FuzzedDataProvider& in, pc::Machine& m, uint16_t image) {
  switch (in.ConsumeIntegralInRange(0, 12)) {
    case 0: {
      pc::Regs r = RandomRegs(in, image);
      m.Int(pc::kVectorVideo, r);
      return;
    }
    case 1: {
      pc::Regs r = RandomRegs(in, image);
      constexpr uint8_t kFunctions[] = {0x00, 0x01, 0x02, 0x05, 0x10, 0x11, 0x12};
      if (in.ConsumeBool()) r.SetAh(kFunctions[in.ConsumeIntegralInRange(0, 6)]);
      m.Int(pc::kVectorKeyboard, r);
      return;
    }
    case 2: {
      pc::Regs r = RandomRegs(in, image);
      constexpr uint8_t kFunctions[] = {0x02, 0x09, 0x25, 0x30, 0x35, 0x3D, 0x3E,
                                        0x3F, 0x48, 0x49, 0x4A, 0x59, 0x4C};
      if (in.ConsumeBool()) r.SetAh(kFunctions[in.ConsumeIntegralInRange(0, 12)]);
      if (r.Ah() == 0x3D && in.ConsumeBool()) {
        // A name that is there, in some case, so reads have a file.
        const char* name = in.ConsumeBool() ? "a.txt" : "DATA.BIN";
        r.ds = image;
        r.dx = 0x100;
        m.memory().Write({image, 0x100}, name, std::strlen(name) + 1);
      }
      m.Int(pc::kVectorDos, r);
      return;
    }
    case 3:
      m.Out8(in.ConsumeBool() ? kPorts[in.ConsumeIntegralInRange<size_t>(0, std::size(kPorts) - 1)]
                              : in.ConsumeIntegral<uint16_t>(),
             in.ConsumeIntegral<uint8_t>());
      return;
    case 4:
      m.In8(kPorts[in.ConsumeIntegralInRange<size_t>(0, std::size(kPorts) - 1)]);
      return;
    case 5: {
      uint16_t port = kPorts[in.ConsumeIntegralInRange<size_t>(0, std::size(kPorts) - 1)];
      if (in.ConsumeBool()) {
        m.Out16(port, in.ConsumeIntegral<uint16_t>());
      } else {
        m.In16(port);
      }
      return;
    }
    case 6:
      m.memory().Write8({Segment(in, image), in.ConsumeIntegral<uint16_t>()},
                        in.ConsumeIntegral<uint8_t>());
      return;
    case 7: {
      pc::FarPtr dst{Segment(in, image), in.ConsumeIntegral<uint16_t>()};
      size_t n = in.ConsumeIntegralInRange<size_t>(0, 0x11000);
      if (in.ConsumeBool()) {
        m.memory().Fill(dst, in.ConsumeIntegral<uint8_t>(), n);
      } else {
        m.memory().Copy(dst, {Segment(in, image), in.ConsumeIntegral<uint16_t>()}, n);
      }
      return;
    }
    case 8: {
      int n = in.ConsumeIntegralInRange(1, 8);
      for (int i = 0; i < n; ++i) m.keyboard().Enqueue(in.ConsumeIntegral<uint8_t>());
      m.ServicePoint();
      return;
    }
    case 9:
      if (in.ConsumeBool()) {
        m.Cli();
      } else {
        m.Sti();
      }
      return;
    case 10:
      m.dos().InjectCriticalError(in.ConsumeIntegral<uint8_t>());
      return;
    case 11: {
      // A handler of the program's own in front of a random vector, that
      // chains to what was there.
      uint8_t vector = in.ConsumeIntegral<uint8_t>();
      pc::FarPtr old = m.Vector(vector);
      bool eoi = in.ConsumeBool();
      m.SetVector(vector, m.RegisterRoutine([old, eoi](pc::Machine& mm, pc::Regs& r) {
        if (eoi) mm.Out8(0x20, 0x20);
        mm.CallFar(old, r);
      }));
      return;
    }
    default: {
      pc::Regs r = RandomRegs(in, image);
      m.Int(in.ConsumeIntegral<uint8_t>(), r);
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  pc::VirtualHost host;
  int waits = 0;
  host.onWait = [&](pc::Machine& m, pc::WaitReason why) {
    if (why != pc::WaitReason::kKeyboard || ++waits > kMaxWaits) return false;
    m.keyboard().Enqueue(0x1C);  // Enter, pressed and released
    m.keyboard().Enqueue(0x9C);
    return true;
  };
  pc::MachineOptions options;
  options.currentDirectory = FilesFolder();
  pc::Machine m(host, options);
  uint32_t imageBytes = in.ConsumeIntegralInRange<uint32_t>(0, 0xA0000);
  m.Run(imageBytes, [&](pc::Machine& mm, uint16_t image) {
    for (int i = 0; i < kMaxSteps && in.remaining_bytes() > 0; ++i) Step(in, mm, image);
  });
  return 0;
}
