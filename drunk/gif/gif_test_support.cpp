#include "drunk/gif/gif_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <unordered_map>

#include "drunk/gif/gif_loader.h"
#include "drunk/gif/work_area.h"
#include "pc/ports.h"

namespace gif::testing {

void CodePacker::Put(uint32_t code, int bits) {
  acc_ |= code << count_;
  count_ += bits;
  while (count_ >= 8) {
    out_.push_back(uint8_t(acc_));
    acc_ >>= 8;
    count_ -= 8;
  }
}

Bytes CodePacker::Finish() {
  if (count_ > 0) out_.push_back(uint8_t(acc_));
  acc_ = 0;
  count_ = 0;
  return std::move(out_);
}

Bytes LzwEncode(const Bytes& pixels, int minCodeSize, const LzwOptions& o) {
  CodePacker out;
  const uint32_t clear = 1u << minCodeSize;
  const uint32_t end = clear + 1;
  const uint32_t firstFree = clear + 2;
  int size = minCodeSize + 1;
  uint32_t next = firstFree;
  std::unordered_map<uint32_t, uint32_t> dict;
  // A code is written at the current width; the width grows once the
  // decoder, one entry behind, will have filled it.
  auto put = [&](uint32_t code) {
    out.Put(code, size);
    if (code != clear && next >= (1u << size) && size < 12) ++size;
  };
  auto clearTable = [&] {
    for (int k = 0; k < o.clearRepeat; ++k) {
      put(clear);
      dict.clear();
      size = minCodeSize + 1;
      next = firstFree;
    }
  };
  auto finish = [&] {
    if (o.endCode) put(end);
    return out.Finish();
  };
  if (o.leadingClear) clearTable();
  if (pixels.empty()) return finish();
  uint32_t prefix = pixels[0];
  int sinceClear = 0;
  for (size_t i = 1; i < pixels.size(); ++i) {
    uint32_t key = (prefix << 8) | pixels[i];
    auto it = dict.find(key);
    if (it != dict.end()) {
      prefix = it->second;
      continue;
    }
    put(prefix);
    ++sinceClear;
    if (next < 4096) {
      dict[key] = next++;
    } else if (o.clearWhenFull) {
      clearTable();
      sinceClear = 0;
    }
    prefix = pixels[i];
    if (o.clearEvery > 0 && sinceClear >= o.clearEvery) {
      clearTable();
      sinceClear = 0;
    }
  }
  put(prefix);
  return finish();
}

GifWriter& GifWriter::Raw(std::initializer_list<uint8_t> bytes) {
  out_.insert(out_.end(), bytes);
  return *this;
}

GifWriter& GifWriter::Raw(const Bytes& bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return *this;
}

GifWriter& GifWriter::Word(uint16_t v) { return Raw({uint8_t(v), uint8_t(v >> 8)}); }

GifWriter& GifWriter::Header(const std::string& version) {
  Raw({'G', 'I', 'F'});
  for (char c : version) out_.push_back(uint8_t(c));
  return *this;
}

GifWriter& GifWriter::Screen(uint16_t width, uint16_t height, bool globalTable, int tableBits,
                             uint8_t background) {
  Word(width).Word(height);
  return Raw({uint8_t((globalTable ? 0x80 : 0) | 0x70 | (tableBits & 7)), background, 0});
}

GifWriter& GifWriter::Table(const Bytes& rgb) { return Raw(rgb); }

GifWriter& GifWriter::RampTable(int entries) {
  for (int k = 0; k < entries; ++k) Raw({uint8_t(k), uint8_t(255 - k), uint8_t(k * 7)});
  return *this;
}

GifWriter& GifWriter::Extension(uint8_t label, const std::vector<Bytes>& blocks) {
  Raw({0x21, label});
  for (const Bytes& b : blocks) {
    out_.push_back(uint8_t(b.size()));
    Raw(b);
  }
  return Raw({0});
}

GifWriter& GifWriter::Image(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                            uint8_t packed) {
  Raw({0x2C});
  Word(left).Word(top).Word(width).Word(height);
  return Raw({packed});
}

GifWriter& GifWriter::Data(int minCodeSize, const Bytes& lzw, int blockSize) {
  out_.push_back(uint8_t(minCodeSize));
  for (size_t at = 0; at < lzw.size(); at += size_t(blockSize)) {
    size_t n = std::min(lzw.size() - at, size_t(blockSize));
    out_.push_back(uint8_t(n));
    out_.insert(out_.end(), lzw.begin() + long(at), lzw.begin() + long(at + n));
  }
  return Raw({0});
}

GifWriter& GifWriter::Trailer() { return Raw({0x3B}); }

Bytes MakeGif(const SimpleGif& g) {
  GifWriter w;
  w.Header()
      .Screen(g.screenWidth, g.screenHeight, true, g.tableBits)
      .RampTable(2 << g.tableBits)
      .Image(g.left, g.top, g.width, g.height, g.interlaced ? 0x40 : 0)
      .Data(g.minCodeSize, LzwEncode(g.pixels, g.minCodeSize, g.lzw))
      .Trailer();
  return w.bytes();
}

std::vector<int> InterlacedRowOrder(int height) {
  std::vector<int> order;
  const int starts[4] = {0, 4, 2, 1};
  const int steps[4] = {8, 8, 4, 2};
  for (int p = 0; p < 4; ++p) {
    for (int y = starts[p]; y < height; y += steps[p]) order.push_back(y);
  }
  return order;
}

Bytes Interlace(const Bytes& picture, int width, int height) {
  Bytes out;
  for (int y : InterlacedRowOrder(height)) {
    out.insert(out.end(), picture.begin() + long(y) * width, picture.begin() + long(y + 1) * width);
  }
  return out;
}

Bytes RandomPixels(size_t n, int colours, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& p : out) p = uint8_t(rng() % uint32_t(colours));
  return out;
}

