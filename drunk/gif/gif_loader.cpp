#include "drunk/gif/gif_loader.h"

#include <algorithm>
#include <utility>

#include "drunk/gif/decoder.h"
#include "drunk/gif/errors.h"
#include "drunk/gif/file_layer.h"
#include "drunk/gif/screen.h"
#include "drunk/gif/work_area.h"

namespace gif {

using namespace field;

namespace {

constexpr uint16_t kDosOpenReadOnly = 0x3D00;  // access byte 0: read only, compatibility sharing
constexpr uint16_t kDosRead = 0x3F00;
constexpr uint16_t kDosClose = 0x3E00;
constexpr uint16_t kDosExtendedError = 0x5900;
// What the critical-error handler answers: fail the call, no prompt.
constexpr uint8_t kFailTheCall = 3;

}  // namespace

struct GifLoader::Arguments {
  uint16_t fileNameSegment, fileNameOffset;
  uint16_t drawMode, pageOffset, bytesPerRow, maxX, maxY;
  uint16_t winX1, winY1, winX2, winY2, offsetX, offsetY;
  uint16_t paletteKind, noPalette, paletteSegment, paletteOffset, colourCountAddress;
};

// File reads through DOS into the work area's file buffer.
class GifLoader::DosFile : public FileSource {
 public:
  DosFile(GifLoader& loader, WorkArea& w, uint16_t handle)
      : loader_(loader), w_(w), handle_(handle) {}

  bool Read(uint16_t offset, uint16_t count, uint16_t& got) override {
    pc::Regs r;
    r.ax = kDosRead;
    r.bx = handle_;
    r.cx = count;
    r.ds = w_.segment();
    r.dx = offset;
    loader_.m_.Int(pc::kVectorDos, r);
    if (!loader_.DosCallSucceeded(r)) return false;
    got = std::min(r.ax, count);
    w_.Pull(offset, got);
    return true;
  }

