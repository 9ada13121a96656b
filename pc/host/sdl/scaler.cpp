#include "pc/host/sdl/scaler.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pc::sdl {
namespace {

constexpr int kMaxRects = 32;

// The first x with floor(x * to / from) >= v: where picture pixel v starts.
int Start(int v, int from, int to) { return int((int64_t(v) * from + to - 1) / to); }

}  // namespace

Rect FitFrame(int pw, int ph, int ww, int wh, int integerLines) {
  if (pw <= 0 || ph <= 0 || ww <= 0 || wh <= 0) return {};
  for (int h = integerLines > 0 ? wh / integerLines * integerLines : 0; h > 0; h -= integerLines) {
    int w = int((int64_t(h) * 8 + 3) / 6);  // h * 4 / 3, rounded
    if (w <= ww) return {(ww - w) / 2, (wh - h) / 2, w, h};
  }
  int w = ww, h = ww * 3 / 4;
  if (h > wh) {
    h = wh;
    w = wh * 4 / 3;
  }
  return {(ww - w) / 2, (wh - h) / 2, w, h};
}

std::vector<Rect> ChangedRows(const std::vector<uint8_t>& changed, int width) {
  std::vector<Rect> rects;
  int h = int(changed.size());
  for (int y = 0; y < h;) {
    if (!changed[size_t(y)]) {
      ++y;
      continue;
    }
    int start = y;
    while (y < h && changed[size_t(y)]) ++y;
    rects.push_back({0, start, width, y - start});
  }
  if (rects.size() > size_t(kMaxRects)) {
    // So many scattered changes cost more to send one by one than as one.
    Rect all{0, rects.front().y, width, rects.back().y + rects.back().h - rects.front().y};
    rects.assign(1, all);
  }
  return rects;
}

std::vector<Rect> ChangedAreas(const std::vector<IncrementalScanOut::Span>& spans) {
  return ChangedAreas(spans, {0, int(spans.size())});
}

std::vector<Rect> ChangedAreas(const std::vector<IncrementalScanOut::Span>& spans,
                               LineRange lines) {
  std::vector<Rect> rects;
  int h = std::min(lines.end, int(spans.size()));
  for (int y = std::max(lines.first, 0); y < h;) {
    if (spans[size_t(y)].Empty()) {
      ++y;
      continue;
    }
    int start = y, first = spans[size_t(y)].first, end = spans[size_t(y)].end;
    for (; y < h && !spans[size_t(y)].Empty(); ++y) {
      first = std::min(first, spans[size_t(y)].first);
      end = std::max(end, spans[size_t(y)].end);
    }
    rects.push_back({first, start, end - first, y - start});
  }
  if (rects.size() > size_t(kMaxRects)) {
    // So many scattered changes cost more to send one by one than as one.
    Rect all = rects.front();
    for (const Rect& r : rects) {
      int x1 = std::max(all.x + all.w, r.x + r.w);
      all.x = std::min(all.x, r.x);
      all.w = x1 - all.x;
    }
    all.h = rects.back().y + rects.back().h - all.y;
    rects.assign(1, all);
  }
  return rects;
}

Rect WindowRect(Rect area, Rect frame, int pw, int ph) {
  if (pw <= 0 || ph <= 0 || frame.Empty() || area.Empty()) return {};
  int x0 = Start(area.x, frame.w, pw), x1 = Start(area.x + area.w, frame.w, pw);
  int y0 = Start(area.y, frame.h, ph), y1 = Start(area.y + area.h, frame.h, ph);
  x1 = std::min(x1, frame.w);
  y1 = std::min(y1, frame.h);
  return {frame.x + x0, frame.y + y0, x1 - x0, y1 - y0};
}

void Scaler::Map(int frameWidth, int pictureWidth) {
  if (mappedWidth_ == frameWidth && mappedPicture_ == pictureWidth) return;
  columns_.resize(size_t(frameWidth));
  for (int x = 0; x < frameWidth; ++x)
    columns_[size_t(x)] = int(int64_t(x) * pictureWidth / frameWidth);
  mappedWidth_ = frameWidth;
  mappedPicture_ = pictureWidth;
}

