// drunk's GIF loader against giflib on the same pictures, in one process:
// the whole GifLoad through the virtual DOS and screen, the decode alone
// (file layer, header, LZW, rows into a host buffer), and giflib's
// DGifGetLine from memory. Prints million pixels a second and the ratio to
// giflib per picture after the runs, and the whole load against the
// fastest public decoder with its own read of the file (open, read,
// close) counted on its side.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "drunk/gif/decoder.h"
#include "drunk/gif/file_layer.h"
#include "drunk/gif/gif_loader.h"
#include "drunk/gif/work_area.h"
#include "pc/host/virtual_host.h"
#include "pc/machine.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Picture {
  std::string name;
  int width = 0, height = 0;
  bool interlaced = false;
  Bytes file;
};

// --- The pictures -----------------------------------------------------------

int WriteToMemory(GifFileType* f, const GifByteType* in, int n) {
  auto* out = static_cast<Bytes*>(f->UserData);
  out->insert(out->end(), in, in + n);
  return n;
}

// A one-image GIF89a of 256 colours from giflib's encoder.
Bytes Encode(const Bytes& pixels, int width, int height, bool interlaced) {
  Bytes out;
  int error = 0;
  GifFileType* g = EGifOpen(&out, WriteToMemory, &error);
  if (g == nullptr) throw std::runtime_error("giflib cannot open an encoder");
  std::vector<GifColorType> colours(256);
  for (int k = 0; k < 256; ++k) colours[size_t(k)] = {GifByteType(k), GifByteType(k), GifByteType(k)};
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  bool ok = EGifPutScreenDesc(g, width, height, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(g, 0, 0, width, height, interlaced, nullptr) == GIF_OK;
  const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
  for (int pass = 0; ok && pass < (interlaced ? 4 : 1); ++pass) {
    for (int y = interlaced ? starts[pass] : 0; ok && y < height; y += interlaced ? steps[pass] : 1) {
      ok = EGifPutLine(g, const_cast<uint8_t*>(pixels.data()) + size_t(y) * size_t(width), width) ==
           GIF_OK;
    }
  }
  EGifCloseFile(g, &error);
  GifFreeMapObject(map);
  if (!ok) throw std::runtime_error("giflib failed to encode");
  return out;
}

// What a photograph becomes after quantising to 256 colours with error
// diffusion: smooth shapes under fine grain, so strings stay short.
Bytes PhotoLike(int width, int height, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> grain(0.0, 3.0);
  Bytes out(size_t(width) * size_t(height));
  double sx = 320.0 / width, sy = 200.0 / height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double u = x * sx, v = y * sy;
      double shade = 128 + 50 * std::sin(u / 29.0 + 2 * std::sin(v / 41.0)) +
                     35 * std::cos(v / 17.0 - u / 57.0) + 20 * std::sin((u + v) / 9.0);
      int value = int(std::lround(shade + grain(rng)));
      out[size_t(y) * size_t(width) + size_t(x)] = uint8_t(std::clamp(value, 0, 255));
    }
  }
  return out;
}

// A drawing: a few flat areas of one colour each, long runs, long strings.
Bytes Flat(int width, int height) {
  Bytes out(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int dx = x - width / 2, dy = y - height / 2;
      int ring = int(std::sqrt(double(dx * dx + dy * dy))) / 24;
      int band = y / 50;
      out[size_t(y) * size_t(width) + size_t(x)] = uint8_t(ring < 3 ? 200 + ring : 16 * band + 3);
    }
  }
  return out;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<Picture> MakePictures() {
  std::vector<Picture> all;
#ifdef GIF_BENCH_GAUGE
  Bytes gauge = ReadFile(GIF_BENCH_GAUGE);
  if (!gauge.empty()) all.push_back({"gauge", 320, 200, false, gauge});
#endif
  all.push_back({"photo", 320, 200, false, Encode(PhotoLike(320, 200, 1), 320, 200, false)});
  all.push_back({"flat", 320, 200, false, Encode(Flat(320, 200), 320, 200, false)});
  all.push_back(
      {"photo_interlaced", 320, 200, true, Encode(PhotoLike(320, 200, 2), 320, 200, true)});
  // Wider than the screen and short: every row is decoded whole and
  // clipped to the screen's 320 columns.
  all.push_back({"wide", 1024, 64, false, Encode(PhotoLike(1024, 64, 4), 1024, 64, false)});
  all.push_back({"large_interlaced", 1536, 1024, true,
                 Encode(PhotoLike(1536, 1024, 3), 1536, 1024, true)});
  return all;
}

