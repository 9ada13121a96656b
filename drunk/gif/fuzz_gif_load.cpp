// Feeds arbitrary bytes to a whole GifLoad on the virtual PC: the input is
// the file, and its last byte (which the loader never reaches for a file
// that ends in a trailer) picks the screen, the window and where the work
// area lies. A load must end, never touch memory outside what it owns, and
// always give the critical-error vector back.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "drunk/gif/gif_loader.h"
#include "drunk/gif/work_area.h"
#include "pc/host/virtual_host.h"
#include "pc/machine.h"
#include "pc/ports.h"

namespace {

// The folder the machine's DOS sees as its current directory, for the run
// of the fuzzer; removed again when the process ends.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    path = (std::filesystem::temp_directory_path() / "fuzz-gif-XXXXXX").string();
    if (mkdtemp(path.data()) == nullptr) std::abort();
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

const std::string& FuzzDir() {
  static const ScratchDir dir;
  return dir.path;
}

constexpr uint16_t kNameOffset = 0x0100;
constexpr uint16_t kPaletteOffset = 0x0200;
constexpr uint16_t kCountOffset = 0x0600;
constexpr uint16_t kWorkParagraphOffset = 0x1000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream f(FuzzDir() + "/f.gif", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  const uint8_t pick = size > 0 ? data[size - 1] : 0;
  const uint16_t drawMode = uint16_t(pick & 3) == 3 ? 1 : uint16_t(pick & 3);
  const bool offsets = pick & 0x04;
  const bool smallWindow = pick & 0x08;
  const bool noPalette = pick & 0x10;
  const bool textSegmentWork = pick & 0x20;

  pc::VirtualHost host;
  pc::MachineOptions options;
  options.currentDirectory = FuzzDir();
  pc::Machine m(host, options);
  m.Run(0x10000 + uint32_t(gif::kWorkParagraphs) * 16, [&](pc::Machine& mm, uint16_t seg) {
    pc::Regs r;
    r.ax = drawMode == 0 ? 0x0012 : 0x0013;
    mm.Int(pc::kVectorVideo, r);
    if (drawMode == 2) {
      mm.Out8(pc::ports::kSequencerIndex, 4);
      mm.Out8(pc::ports::kSequencerData, 0x06);
    }
    static const char kName[] = "f.gif";
    mm.memory().Write({seg, kNameOffset}, kName, sizeof kName);

    const uint16_t maxX = drawMode == 0 ? 639 : 319;
    const uint16_t maxY = drawMode == 0 ? 479 : 199;
    const uint16_t bytesPerRow = drawMode == 1 ? 320 : 80;
    const pc::FarPtr before = mm.Vector(pc::kVectorCriticalError);
    gif::GifLoader loader(mm, seg);
    int16_t result = loader.GifLoad(
        textSegmentWork ? pc::kTextSegment : uint16_t(seg + kWorkParagraphOffset), seg, kNameOffset,
        drawMode, 0, bytesPerRow, maxX, maxY, uint16_t(smallWindow ? 200 : -5),
        uint16_t(smallWindow ? 150 : -5), uint16_t(smallWindow ? 10 : 700),
        uint16_t(smallWindow ? 5 : 700), uint16_t(offsets ? -7 : 0), uint16_t(offsets ? 13 : 0),
        drawMode == 0 && (pick & 0x40) ? 0 : 1, noPalette ? 1 : 0, seg, kPaletteOffset,
        kCountOffset);
    if (result != 0 && result != -1) std::abort();
    if ((result == 0) != (loader.GifLastError() == 0)) std::abort();
    if (!(mm.Vector(pc::kVectorCriticalError) == before)) std::abort();
  });
  return 0;
}