bool MemoryFile::Read(uint16_t offset, uint16_t count, uint16_t& got) {
  if (offset < region::kFileBuffer || offset + count > region::kFileBufferEnd) {
    ADD_FAILURE() << "read of " << count << " bytes at " << offset << " leaves the file buffer";
    return false;
  }
  if (int(calls.size()) == failAt) {
    calls.push_back({offset, count, 0});
    lastError_ = failCode;
    return false;
  }
  size_t n = std::min<size_t>(count, data_.size() - pos_);
  if (n > 0) std::memcpy(w_.at(offset), data_.data() + pos_, n);
  pos_ += n;
  got = uint16_t(n);
  calls.push_back({offset, count, got});
  return true;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "gif-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const Bytes& bytes) const {
  std::ofstream f(path_ / name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void SetScreenFor(pc::Machine& m, uint16_t drawMode) {
  pc::Regs r;
  r.ax = drawMode == 0 ? 0x0012 : 0x0013;
  m.Int(pc::kVectorVideo, r);
  if (drawMode == 2) {
    // Chain-4 off, sequential addressing: each plane holds every fourth pixel.
    m.Out8(pc::ports::kSequencerIndex, 4);
    m.Out8(pc::ports::kSequencerData, 0x06);
  }
  m.Out8(pc::ports::kSequencerIndex, 2);
  m.Out8(pc::ports::kSequencerData, 0x0F);
  m.memory().Fill({pc::kGraphicsSegment, 0}, kUntouched, 0x10000);
}

LoadRun::LoadRun() = default;

LoadOutcome LoadRun::Load(const Bytes& file, const LoadArgs& a, bool withFile) {
  std::error_code ec;
  std::filesystem::remove(dir_.path() / "pic.gif", ec);
  if (withFile) dir_.Write("pic.gif", file);

  pc::VirtualHost host;
  pc::MachineOptions options;
  options.currentDirectory = dir_.path().string();
  pc::Machine m(host, options);
  LoadOutcome out;
  m.Run(0x10000 + uint32_t(kWorkParagraphs) * 16 + kSlackBytes, [&](pc::Machine& mm, uint16_t seg) {
    SetScreenFor(mm, a.drawMode);
    static const char kName[] = "pic.gif";
    mm.memory().Write({seg, kFileNameOffset}, kName, sizeof kName);
    mm.memory().Fill({seg, kPaletteOffset}, 0xFF, 768);
    mm.memory().Write16({seg, kCountOffset}, uint16_t(kCountUnwritten));
    if (beforeLoad) beforeLoad(mm, seg);

    pc::FarPtr dos = mm.Vector(pc::kVectorDos);
    int calls = 0;
    pc::FarPtr spy = mm.RegisterRoutine([&, dos](pc::Machine& k, pc::Regs& r) {
      out.dosCalls.push_back(r.Ah());
      if (dosHook && dosHook(k, r, calls++)) return;
      k.CallFar(dos, r);
    });
    mm.SetVector(pc::kVectorDos, spy);
    out.criticalVectorBefore = mm.Vector(pc::kVectorCriticalError);

    GifLoader loader(mm, seg);
    out.workSize = loader.GifWorkSize();
    out.result =
        loader.GifLoad(a.workSegment.value_or(uint16_t(seg + kWorkParagraphOffset)), seg,
                       kFileNameOffset, a.drawMode, a.pageOffset, a.bytesPerRow, a.maxX, a.maxY,
                       uint16_t(a.winX1), uint16_t(a.winY1), uint16_t(a.winX2), uint16_t(a.winY2),
                       uint16_t(a.offsetX), uint16_t(a.offsetY), a.paletteKind, a.noPalette,
                       a.paletteBuffer ? seg : 0, kPaletteOffset, kCountOffset);
    out.lastError = loader.GifLastError();
    if (afterLoad) afterLoad(mm, seg);

    mm.SetVector(pc::kVectorDos, dos);
    out.criticalVectorAfter = mm.Vector(pc::kVectorCriticalError);
    out.colourCount = int16_t(mm.memory().Read16({seg, kCountOffset}));
    out.palette.resize(768);
    mm.memory().Read({seg, kPaletteOffset}, out.palette.data(), 768);
    out.cpuView.resize(0x10000);
    mm.memory().Read({pc::kGraphicsSegment, 0}, out.cpuView.data(), 0x10000);
  });
  for (int p = 0; p < 4; ++p) {
    out.planes[p].resize(0x10000);
    for (size_t at = 0; at < 0x10000; ++at) out.planes[p][at] = m.vga().PlaneByte(p, uint16_t(at));
  }
  out.dac = m.vga().Dac();
  for (uint8_t i = 0; i < 16; ++i) out.attributes[i] = m.vga().AttributeRegister(i);
  return out;
}

std::optional<std::filesystem::path> CorpusDir() {
  const char* root = std::getenv("PROJECT_SOURCE_DIR");
#ifdef GIF_TEST_PROJECT_SOURCE_DIR
  if (root == nullptr) root = GIF_TEST_PROJECT_SOURCE_DIR;
#endif
  if (root == nullptr) return std::nullopt;
  std::filesystem::path dir = std::filesystem::path(root) / ".." / "shared" / "corpus" / "gif";
  if (!std::filesystem::is_directory(dir)) return std::nullopt;
  return dir;
}

Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace gif::testing