// --- giflib -------------------------------------------------------------------

struct Reader {
  const Bytes* data;
  size_t pos = 0;
};

int ReadFromMemory(GifFileType* f, GifByteType* out, int n) {
  auto* r = static_cast<Reader*>(f->UserData);
  size_t k = std::min(size_t(n), r->data->size() - r->pos);
  std::memcpy(out, r->data->data() + r->pos, k);
  r->pos += k;
  return int(k);
}

bool GiflibDecode(const Bytes& file, Bytes& rows) {
  Reader reader{&file};
  int error = 0;
  GifFileType* g = DGifOpen(&reader, ReadFromMemory, &error);
  if (g == nullptr) return false;
  GifRecordType type;
  bool ok = DGifGetRecordType(g, &type) == GIF_OK && type == IMAGE_DESC_RECORD_TYPE &&
            DGifGetImageDesc(g) == GIF_OK;
  const int width = ok ? g->Image.Width : 0, height = ok ? g->Image.Height : 0;
  rows.resize(size_t(width) * size_t(height));
  for (int y = 0; ok && y < height; ++y) {
    ok = DGifGetLine(g, rows.data() + size_t(y) * size_t(width), width) == GIF_OK;
  }
  DGifCloseFile(g, &error);
  return ok;
}

// --- ours ---------------------------------------------------------------------

// The file as DOS would deliver it, from host memory.
class MemorySource : public gif::FileSource {
 public:
  MemorySource(gif::WorkArea& w, const Bytes& data) : w_(w), data_(data) {}
  bool Read(uint16_t offset, uint16_t count, uint16_t& got) override {
    size_t n = std::min<size_t>(count, data_.size() - pos_);
    std::memcpy(w_.at(offset), data_.data() + pos_, n);
    pos_ += n;
    got = uint16_t(n);
    return true;
  }

 private:
  gif::WorkArea& w_;
  const Bytes& data_;
  size_t pos_ = 0;
};

// Rows into a host picture, in file order: what DGifGetLine hands back.
class RowCopy : public gif::LineSink {
 public:
  explicit RowCopy(Bytes& out) : out_(out) {}
  void Rows(const uint8_t* pixels, uint32_t width, const uint16_t*, uint32_t count) override {
    size_t n = size_t(width) * count;
    if (at_ + n > out_.size()) return;
    std::memcpy(out_.data() + at_, pixels, n);
    at_ += n;
  }

 private:
  Bytes& out_;
  size_t at_ = 0;
};

bool OurDecode(pc::Machine& m, const Bytes& file, Bytes& rows, size_t pixels) {
  gif::WorkArea w(m.memory(), 0x2000);
  w.Clear();
  w.Set16(gif::field::kMaxColours, 256);
  w.Set16(gif::field::kClipY2, 0x7FFF);
  int16_t lastError = 0;
  MemorySource source(w, file);
  gif::FileLayer layer(w, source, lastError);
  gif::CallerBuffers caller{m.memory(), 0, 0, 0x1000, 0x0600};
  rows.resize(pixels);
  RowCopy sink(rows);
  return layer.Fill() && gif::ParseHeader(w, layer, caller, lastError) &&
         gif::DecodeImage(w, layer, sink, lastError);
}

// --- the runs -------------------------------------------------------------------

// The fastest public decoder on this machine kind, decoding each picture
// from memory, as a multiple of giflib's rate in the same run (measured
// apart; see bench/README.md). It is not built here.
const std::map<std::string, double> kFastest = {
    {"gauge", 7.8}, {"photo", 3.9},           {"flat", 26.0},
    {"photo_interlaced", 2.8}, {"wide", 2.8}, {"large_interlaced", 2.6}};

// A scratch folder holding the picture as pic.gif; removed with it.
struct PictureFolder {
  std::string dir = (std::filesystem::temp_directory_path() / "gif-bench-XXXXXX").string();
  bool ok = false;
  explicit PictureFolder(const Picture& p) {
    if (mkdtemp(dir.data()) == nullptr) return;
    std::ofstream f(std::filesystem::path(dir) / "pic.gif", std::ios::binary);
    f.write(reinterpret_cast<const char*>(p.file.data()), std::streamsize(p.file.size()));
    ok = bool(f);
  }
  ~PictureFolder() {
    if (ok) std::filesystem::remove_all(dir);
  }
};

