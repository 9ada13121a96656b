#include "drunk/gif/decoder.h"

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
    for (uint16_t i = 0; i < bytes; ++i) {
      if (!file.ReadByte(b)) return false;
      w.Set8(uint16_t(kColourTable + i), b);
    }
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
  const int initialCodeSize = minCodeSize + 1;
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
  uint16_t readPos = w.Get16(kReadPos);
  w.Set8(uint16_t(readPos - 1), 0);
  if (kFileBufferEnd - readPos <= kTopUpMargin) {
    if (!file.TopUp()) return false;
    readPos = kFileBuffer;
  }
  uint16_t validEnd = file.validEnd();

  // The decoder's own state lives here while it runs; what the work area
  // holds between codes is written back when decoding ends.
  uint8_t* const base = w.bytes();
  uint32_t blockLeft = firstLength;
  int bitsLeft = 0;
  int codeSize = initialCodeSize;
  uint32_t codeMask = initialMask;
  uint32_t growLimit = initialLimit;
  uint32_t nextFree = firstFree;
  uint32_t prevCode = w.Get16(kPrevCode);
  uint32_t firstChar = w.Get16(kFirstChar);

  const uint16_t lineStart = w.Get16(kLineStart);
  const uint16_t lineEnd = w.Get16(kLineEnd);
  const uint16_t imageTop = w.Get16(kImageTop);
  const uint16_t imageBottom = w.Get16(kImageBottom);
  const bool interlaced = w.Get8(kInterlaced) != 0;
  const int16_t offsetY = w.GetSigned(kOffsetY);
  const int16_t clipY2 = w.GetSigned(kClipY2);
  uint16_t linePos = lineStart;
  uint16_t imageRow = imageTop;
  uint16_t interlacePass = w.Get16(kInterlacePass);
  uint8_t rowStep = w.Get8(kRowStep);
  uint8_t* const line = base + kLineBuffer;

  // One data byte. The current byte always stays right before readPos, at
  // a sub-block boundary in place of the length byte just read.
  auto takeByte = [&](uint32_t& byte) -> bool {
    if (blockLeft == 0 || readPos >= validEnd) {
      // A zero-length sub-block before the end code, or the file ends
      // inside the image: either way the data has run out.
      lastError = err::kEndOfFile;
      return false;
    }
    byte = base[readPos++];
    if (--blockLeft == 0) {
      // The file ends right behind this byte: it is the data's last, and
      // stays the current byte where it is.
      if (readPos >= validEnd) return true;
      blockLeft = base[readPos];
      base[readPos++] = uint8_t(byte);
      if (kFileBufferEnd - readPos <= kTopUpMargin) {
        w.Set16(kReadPos, readPos);
        if (!file.TopUp()) return false;
        readPos = kFileBuffer;
        validEnd = file.validEnd();
      }
    }
    return true;
  };

  // Codes are packed from the least significant bit on.
  auto readCode = [&](uint32_t& code) -> bool {
    uint32_t value = bitsLeft ? uint32_t(base[readPos - 1]) >> (8 - bitsLeft) : 0;
    int gathered = bitsLeft;
    while (gathered < codeSize) {
      uint32_t byte = 0;
      if (!takeByte(byte)) return false;
      value |= byte << gathered;
      gathered += 8;
    }
    bitsLeft = gathered - codeSize;
    code = value & codeMask;
    return true;
  };

  auto nextPass = [&] {
    while (interlacePass < kPasses) {
      ++interlacePass;
      if (interlacePass == kPasses) return;  // all passes done; rows go on below
      uint16_t start = uint16_t(imageTop + kPassStart[interlacePass]);
      if (start < imageBottom) {
        imageRow = start;
        rowStep = kPassStep[interlacePass];
        return;
      }
    }
  };

  // Once every row of the image is out, data that runs out (no end code)
  // has cost nothing: the picture is whole.
  const uint16_t imageHeight = w.Get16(kImageHeight);
  uint32_t rowsDone = 0;

  // Hands the full row on; true when decoding should stop here.
  auto completeRow = [&]() -> bool {
    sink.Row(imageRow);
    ++rowsDone;
    linePos = lineStart;
    if (!interlaced) {
      ++imageRow;
      return int16_t(imageRow + offsetY) > clipY2;
    }
    imageRow = uint16_t(imageRow + rowStep);
    if (imageRow >= imageBottom) nextPass();
    return false;
  };

  auto outputPixel = [&](uint8_t pixel) -> bool {
    line[linePos++] = pixel;
    return linePos == lineEnd && completeRow();
  };

  auto outputString = [&](const uint8_t* src, uint32_t n) -> bool {
    while (n > 0) {
      uint32_t room = uint32_t(lineEnd - linePos);
      uint32_t k = n < room ? n : room;
      std::memcpy(line + linePos, src, k);
      linePos = uint16_t(linePos + k);
      src += k;
      n -= k;
      if (linePos == lineEnd && completeRow()) return true;
    }
    return false;
  };

  uint8_t* const stackBase = base + kStringStack;
  uint8_t* const stackEnd = base + kStringStackEnd;
  // The prefix table holds the place of the prefix's suffix entry, so a
  // step of the walk is one load; codes below firstFree sit below this.
  const uint32_t rootLimit = kSuffixTable + 2 * firstFree;
  constexpr uint32_t kPrefixDistance = kPrefixTable - kSuffixTable;

  bool ok = false;
  // Encoders are told to begin with a clear code, and some do not: the data
  // starts as if one had just been read, so the first code is a pixel.
  bool atTableStart = true;
  for (;;) {
    uint32_t c = 0;
    if (!readCode(c)) break;
    if (atTableStart && c != clearCode) {
      atTableStart = false;
      if (c == endCode) {
        ok = true;
        break;
      }
      if (c > clearCode) {
        lastError = err::kBadCode;
        break;
      }
      prevCode = c;
      firstChar = c;
      if (outputPixel(uint8_t(c))) {
        ok = true;
        break;
      }
      continue;
    }
    atTableStart = false;
    if (c > nextFree) {
      lastError = err::kBadCode;
      break;
    }
    if (c == endCode) {
      ok = true;
      break;
    }
    if (c == clearCode) {
      codeSize = initialCodeSize;
      codeMask = initialMask;
      growLimit = initialLimit;
      nextFree = firstFree;
      // Encoders repeat clears, and a repeated clear resets nothing more.
      uint32_t c2 = clearCode;
      bool read = true;
      while (c2 == clearCode && (read = readCode(c2))) {
      }
      if (!read) break;
      if (c2 == endCode) {
        ok = true;
        break;
      }
      // A table code would leave prevCode naming a string that the fresh
      // table does not hold.
      if (c2 > clearCode) {
        lastError = err::kBadCode;
        break;
      }
      prevCode = c2;
      firstChar = c2;
      if (outputPixel(uint8_t(c2))) {
        ok = true;
        break;
      }
      continue;
    }

    uint8_t* sp = stackEnd;
    uint32_t pos;
    if (c == nextFree) {  // the string just being defined: prevCode's and its first pixel
      *--sp = uint8_t(firstChar);
      pos = kSuffixTable + 2 * prevCode;
    } else {
      pos = kSuffixTable + 2 * c;
    }
    // Every entry's prefix is an older code, so the walk ends within the
    // stack; the bound only guards against a table damaged from outside.
    while (pos >= rootLimit && sp != stackBase) {
      *--sp = base[pos];
      pos = uint32_t(base[pos + kPrefixDistance] | (base[pos + kPrefixDistance + 1] << 8));
    }
    if (pos >= rootLimit || sp == stackBase || pos < kSuffixTable) {
      lastError = err::kBadCode;
      break;
    }
    *--sp = uint8_t((pos - kSuffixTable) >> 1);
    firstChar = *sp;
    uint32_t length = uint32_t(stackEnd - sp);
    if (length == 1 ? outputPixel(*sp) : outputString(sp, length)) {
      ok = true;
      break;
    }

    // Once the table is full it stays as it is until a clear code.
    if (nextFree < kMaxCodes) {
      uint16_t entry = uint16_t(kSuffixTable + 2 * nextFree);
      w.Set16(entry, uint16_t(firstChar));
      w.Set16(uint16_t(entry + kPrefixDistance), uint16_t(kSuffixTable + 2 * prevCode));
      ++nextFree;
      if (nextFree == growLimit && codeSize < kMaxCodeBits) {
        ++codeSize;
        growLimit <<= 1;
        codeMask = codeMask * 2 + 1;
      }
    }
    prevCode = c;
  }

  // Running out of data (end of file, or a zero-length sub-block) after
  // the last row is a stream without an end code. A DOS error is not.
  if (!ok && lastError == err::kEndOfFile && rowsDone >= imageHeight) {
    ok = true;
    lastError = err::kNone;
  }

  w.Set16(kReadPos, readPos);
  w.Set16(kNextFree, uint16_t(nextFree));
  w.Set16(kPrevCode, uint16_t(prevCode));
  w.Set16(kFirstChar, uint16_t(firstChar));
  w.Set16(kLinePos, linePos);
  w.Set16(kImageRow, imageRow);
  w.Set16(kInterlacePass, interlacePass);
  w.Set8(kRowStep, rowStep);
  return ok;
}

}  // namespace gif
