#include "drunk/gif/decoder.h"

#include <algorithm>
#include <cstring>

#include "drunk/gif/errors.h"

namespace gif {

using namespace field;
using namespace region;

namespace {

constexpr uint16_t kSignatureGI = 0x4947;  // "GI", low byte first
constexpr uint8_t kSignatureF = 0x46;
constexpr uint8_t kImageIntroducer = 0x2C;
constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kGlobalTableFlag = 0x80;
constexpr uint8_t kLocalTableFlag = 0x80;
constexpr uint8_t kInterlaceFlag = 0x40;

constexpr uint32_t kMaxCodes = 4096;
constexpr int kMaxCodeBits = 12;
// A top-up comes when this little or less is left of the buffer, so one
// sub-block (at most 255 bytes and its length) always lies wholly inside.
constexpr uint16_t kTopUpMargin = 768;

// Where each interlace pass starts (relative to the image's top) and how
// far apart its rows lie.
constexpr uint16_t kPassStart[4] = {0, 4, 2, 1};
constexpr uint8_t kPassStep[4] = {8, 8, 4, 2};
constexpr uint16_t kPasses = 4;

}  // namespace

bool ParseHeader(WorkArea& w, FileLayer& file, const CallerBuffers& caller, int16_t& lastError) {
  auto fail = [&](int16_t code) {
    lastError = code;
    return false;
  };
  uint16_t word = 0;
  uint8_t b = 0;

  if (!file.ReadWord(word) || !file.ReadByte(b)) return false;
  if (word != kSignatureGI || b != kSignatureF) return fail(err::kNotGif);
  for (int i = 0; i < 3; ++i) {
    if (!file.ReadByte(b)) return false;  // the version: any is taken
  }

  if (!file.ReadWord(word)) return false;
  w.Set16(kLogicalWidth, word);
  if (!file.ReadWord(word)) return false;
  w.Set16(kLogicalHeight, word);
  uint8_t packed = 0;
  if (!file.ReadByte(packed)) return false;
  bool hasTable = (packed & kGlobalTableFlag) != 0;
  if (!hasTable) w.Set8(kNoGlobalTable, 0xFF);
  uint16_t colours = uint16_t(2u << (packed & 7));
  w.Set16(kTableColours, colours);
  // The size field counts even without a table: a screen of 16 colours
  // cannot show what the file was made for.
  if (colours > w.Get16(kMaxColours)) return fail(err::kTooManyColours);
  caller.memory.Write16({caller.stackSegment, caller.colourCountAddress},
                        hasTable ? colours : uint16_t(-colours));
  if (!file.ReadByte(b)) return false;
  w.Set8(kBackgroundIndex, b);
  if (!file.ReadByte(b)) return false;  // the aspect ratio

  if (hasTable) {
    uint16_t bytes = uint16_t(colours * 3);
    if (!file.ReadBytes(w.at(kColourTable), bytes)) return false;
    if (caller.paletteSegment != 0) {
      caller.memory.Write({caller.paletteSegment, caller.paletteOffset}, w.at(kColourTable), bytes);
    }
  }

  // Extensions of every kind are passed over alike: a transparent colour
  // is drawn as a colour and delays mean nothing to a still picture.
  for (;;) {
    if (!file.ReadByte(b)) return false;
    if (b == kImageIntroducer) break;
    if (b != kExtensionIntroducer) return fail(err::kBadBlock);
    if (!file.ReadByte(b)) return false;  // the label
    for (;;) {
      uint8_t length = 0;
      if (!file.ReadByte(length)) return false;
      if (length == 0) break;
      for (uint8_t i = 0; i < length; ++i) {
        if (!file.ReadByte(b)) return false;
      }
    }
  }

  uint16_t left = 0, top = 0, width = 0, height = 0;
  if (!file.ReadWord(left) || !file.ReadWord(top) || !file.ReadWord(width) ||
      !file.ReadWord(height)) {
    return false;
  }
  w.Set16(kLineStart, left);
  w.Set16(kLineEnd, uint16_t(left + width));
  // Pixels sit in the line buffer at their logical-screen column.
  if (uint32_t(left) + width > kLineBufferBytes) return fail(err::kBadBlock);
  // A row of width 0 would be full before it got a pixel and the decoder
  // would never come to the next one.
  if (width == 0) return fail(err::kBadBlock);
  w.Set16(kImageTop, top);
  w.Set16(kImageWidth, width);
  w.Set16(kImageHeight, height);
  w.Set16(kImageBottom, uint16_t(top + height));
  if (!file.ReadByte(packed)) return false;
  if (packed & kLocalTableFlag) return fail(err::kBadBlock);
  if (packed & kInterlaceFlag) {
    w.Set8(kInterlaced, 0xFF);
    w.Set16(kInterlacePass, 0);
    w.Set8(kRowStep, kPassStep[0]);
  }
  return true;
}

namespace {

// The decoder's tables, in host memory that the virtual PC never sees; they
// stand in for the work area's suffix and prefix tables, which stay as the
// clearing left them. Per code: the length of its string less one, its
// first pixel, and the string cut into 8-byte chunks from the front, the
// last chunk held with the code and the ones before it reached through the
// code whose string ends at that chunk boundary, so that a walk moves 8
// pixels a step. The length and the first pixel share one 32-bit word, so
// that a code takes one load less and the tables come nearer to fitting the
// first-level cache; the chunk prefix stays apart, as the walk along it is
// a chain of loads that unpacking would lengthen at every step. (Of the
// orders of the three arrays tried, this one measured fastest.)
struct CodeTables {
  uint64_t lastChunk[kMaxCodes];    // the string's last 1 to 8 pixels, zeros above
  uint32_t meta[kMaxCodes];         // bits 0-11 the length less one, 24-31 the first pixel
  uint16_t chunkPrefix[kMaxCodes];  // the code of the string before the last chunk
};
constexpr uint32_t kLengthMask = 0xFFF;
constexpr uint32_t kFirstPixelShift = 24;
// Set for the clear and end codes alone, so that one test of the word a
// code loads anyway tells them from pixels and strings.
constexpr uint32_t kControlCode = 1u << 23;
inline uint32_t LengthLess1(uint32_t meta) { return meta & kLengthMask; }
inline uint32_t FirstPixel(uint32_t meta) { return meta >> kFirstPixelShift; }
static_assert(kMaxCodes - 1 <= kLengthMask);
thread_local CodeTables tables;

// The code reader's state, spilled around the slow path only.
struct BitInput {
  uint8_t* p;         // the next unread data byte
  uint8_t* blockEnd;  // end of what may be read of the current sub-block
  uint32_t trueEnd;   // where the sub-block ends, as a work-area offset
  uint32_t validEnd;  // end of the bytes the file has delivered
  uint64_t bits;      // unread bits, the oldest lowest
  uint32_t count;     // how many of them
};

// Writes the string of `code` (length1 + 1 pixels) from `start` on, last
// chunk first, 8 pixels a step. The last chunk is written whole, so up to
// 7 bytes behind the string change too.
inline void WriteString(const CodeTables& t, uint32_t code, uint32_t length1, uint8_t* start) {
  uint8_t* o = start + (length1 & ~7u);
  std::memcpy(o, &t.lastChunk[code], 8);
  while (o != start) {
    o -= 8;
    code = t.chunkPrefix[code];
    std::memcpy(o, &t.lastChunk[code], 8);
  }
}

// How far the current sub-block may be read: to its end, or to the end of
// what the file delivered, whichever comes first. After a fill that found
// nothing, the header parse may have run on through older bytes of the
// buffer, so the data can start beyond the delivered end.
uint8_t* ReadableEnd(uint8_t* base, uint32_t pos, uint32_t trueEnd, uint32_t validEnd) {
  return base + std::max(pos, std::min(trueEnd, validEnd));
}

// Gathers at least `want` bits a byte at a time: at a sub-block's end (the
// length byte, the top-up) and in its last 7 bytes. False when the data
// has run out or a top-up failed.
[[gnu::noinline]] bool RefillSlowly(BitInput& in, uint32_t want, WorkArea& w, FileLayer& file,
                                    int16_t& lastError) {
  uint8_t* const base = w.bytes();
  while (in.count < want) {
    if (in.p == in.blockEnd) {
      // A zero-length sub-block before the end code, or the file ends
      // inside the image: either way the data has run out.
      lastError = err::kEndOfFile;
      return false;
    }
    uint8_t byte = *in.p++;
    in.bits |= uint64_t(byte) << in.count;
    in.count += 8;
    if (in.p != in.blockEnd) continue;
    uint32_t pos = uint32_t(in.p - base);
    // Cut short by the end of the file, or the file ends right behind this
    // block: what was read is all there is.
    if (pos != in.trueEnd || pos >= in.validEnd) continue;
    // The next sub-block's length; the data byte just taken keeps its place
    // right before readPos.
    uint32_t length = base[pos];
    base[pos++] = byte;
    if (kFileBufferEnd - pos <= kTopUpMargin) {
      w.Set16(kReadPos, uint16_t(pos));
      if (!file.TopUp()) return false;
      pos = kFileBuffer;
      in.validEnd = file.validEnd();
    }
    in.p = base + pos;
    in.trueEnd = pos + length;
    in.blockEnd = ReadableEnd(base, pos, in.trueEnd, in.validEnd);
  }
  return true;
}

// Rows are decoded into host memory and handed on a block of whole rows
// at a time. The blocks follow one another through one output buffer, so a
// string that runs past a row's or a block's end is written in place all
// the same; only when the next block would not fit does it start at the
// buffer's start, taking along what was written beyond the last one.
// (Copying long strings from where the output last held them, rather than
// walking their chunks, gained on flat drawings and lost more on the gauge
// and on photographs: the bookkeeping costs every code, and the copy's
// loads wait on the stores that have just written what they read.)
constexpr uint32_t kOutputBytes = 16384;
constexpr uint32_t kBlockBytes = 8192;
constexpr uint32_t kBlockMaxRows = 256;
struct Output {
  // A string that starts inside a block may run a whole string past its
  // end, and its last chunk is written whole.
  uint8_t pixels[kOutputBytes + kMaxCodes + 8];
  uint16_t imageRows[kBlockMaxRows];
};
thread_local Output output;
// A string is at most 4096 - firstFree + 1 pixels (firstFree is 6 or more).
static_assert(((kMaxCodes - 6) | 7) < kMaxCodes + 8);
static_assert(kBlockBytes >= kLineBufferBytes, "a block holds at least one row of any width");
static_assert(kBlockBytes <= kOutputBytes);

// Where the next row goes.
struct RowState {
  uint16_t imageRow;
  uint16_t interlacePass;
  uint8_t rowStep;
};

// What the decode loop needs only once a block is full or a string does
// not fit it: kept in memory, so that the loop's registers go to the
// per-code state.
struct Rows {
  LineSink& sink;
  uint8_t* pixels;  // the output buffer
  uint16_t* imageRows;
  uint32_t width;
  uint32_t maxRows;  // rows of this width a block holds
  uint16_t imageTop, imageBottom;
  bool interlaced;
  int16_t offsetY, clipY2;
  RowState first;    // the block's first row
  RowState after;    // the row after the block's last
  uint32_t count;    // rows in the block
  uint32_t start;    // where in pixels the block begins
  uint32_t end;      // and ends: start + count * width
  bool stopAfter;    // a plain image has passed the window's bottom after the block
  uint32_t rowsDone;
};

// Steps past a finished row; true once a plain image has passed the
// window's bottom edge.
bool NextRow(const Rows& r, RowState& s) {
  if (!r.interlaced) {
    ++s.imageRow;
    return int16_t(s.imageRow + r.offsetY) > r.clipY2;
  }
  s.imageRow = uint16_t(s.imageRow + s.rowStep);
  // The pass has ended: on to the next one that has a row, if any; once
  // all are done rows go on below.
  while (s.imageRow >= r.imageBottom && s.interlacePass < kPasses) {
    if (++s.interlacePass == kPasses) break;
    uint16_t start = uint16_t(r.imageTop + kPassStart[s.interlacePass]);
    if (start < r.imageBottom) {
      s.imageRow = start;
      s.rowStep = kPassStep[s.interlacePass];
      break;
    }
  }
  return false;
}

// Lays out the block from r.first at `start`: as many rows as it holds,
// and no row past the one after which a plain image stops.
void StartBlock(Rows& r, uint32_t start) {
  RowState s = r.first;
  uint32_t n = 0;
  bool stop = false;
  for (;;) {
    r.imageRows[n++] = s.imageRow;
    stop = NextRow(r, s);
    if (stop || n == r.maxRows) break;
  }
  r.after = s;
  r.count = n;
  r.start = start;
  r.end = start + n * r.width;
  r.stopAfter = stop;
}

// The block is full: hands it on and starts the next right behind it, or
// at the buffer's start when it would not fit, with the pixels already
// decoded beyond the block's end (up to pos). Returns true once a plain
// image has passed the window's bottom edge.
bool FinishBlock(Rows& r, uint32_t& pos) {
  r.sink.Rows(r.pixels + r.start, r.width, r.imageRows, r.count);
  r.rowsDone += r.count;
  r.first = r.after;
  if (r.stopAfter) return true;
  const uint32_t next = r.end;
  StartBlock(r, next);
  if (r.end > kOutputBytes) {
    std::memmove(r.pixels, r.pixels + next, pos - next);
    pos -= next;
    r.start = 0;
    r.end = r.count * r.width;
  }
  return false;
}

// Where a string leaves the output, and whether the image is done.
struct Emitted {
  uint32_t pos;
  bool done;
};

// A string that fills the block or runs past it: written in place all the
// same, then every block it filled is handed on.
[[gnu::noinline]] Emitted EmitAtBlockEnd(Rows& r, const CodeTables& t, uint32_t c, uint32_t pos) {
  const uint32_t length1 = LengthLess1(t.meta[c]);
  WriteString(t, c, length1, r.pixels + pos);
  pos += length1 + 1;
  while (pos >= r.end) {
    if (FinishBlock(r, pos)) return {r.start, true};
  }
  return {pos, false};
}

}  // namespace

bool DecodeImage(WorkArea& w, FileLayer& file, LineSink& sink, int16_t& lastError) {
  uint8_t minCodeSize = 0;
  if (!file.ReadByte(minCodeSize)) return false;
  // Below 2 no encoder is allowed to go; above 11 the first codes would
  // already be wider than the table's 12 bits.
  if (minCodeSize < 2 || minCodeSize > kMaxCodeBits - 1) {
    lastError = err::kBadCode;
    return false;
  }
  const uint32_t clearCode = 1u << minCodeSize;
  const uint32_t endCode = clearCode + 1;
  const uint32_t firstFree = clearCode + 2;
  const uint32_t initialCodeSize = minCodeSize + 1u;
  const uint32_t initialLimit = 1u << initialCodeSize;
  const uint32_t initialMask = initialLimit - 1;
  w.Set8(kInitialCodeSize, uint8_t(initialCodeSize));
  w.Set16(kInitialLimit, uint16_t(initialLimit));
  w.Set16(kInitialMask, uint16_t(initialMask));
  w.Set16(kFirstFree, uint16_t(firstFree));
  w.Set16(kNextFree, uint16_t(firstFree));
  w.Set16(kImageRow, w.Get16(kImageTop));
  w.Set16(kLinePos, w.Get16(kLineStart));

  uint8_t firstLength = 0;
  if (!file.ReadByte(firstLength)) return false;
  uint32_t readPos = w.Get16(kReadPos);
  w.Set8(uint16_t(readPos - 1), 0);
  if (kFileBufferEnd - readPos <= kTopUpMargin) {
    if (!file.TopUp()) return false;
    readPos = kFileBuffer;
  }

  // Everything the loop touches per code is a local of its own, so that it
  // stays in registers: stores of pixels through byte pointers would make
  // the compiler reload anything reachable through an address.
  uint8_t* const base = w.bytes();
  uint32_t validEnd = file.validEnd();
  uint8_t* p = base + readPos;
  uint32_t trueEnd = readPos + firstLength;
  uint8_t* blockEnd = ReadableEnd(base, readPos, trueEnd, validEnd);
  uint64_t bits = 0;
  uint32_t count = 0;

  uint32_t codeSize = initialCodeSize;
  uint32_t codeMask = initialMask;
  uint32_t nextFree = firstFree;
  uint32_t prevCode = w.Get16(kPrevCode);
  bool anyCode = false;  // whether prevCode has been set by a code yet

  const uint32_t width = uint32_t(w.Get16(kLineEnd) - w.Get16(kLineStart));
  const RowState top{w.Get16(kImageTop), w.Get16(kInterlacePass), w.Get8(kRowStep)};
  Rows rows{sink,
            output.pixels,
            output.imageRows,
            width,
            std::min(kBlockMaxRows, kBlockBytes / width),
            w.Get16(kImageTop),
            w.Get16(kImageBottom),
            w.Get8(kInterlaced) != 0,
            w.GetSigned(kOffsetY),
            w.GetSigned(kClipY2),
            top,
            top,
            0,
            0,
            0,
            false,
            0};
  StartBlock(rows, 0);
  uint32_t pos = 0;  // in the output
  uint8_t* const out = rows.pixels;
  // Below this a string's last pixel leaves the block unfinished; strings
  // that reach it take the slow way.
  uint32_t fastEnd = rows.end - 1;

  CodeTables& t = tables;
  for (uint32_t c = 0; c < clearCode; ++c) {
    t.lastChunk[c] = uint8_t(c);
    t.meta[c] = c << kFirstPixelShift;
  }
  t.meta[clearCode] = kControlCode;
  t.meta[endCode] = kControlCode;

  // The next code into c; false when the data has run out (or a top-up
  // failed), with lastError set.
  auto nextCode = [&](uint32_t& c) {
    if (count < codeSize) {
      if (blockEnd - p >= 8) [[likely]] {
        // Inside a sub-block: one load, as many whole bytes as fit. Bits
        // above `count` are the next bytes' and come again with them.
        uint64_t ahead;
        std::memcpy(&ahead, p, 8);
        bits |= ahead << count;
        p += (63 - count) >> 3;
        count |= 56;
      } else {
        BitInput in{p, blockEnd, trueEnd, validEnd, bits, count};
        bool more = RefillSlowly(in, codeSize, w, file, lastError);
        p = in.p;
        blockEnd = in.blockEnd;
        trueEnd = in.trueEnd;
        validEnd = in.validEnd;
        bits = in.bits;
        count = in.count;
        if (!more) return false;
      }
    }
    c = uint32_t(bits) & codeMask;
    bits >>= codeSize;
    count -= codeSize;
    return true;
  };
  // Writes the string of c into the block; true once the image is done.
  auto emit = [&](uint32_t c) __attribute__((always_inline)) {
    const uint32_t length1 = LengthLess1(t.meta[c]);
    if (pos + length1 < fastEnd) [[likely]] {
      WriteString(t, c, length1, out + pos);
      pos += length1 + 1;
      return false;
    }
    Emitted e = EmitAtBlockEnd(rows, t, c, pos);
    pos = e.pos;
    fastEnd = rows.end - 1;
    return e.done;
  };

  bool ok = false;
  uint32_t c = 0;
  // At the start and after every clear code the next code is a pixel
  // (encoders are told to begin with a clear, and some do not).
  for (;;) {
    if (!nextCode(c)) goto out;
    if (c == clearCode) continue;  // a repeated clear resets nothing more
    if (c == endCode) {
      ok = true;
      goto out;
    }
    // A table code would leave prevCode naming a string that the fresh
    // table does not hold.
    if (c > clearCode) {
      lastError = err::kBadCode;
      goto out;
    }
    prevCode = c;
    anyCode = true;
    if (emit(c)) {
      ok = true;
      goto out;
    }

    for (;;) {
      if (!nextCode(c)) goto out;
      uint32_t newLast;  // the last pixel of the entry this code makes
      const uint32_t meta = t.meta[c];  // not yet this load's, from nextFree on
      if (c >= nextFree || (meta & kControlCode) != 0) [[unlikely]] {
        if (c == clearCode) {
          codeSize = initialCodeSize;
          codeMask = initialMask;
          nextFree = firstFree;
          break;
        }
        if (c == endCode) {
          ok = true;
          goto out;
        }
        if (c > nextFree) {
          lastError = err::kBadCode;
          goto out;
        }
        // The string being defined by this very code: prevCode's and its
        // own first pixel.
        newLast = FirstPixel(t.meta[prevCode]);
      } else {
        newLast = FirstPixel(meta);
      }
      // Once the table is full it stays as it is until a clear code.
      if (nextFree < kMaxCodes) [[likely]] {
        const uint32_t n = nextFree;
        // One longer than prevCode's string, which never carries into the
        // first pixel: no string reaches 4096 pixels.
        const uint32_t prevMeta = t.meta[prevCode] + 1u;
        const uint32_t within = LengthLess1(prevMeta) & 7;
        // A new chunk starts when the string before was whole chunks.
        const uint64_t before = within ? t.lastChunk[prevCode] : 0;
        t.lastChunk[n] = before | (uint64_t(newLast) << (8 * within));
        t.meta[n] = prevMeta;
        t.chunkPrefix[n] = within ? t.chunkPrefix[prevCode] : uint16_t(prevCode);
        ++nextFree;
        if (nextFree > codeMask && codeSize < kMaxCodeBits) {
          ++codeSize;
          codeMask = codeMask * 2 + 1;
        }
      }
      prevCode = c;
      if (emit(c)) {
        ok = true;
        goto out;
      }
    }
  }

out:
  // The rows finished in the block go on; the row begun stays in the line
  // buffer as far as it came.
  const uint32_t finished = (pos - rows.start) / width, begun = (pos - rows.start) % width;
  if (finished != 0) rows.sink.Rows(out + rows.start, width, rows.imageRows, finished);
  rows.rowsDone += finished;
  for (uint32_t i = 0; i < finished; ++i) NextRow(rows, rows.first);
  std::memcpy(base + kLineBuffer + w.Get16(kLineStart), out + rows.start + finished * width,
              begun);
  // Running out of data (end of file, or a zero-length sub-block) after
  // the last row is a stream without an end code. A DOS error is not.
  if (!ok && lastError == err::kEndOfFile && rows.rowsDone >= w.Get16(kImageHeight)) {
    ok = true;
    lastError = err::kNone;
  }

  w.Set16(kReadPos, uint16_t(p - base));
  w.Set16(kNextFree, uint16_t(nextFree));
  w.Set16(kPrevCode, uint16_t(prevCode));
  if (anyCode) w.Set16(kFirstChar, uint16_t(FirstPixel(t.meta[prevCode])));
  w.Set16(kLinePos, uint16_t(w.Get16(kLineStart) + begun));
  w.Set16(kImageRow, rows.first.imageRow);
  w.Set16(kInterlacePass, rows.first.interlacePass);
  w.Set8(kRowStep, rows.first.rowStep);
  return ok;
}

}  // namespace gif
