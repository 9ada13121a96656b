// What the loader's tests share: a GIF byte writer, an LZW encoder of our
// own (giflib's clears before its table is full, so a stream that runs on
// with a full table has to be made here), a file source over host bytes,
// and a machine that runs one load the way drunk does.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "drunk/gif/file_layer.h"
#include "pc/host/virtual_host.h"
#include "pc/machine.h"

namespace gif::testing {

using Bytes = std::vector<uint8_t>;

// Names a parameterised case after its `name` field.
struct CaseName {
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P>& p) const {
    return p.param.name;
  }
};

// Packs codes least significant bit first, as GIF does.
class CodePacker {
 public:
  void Put(uint32_t code, int bits);
  Bytes Finish();

 private:
  Bytes out_;
  uint32_t acc_ = 0;
  int count_ = 0;
};

struct LzwOptions {
  bool leadingClear = true;
  // What to do once the table holds code 4095: clear at once, or go on
  // with the full table (a deferred clear) until clearEvery says so.
  bool clearWhenFull = true;
  // A clear code after every this many codes (0: never).
  int clearEvery = 0;
  // Every clear written this many times in a row.
  int clearRepeat = 1;
  // false: the data ends after the last pixel's code, without an end code.
  bool endCode = true;
};

// The LZW data of `pixels`, unframed.
Bytes LzwEncode(const Bytes& pixels, int minCodeSize, const LzwOptions& options = {});

// Builds a GIF file piece by piece.
class GifWriter {
 public:
  GifWriter& Raw(std::initializer_list<uint8_t> bytes);
  GifWriter& Raw(const Bytes& bytes);
  GifWriter& Word(uint16_t v);
  GifWriter& Header(const std::string& version = "89a");
  // `tableBits` n gives a table of 2^(n+1) entries when `globalTable` is set.
  GifWriter& Screen(uint16_t width, uint16_t height, bool globalTable, int tableBits,
                    uint8_t background = 0);
  GifWriter& Table(const Bytes& rgb);
  // A table of `entries` colours, entry k = (k, 255 - k, k * 7).
  GifWriter& RampTable(int entries);
  GifWriter& Extension(uint8_t label, const std::vector<Bytes>& blocks);
  GifWriter& Image(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                   uint8_t packed = 0);
  // The minimum code size, `lzw` cut into sub-blocks of `blockSize`, and
  // the zero-length block that ends the data.
  GifWriter& Data(int minCodeSize, const Bytes& lzw, int blockSize = 255);
  GifWriter& Trailer();
  const Bytes& bytes() const { return out_; }

 private:
  Bytes out_;
};

// A whole one-image file: global table of 2^(tableBits+1) ramp entries,
// the image at (left, top) with its LZW from LzwEncode.
struct SimpleGif {
  uint16_t screenWidth = 0, screenHeight = 0;
  uint16_t left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  int tableBits = 7;
  int minCodeSize = 8;
  Bytes pixels;  // row-major in file order (already interlaced when it is)
  LzwOptions lzw;
};
Bytes MakeGif(const SimpleGif& g);

// Rows of an interlaced image in the order the file holds them.
std::vector<int> InterlacedRowOrder(int height);
// Reorders a row-major picture into file order for an interlaced image.
Bytes Interlace(const Bytes& picture, int width, int height);

// Random pixels below `colours`.
Bytes RandomPixels(size_t n, int colours, uint32_t seed);

// A file source over host bytes that records every read and can fail one.
class MemoryFile : public FileSource {
 public:
  MemoryFile(WorkArea& w, Bytes data, int16_t& lastError)
      : w_(w), data_(std::move(data)), lastError_(lastError) {}
  bool Read(uint16_t offset, uint16_t count, uint16_t& got) override;

  struct Call {
    uint16_t offset;
    uint16_t count;
    uint16_t got;
  };
  std::vector<Call> calls;
  // The read with this index (0 = the first) fails with `failCode`.
  int failAt = -1;
  int16_t failCode = 0;
  size_t position() const { return pos_; }

 private:
  WorkArea& w_;
  Bytes data_;
  int16_t& lastError_;
  size_t pos_ = 0;
};

// A scratch folder that is removed again.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void Write(const std::string& name, const Bytes& bytes) const;

 private:
  std::filesystem::path path_;
};

// The nineteen arguments as drunk passes them, for a 320x200 screen.
struct LoadArgs {
  uint16_t drawMode = 1;
  uint16_t pageOffset = 0;
  uint16_t bytesPerRow = 320;
  uint16_t maxX = 319, maxY = 199;
  int16_t winX1 = 0, winY1 = 0, winX2 = 319, winY2 = 199;
  int16_t offsetX = 0, offsetY = 0;
  uint16_t paletteKind = 1;
  uint16_t noPalette = 0;
  bool paletteBuffer = true;            // false: paletteSegment 0
  std::optional<uint16_t> workSegment;  // default: kWorkParagraphOffset above the data segment
};

// One screen set up for the drawing mode, with a byte pattern in video
// memory so that untouched pixels show.
constexpr uint8_t kUntouched = 0xEE;

struct LoadOutcome {
  int16_t result = 0;
  int16_t lastError = 0;
  int16_t colourCount = 0;  // the caller's integer, kCountUnwritten if never written
  Bytes palette;            // the caller's 768-byte buffer
  std::array<Bytes, 4> planes;
  Bytes cpuView;  // A000:0000..FFFF as the CPU sees it
  std::array<uint8_t, 768> dac{};
  std::array<uint8_t, 16> attributes{};  // the attribute controller's palette registers
  uint16_t workSize = 0;
  pc::FarPtr criticalVectorAfter{};
  pc::FarPtr criticalVectorBefore{};
  std::vector<uint8_t> dosCalls;  // AH of every int 21h call the load made
};
constexpr int16_t kCountUnwritten = 0x7777;

// Runs one GifLoad on a fresh machine whose current directory holds
// `file` as "PIC.GIF" (no file when it is empty and `withFile` is false).
class LoadRun {
 public:
  LoadRun();
  // Called inside the program right before and right after GifLoad.
  std::function<void(pc::Machine&, uint16_t dataSegment)> beforeLoad;
  std::function<void(pc::Machine&, uint16_t dataSegment)> afterLoad;
  // Wraps int 21h for the load: called before DOS with the registers; may
  // answer the call itself by returning true.
  std::function<bool(pc::Machine&, pc::Regs&, int callIndex)> dosHook;

  LoadOutcome Load(const Bytes& file, const LoadArgs& args = {}, bool withFile = true);

  static constexpr uint16_t kFileNameOffset = 0x0100;
  static constexpr uint16_t kPaletteOffset = 0x0200;
  static constexpr uint16_t kCountOffset = 0x0600;
  static constexpr uint16_t kWorkParagraphOffset = 0x1000;  // from the data segment
  // Room behind the work area that still belongs to the program.
  static constexpr uint16_t kSlackBytes = 0x100;

 private:
  TempDir dir_;
};

// Sets the screen for a drawing mode: 12h for 16 colours, 13h for the
// linear one, 13h with chain-4 turned off for the four-plane one.
void SetScreenFor(pc::Machine& m, uint16_t drawMode);

// The corpus folder, or nullopt when it is not there.
std::optional<std::filesystem::path> CorpusDir();
Bytes ReadFile(const std::filesystem::path& p);

}  // namespace gif::testing