void Count(benchmark::State& state, const Picture& p) {
  state.counters["Mpix/s"] = benchmark::Counter(double(p.width) * p.height * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// What a decoder that reads its file itself adds to a decode from memory:
// open, one read of the whole file, close.
void BM_FileRead(benchmark::State& state, const Picture& p) {
  PictureFolder folder(p);
  if (!folder.ok) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string path = folder.dir + "/pic.gif";
  Bytes buffer(p.file.size() + 1);
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t n = fd < 0 ? -1 : ::read(fd, buffer.data(), buffer.size());
    if (fd >= 0) ::close(fd);
    if (n != ssize_t(p.file.size())) state.SkipWithError("the file reads short");
    benchmark::DoNotOptimize(buffer.data());
  }
  Count(state, p);
}

void BM_Giflib(benchmark::State& state, const Picture& p) {
  Bytes rows;
  for (auto _ : state) {
    if (!GiflibDecode(p.file, rows)) state.SkipWithError("giflib cannot decode");
    benchmark::DoNotOptimize(rows.data());
  }
  Count(state, p);
}

void BM_Decode(benchmark::State& state, const Picture& p) {
  pc::VirtualHost host;
  pc::Machine m{host};
  Bytes rows, reference;
  GiflibDecode(p.file, reference);
  if (!OurDecode(m, p.file, rows, reference.size()) || rows != reference) {
    state.SkipWithError("the decoder disagrees with giflib");
  }
  for (auto _ : state) {
    OurDecode(m, p.file, rows, reference.size());
    benchmark::DoNotOptimize(rows.data());
  }
  Count(state, p);
}

// Runs `body` as a program on a machine whose current folder holds the
// picture as pic.gif, that name written at seg:0100, then counts the
// picture's pixels; a folder that cannot be made skips the run.
template <typename Body>
void InPictureFolder(benchmark::State& state, const Picture& p, Body body) {
  PictureFolder folder(p);
  if (!folder.ok) {
    state.SkipWithError("no scratch folder");
    return;
  }
  pc::VirtualHost host;
  pc::MachineOptions options;
  options.currentDirectory = folder.dir;
  pc::Machine m(host, options);
  m.Run(0x10000 + uint32_t(gif::kWorkParagraphs) * 16, [&](pc::Machine& mm, uint16_t seg) {
    static const char kName[] = "pic.gif";
    mm.memory().Write({seg, 0x0100}, kName, sizeof kName);
    body(mm, seg);
  });
  Count(state, p);
}

// The part of giflib's picture that falls on the 320x200 screen, against
// the screen. giflib hands an interlaced picture's rows over in the order
// the file holds them.
bool ScreenShowsGiflibsPicture(pc::Machine& m, const Picture& p) {
  Bytes stored;
  if (!GiflibDecode(p.file, stored)) return false;
  std::vector<int> rowOf;  // display row of each stored row
  if (p.interlaced) {
    for (auto [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
      for (int y = first; y < p.height; y += step) rowOf.push_back(y);
  } else {
    for (int y = 0; y < p.height; ++y) rowOf.push_back(y);
  }
  for (int i = 0; i < p.height; ++i) {
    const int y = rowOf[size_t(i)];
    if (y >= 200) continue;
    for (int x = 0; x < std::min(p.width, 320); ++x) {
      uint8_t shown = m.memory().Read8({0xA000, uint16_t(y * 320 + x)});
      if (shown != stored[size_t(i) * size_t(p.width) + size_t(x)]) return false;
    }
  }
  return true;
}

// The whole load as drunk makes it: open and read through DOS, palette to
// the DAC, rows to the 320x200 screen.
void BM_GifLoad(benchmark::State& state, const Picture& p) {
  InPictureFolder(state, p, [&](pc::Machine& mm, uint16_t seg) {
    pc::Regs r;
    r.ax = 0x0013;
    mm.Int(pc::kVectorVideo, r);
    gif::GifLoader loader(mm, seg);
    auto load = [&] {
      return loader.GifLoad(uint16_t(seg + 0x1000), seg, 0x0100, 1, 0, 320, 319, 199, 0, 0, 319,
                            199, 0, 0, 1, 0, seg, 0x0200, 0x0600);
    };
    if (load() != 0) {
      state.SkipWithError("GifLoad fails");
      return;
    }
    // A load that draws the wrong pixels fast is no result.
    if (!ScreenShowsGiflibsPicture(mm, p)) {
      state.SkipWithError("GifLoad's screen disagrees with giflib");
      return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(load());
  });
}

// The same read through the virtual DOS, as GifLoad makes it: open, reads
// of the file buffer's size until the file ends, close.
void BM_DosRead(benchmark::State& state, const Picture& p) {
  InPictureFolder(state, p, [&](pc::Machine& mm, uint16_t seg) {
    auto read = [&] {
      pc::Regs r;
      r.ax = 0x3D00;
      r.ds = seg;
      r.dx = 0x0100;
      mm.Int(pc::kVectorDos, r);
      if (r.carry) return false;
      const uint16_t handle = r.ax;
      size_t total = 0;
      for (;;) {
        pc::Regs rd;
        rd.ax = 0x3F00;
        rd.bx = handle;
        rd.cx = gif::region::kFileBufferBytes;
        rd.ds = uint16_t(seg + 0x1000);
        rd.dx = gif::region::kFileBuffer;
        mm.Int(pc::kVectorDos, rd);
        if (rd.carry || rd.ax == 0) break;
        total += rd.ax;
      }
      pc::Regs rc;
      rc.ax = 0x3E00;
      rc.bx = handle;
      mm.Int(pc::kVectorDos, rc);
      return total == p.file.size();
    };
    if (!read()) state.SkipWithError("the DOS read fails");
    for (auto _ : state) benchmark::DoNotOptimize(read());
  });
}

// Keeps each run's rate for the table at the end.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rate;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("Mpix/s");
      if (run.error_occurred || it == run.counters.end()) continue;
      // With repetitions, the median stands for the case.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      rate[run.run_name.function_name] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<Picture> pictures = MakePictures();
  for (const Picture& p : pictures) {
    benchmark::RegisterBenchmark(("BM_Giflib/" + p.name).c_str(), BM_Giflib, p);
    benchmark::RegisterBenchmark(("BM_Decode/" + p.name).c_str(), BM_Decode, p);
    benchmark::RegisterBenchmark(("BM_GifLoad/" + p.name).c_str(), BM_GifLoad, p);
    benchmark::RegisterBenchmark(("BM_FileRead/" + p.name).c_str(), BM_FileRead, p);
    benchmark::RegisterBenchmark(("BM_DosRead/" + p.name).c_str(), BM_DosRead, p);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  std::printf("\n%-18s %10s %9s | %9s %7s | %9s %7s | %8s %9s %7s\n", "picture", "file bytes",
              "giflib", "decode", "ratio", "GifLoad", "ratio", "read us", "/fastest", "DOS us");
  for (const Picture& p : pictures) {
    auto get = [&](const char* what) {
      auto it = collector.rate.find(std::string(what) + "/" + p.name);
      return it == collector.rate.end() ? 0.0 : it->second;
    };
    double lib = get("BM_Giflib"), dec = get("BM_Decode"), load = get("BM_GifLoad"),
           read = get("BM_FileRead"), dos = get("BM_DosRead");
    if (lib == 0) continue;  // filtered out
    std::printf("%-18s %10zu %9.1f", p.name.c_str(), p.file.size(), lib);
    for (double ours : {dec, load}) {
      if (ours == 0) {
        std::printf(" | %9s %7s", "-", "-");
      } else {
        std::printf(" | %9.1f %7.2f", ours, ours / lib);
      }
    }
    // Times in microseconds a picture: the fastest decoder's from memory
    // plus its read of the file, against the whole load.
    const double pixels = double(p.width) * p.height;
    auto fastest = kFastest.find(p.name);
    if (read > 0 && load > 0 && fastest != kFastest.end()) {
      double readUs = pixels / read, fastUs = pixels / (lib * fastest->second) + readUs;
      std::printf(" | %8.2f %9.2f", readUs, fastUs / (pixels / load));
      if (dos > 0) std::printf(" %7.2f", pixels / dos);
    }
    std::printf("\n");
  }
  std::printf(
      "(million pixels a second; ratio: to giflib; read us: open, read and close of the file;\n"
      " /fastest: the fastest public decoder's time with that read, over GifLoad's: 1 is level;\n"
      " DOS us: the same file's open, reads and close through the virtual DOS)\n");
  return 0;
}