template <class Rows>
void Scaler::DrawRows(const Rows& rows, int pw, int ph, Rect frame, Rect target, uint32_t* pixels,
                      int pitch, const std::vector<uint8_t>* repeated) {
  Map(frame.w, pw);
  int x0 = std::max(target.x, frame.x), x1 = std::min(target.x + target.w, frame.x + frame.w);
  int y0 = std::max(target.y, frame.y), y1 = std::min(target.y + target.h, frame.y + frame.h);
  if (x0 >= x1) return;
  // The picture columns the target shows.
  int first = columns_[size_t(x0 - frame.x)], end = columns_[size_t(x1 - 1 - frame.x)] + 1;
  if (repeated && repeated->size() != size_t(ph)) repeated = nullptr;
  // Whether picture rows (from, to] are each the row above.
  auto repeats = [&](int from, int to) {
    if (!repeated) return false;
    for (int r = from + 1; r <= to; ++r)
      if (!(*repeated)[size_t(r)]) return false;
    return true;
  };
  int lastSource = -1;
  uint32_t* lastRow = nullptr;
  for (int y = y0; y < y1; ++y) {
    int sy = int(int64_t(y - frame.y) * ph / frame.h);
    uint32_t* row = pixels + size_t(y) * pitch;
    // The picture row is shown on several window rows, or repeats the one
    // before it as double-scanned modes do: copy the window row above.
    if (sy == lastSource ||
        (lastSource >= 0 && (repeats(lastSource, sy) || rows.Alike(sy, lastSource, first, end)))) {
      std::memcpy(row + x0, lastRow + x0, size_t(x1 - x0) * sizeof(uint32_t));
      lastSource = sy;
      continue;
    }
    rows.Draw(sy, row + frame.x, x0 - frame.x, x1 - frame.x, frame.w);
    lastSource = sy;
    lastRow = row;
  }
}

void Scaler::Draw(const Picture& p, Rect frame, Rect target, uint32_t* pixels, int pitch,
                  const std::vector<uint8_t>* repeated) {
  if (p.width <= 0 || p.height <= 0 || frame.Empty() ||
      p.pixels.size() < size_t(p.width) * p.height)
    return;
  struct Rows {
    const Scaler& s;
    const Picture& p;
    bool Alike(int a, int b, int first, int end) const {
      return std::memcmp(&p.pixels[size_t(a) * p.width] + first,
                         &p.pixels[size_t(b) * p.width] + first,
                         size_t(end - first) * sizeof(uint32_t)) == 0;
    }
    void Draw(int sy, uint32_t* out, int c, int c1, int fw) const {
      s.DrawRow(&p.pixels[size_t(sy) * p.width], p.width, out, c, c1, fw);
    }
  };
  DrawRows(Rows{*this, p}, p.width, p.height, frame, target, pixels, pitch, repeated);
}

void Scaler::Draw(const IndexedPicture& p, Rect frame, Rect target, uint32_t* pixels, int pitch,
                  const std::vector<uint8_t>* repeated) {
  if (p.width <= 0 || p.height <= 0 || frame.Empty() || p.dots <= 0 || !p.values ||
      !p.colours || p.perLine * p.dots != p.width)
    return;
  struct Rows {
    const Scaler& s;
    const IndexedPicture& p;
    const uint8_t* Line(int sy) const { return p.values + size_t(sy) * size_t(p.perLine); }
    // Alike values are alike pixels.
    bool Alike(int a, int b, int first, int end) const {
      int v0 = first / p.dots, v1 = (end - 1) / p.dots + 1;
      return std::memcmp(Line(a) + v0, Line(b) + v0, size_t(v1 - v0)) == 0;
    }
    void Draw(int sy, uint32_t* out, int c, int c1, int fw) const {
      s.DrawValues(Line(sy), p.colours, p.dots, p.width, out, c, c1, fw);
    }
  };
  DrawRows(Rows{*this, p}, p.width, p.height, frame, target, pixels, pitch, repeated);
}