 private:
  GifLoader& loader_;
  WorkArea& w_;
  uint16_t handle_;
};

GifLoader::GifLoader(pc::Machine& m, uint16_t stackSegment) : m_(m), stackSegment_(stackSegment) {
  // DOS hands the error code in DI's low byte. Failing the call brings the
  // error back to the loader as a failed file call, and no prompt appears.
  criticalErrorHandler_ = m.RegisterRoutine([this](pc::Machine&, pc::Regs& r) {
    criticalErrorRecord_ = uint16_t(r.di & 0xFF);
    r.SetAl(kFailTheCall);
  });
}

uint16_t GifLoader::GifWorkSize() const { return kWorkParagraphs; }

int16_t GifLoader::GifLoad(uint16_t workSegment, uint16_t fileNameSegment, uint16_t fileNameOffset,
                           uint16_t drawMode, uint16_t pageOffset, uint16_t bytesPerRow,
                           uint16_t maxX, uint16_t maxY, uint16_t winX1, uint16_t winY1,
                           uint16_t winX2, uint16_t winY2, uint16_t offsetX, uint16_t offsetY,
                           uint16_t paletteKind, uint16_t noPalette, uint16_t paletteSegment,
                           uint16_t paletteOffset, uint16_t colourCountAddress) {
  savedCriticalErrorVector_ = m_.Vector(pc::kVectorCriticalError);
  m_.SetVector(pc::kVectorCriticalError, criticalErrorHandler_);
  criticalErrorRecord_ = 0;
  lastError_ = err::kNone;

  // Step 2 of every load, before any argument is looked at.
  WorkArea w(m_.memory(), workSegment);
  w.Clear();
  int16_t result = Load(w, {fileNameSegment, fileNameOffset, drawMode, pageOffset, bytesPerRow,
                            maxX, maxY, winX1, winY1, winX2, winY2, offsetX, offsetY, paletteKind,
                            noPalette, paletteSegment, paletteOffset, colourCountAddress});
  w.Flush();

  m_.SetVector(pc::kVectorCriticalError, savedCriticalErrorVector_);
  return result;
}

int16_t GifLoader::Load(WorkArea& w, const Arguments& a) {
  auto fail = [&](int16_t code) -> int16_t {
    lastError_ = code;
    return -1;
  };

  if (a.drawMode > kDrawFourPlane256) return fail(err::kBadDrawMode);
  // The 16-colour writer stages a row as whole bytes per plane, 80 of them;
  // a wider screen would run it past the staging rows.
  if (a.drawMode == kDrawPlanar16 && a.maxX > kPlanar16MaxX) return fail(err::kBadDrawMode);
  uint16_t maxColours = a.drawMode == kDrawPlanar16 ? 16 : 256;
  w.Set16(kMaxColours, maxColours);
  w.Set16(kLineWriter, a.drawMode);
  w.Set16(kPageOffset, a.pageOffset);
  w.Set16(kBytesPerRow, a.bytesPerRow);
  w.Set16(kMaxX, a.maxX);
  w.Set16(kMaxY, a.maxY);

  if (a.paletteKind > kPaletteDac || (a.paletteKind == kPaletteEga && maxColours > 16)) {
    return fail(err::kBadPaletteKind);
  }
  w.Set8(kPaletteKind, uint8_t(a.paletteKind));
  w.Set8(kNoPalette, uint8_t(a.noPalette));

  w.Set16(kOffsetX, a.offsetX);
  w.Set16(kOffsetY, a.offsetY);
  int16_t x1 = int16_t(a.winX1), y1 = int16_t(a.winY1);
  int16_t x2 = int16_t(a.winX2), y2 = int16_t(a.winY2);
  int16_t maxX = int16_t(a.maxX), maxY = int16_t(a.maxY);
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x2 < 0 || x1 > maxX || y2 < 0 || y1 > maxY) {
    return 0;  // nothing of the window is on the screen: nothing to do
  }
  w.Set16(kClipX1, uint16_t(std::max<int16_t>(x1, 0)));
  w.Set16(kClipY1, uint16_t(std::max<int16_t>(y1, 0)));
  w.Set16(kClipX2, uint16_t(std::min(x2, maxX)));
  w.Set16(kClipY2, uint16_t(std::min(y2, maxY)));

  pc::Regs r;
  r.ax = kDosOpenReadOnly;
  r.ds = a.fileNameSegment;
  r.dx = a.fileNameOffset;
  m_.Int(pc::kVectorDos, r);
  if (!DosCallSucceeded(r)) return -1;
  uint16_t handle = r.ax;
  w.Set16(kFileHandle, handle);

  DosFile source(*this, w, handle);
  FileLayer file(w, source, lastError_);
  CallerBuffers caller{m_.memory(), a.paletteSegment, a.paletteOffset, stackSegment_,
                       a.colourCountAddress};
  Screen screen(m_, w);
  bool ok = file.Fill() && ParseHeader(w, file, caller, lastError_);
  if (ok) {
    screen.ProgramPalette();
    ok = DecodeImage(w, file, screen, lastError_);
  }
  Close(handle);
  return ok ? 0 : -1;
}

bool GifLoader::DosCallSucceeded(const pc::Regs& r) {
  if (criticalErrorRecord_ != 0) {
    lastError_ = int16_t(criticalErrorRecord_);
    criticalErrorRecord_ = 0;
    return false;
  }
  if (r.carry) {
    pc::Regs e;
    e.ax = kDosExtendedError;
    e.bx = 0;
    m_.Int(pc::kVectorDos, e);
    lastError_ = int16_t(err::kDosErrorBase + e.ax);
    return false;
  }
  return true;
}

void GifLoader::Close(uint16_t handle) {
  pc::Regs r;
  r.ax = kDosClose;
  r.bx = handle;
  m_.Int(pc::kVectorDos, r);
  DosCallSucceeded(r);  // a failing close leaves only its code behind
}

}  // namespace gif