void Scaler::DrawValues(const uint8_t* values, const uint32_t* colours, int dots, int pw,
                        uint32_t* out, int c, int c1, int fw) const {
  const int* map = columns_.data();
  // Where each value covers a whole number k of window pixels (the frame's
  // column c shows value c / k), they are written k at a time.
  if ((int64_t(fw) * dots) % pw == 0) {
    const int k = int(int64_t(fw) * dots / pw);
    for (; c < c1 && c % k != 0; ++c) out[c] = colours[values[map[c] / dots]];
#if defined(__SSE2__)
    if (k == 3) {
      // Four values to twelve pixels: a a a b | b b c c | c d d d.
      auto store = [](uint32_t* d, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
      };
      for (; c + 12 <= c1; c += 12) {
        const uint8_t* v = values + c / 3;
        __m128i q = _mm_setr_epi32(int(colours[v[0]]), int(colours[v[1]]), int(colours[v[2]]),
                                   int(colours[v[3]]));
        store(out + c, _mm_shuffle_epi32(q, _MM_SHUFFLE(1, 0, 0, 0)));
        store(out + c + 4, _mm_shuffle_epi32(q, _MM_SHUFFLE(2, 2, 1, 1)));
        store(out + c + 8, _mm_shuffle_epi32(q, _MM_SHUFFLE(3, 3, 3, 2)));
      }
    }
#endif
    for (; c + k <= c1; c += k) std::fill_n(out + c, k, colours[values[c / k]]);
  }
  for (; c < c1; ++c) out[c] = colours[values[map[c] / dots]];
}

void Scaler::DrawRow(const uint32_t* src, int pw, uint32_t* out, int c, int c1, int fw) const {
  const int* map = columns_.data();
#if defined(__SSE2__)
  // The default window's widths: whole runs of window pixels from one or
  // two loads of picture pixels, put in place by shuffles.
  auto load = [](const uint32_t* s) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  };
  auto store = [](uint32_t* d, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v); };
  if (fw * 2 == pw * 3) {
    // 8 picture pixels to 12: a a b c | c d e e | f g g h.
    for (; c < c1 && c % 12 != 0; ++c) out[c] = src[map[c]];
    for (; c + 12 <= c1 && map[c] + 8 <= pw; c += 12) {
      __m128i a = load(src + map[c]), b = load(src + map[c] + 4);
      store(out + c, _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 1, 0, 0)));
      store(out + c + 4, _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b),
                                                         _MM_SHUFFLE(0, 0, 3, 2))));
      store(out + c + 8, _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 2, 2, 1)));
    }
  } else if (fw * 3 == pw * 4) {
    // 3 picture pixels to 4: a a b c.
    for (; c < c1 && c % 4 != 0; ++c) out[c] = src[map[c]];
    for (; c + 4 <= c1 && map[c] + 4 <= pw; c += 4)
      store(out + c, _mm_shuffle_epi32(load(src + map[c]), _MM_SHUFFLE(2, 1, 0, 0)));
  } else if (fw == pw * 2) {
    // Each picture pixel twice.
    for (; c < c1 && c % 4 != 0; ++c) out[c] = src[map[c]];
    for (; c + 4 <= c1; c += 4) {
      __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + map[c]));
      store(out + c, _mm_unpacklo_epi32(v, v));
    }
  }
#endif
  for (; c < c1; ++c) out[c] = src[map[c]];
}

void FillRect(Rect r, uint32_t colour, uint32_t* pixels, int pitch) {
  for (int y = r.y; y < r.y + r.h; ++y)
    std::fill_n(pixels + size_t(y) * pitch + r.x, size_t(std::max(r.w, 0)), colour);
}

}  // namespace pc::sdl
