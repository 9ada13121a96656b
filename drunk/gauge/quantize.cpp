#include "drunk/gauge/quantize.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gauge {
namespace {

struct Colour {
  uint32_t key = 0;  // 0xRRGGBB, which also orders colours for the searches below
  uint32_t count = 0;
};

uint32_t Key(Rgb c) { return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b; }
int Channel(uint32_t key, int axis) { return static_cast<int>((key >> (16 - 8 * axis)) & 0xFF); }

struct Centre {
  double v[3] = {0, 0, 0};
};

double Distance(uint32_t key, const Centre& c) {
  double d = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const double e = Channel(key, axis) - c.v[axis];
    d += e * e;
  }
  return d;
}

// A run of colours in the sorted table, one box of the median cut.
struct Box {
  size_t begin = 0;
  size_t end = 0;
  double spread = 0;  // weighted variance summed over the three channels
  int axis = 0;       // the channel with the widest spread
};

Box Measure(const std::vector<Colour>& colours, size_t begin, size_t end) {
  Box box{begin, end, 0, 0};
  double weight = 0;
  double sum[3] = {0, 0, 0};
  double squares[3] = {0, 0, 0};
  for (size_t i = begin; i < end; ++i) {
    weight += colours[i].count;
    for (int axis = 0; axis < 3; ++axis) {
      const double v = Channel(colours[i].key, axis);
      sum[axis] += v * colours[i].count;
      squares[axis] += v * v * colours[i].count;
    }
  }
  double widest = -1;
  for (int axis = 0; axis < 3; ++axis) {
    const double variance = squares[axis] - sum[axis] * sum[axis] / weight;
    box.spread += variance;
    if (variance > widest) {
      widest = variance;
      box.axis = axis;
    }
  }
  return box;
}

// Median cut: split the box with the most spread at its weighted median until there are
// enough boxes or nothing left to split. Ties in the sort fall back on the colour itself,
// so the same drawing always gives the same palette.
std::vector<Centre> MedianCut(std::vector<Colour>& colours, size_t wanted) {
  std::vector<Box> boxes;
  if (!colours.empty() && wanted > 0) boxes.push_back(Measure(colours, 0, colours.size()));
  while (boxes.size() < wanted) {
    auto widest = boxes.end();
    for (auto it = boxes.begin(); it != boxes.end(); ++it) {
      if (it->end - it->begin >= 2 && it->spread > 0 &&
          (widest == boxes.end() || it->spread > widest->spread)) {
        widest = it;
      }
    }
    if (widest == boxes.end()) break;
    const Box box = *widest;
    std::sort(colours.begin() + static_cast<std::ptrdiff_t>(box.begin),
              colours.begin() + static_cast<std::ptrdiff_t>(box.end),
              [axis = box.axis](const Colour& a, const Colour& b) {
                const int ca = Channel(a.key, axis), cb = Channel(b.key, axis);
                return ca != cb ? ca < cb : a.key < b.key;
              });
    double total = 0;
    for (size_t i = box.begin; i < box.end; ++i) total += colours[i].count;
    double running = 0;
    size_t split = box.begin + 1;
    for (size_t i = box.begin; i + 1 < box.end; ++i) {
      running += colours[i].count;
      split = i + 1;
      if (running * 2 >= total) break;
    }
    *widest = Measure(colours, box.begin, split);
    boxes.push_back(Measure(colours, split, box.end));
  }
  std::vector<Centre> centres;
  for (const Box& box : boxes) {
    Centre c;
    double weight = 0;
    for (size_t i = box.begin; i < box.end; ++i) {
      weight += colours[i].count;
      for (int axis = 0; axis < 3; ++axis)
        c.v[axis] += Channel(colours[i].key, axis) * double(colours[i].count);
    }
    for (double& v : c.v) v /= weight;
    centres.push_back(c);
  }
  return centres;
}

// A few rounds of k-means polish the median cut's centres; the fixed drawable colours take
// part as centres that never move, so no entry is spent on what they already show.
void Refine(const std::vector<Colour>& colours, std::vector<Centre>& centres,
            const std::vector<Centre>& anchors) {
  constexpr int kRounds = 12;
  std::vector<size_t> owner(colours.size(), std::numeric_limits<size_t>::max());
  for (int round = 0; round < kRounds; ++round) {
    bool moved = false;
    std::vector<Centre> sums(centres.size());
    std::vector<double> weights(centres.size(), 0);
    for (size_t i = 0; i < colours.size(); ++i) {
      double best = std::numeric_limits<double>::max();
      size_t pick = 0;
      for (size_t a = 0; a < anchors.size(); ++a) {
        const double d = Distance(colours[i].key, anchors[a]);
        if (d < best) best = d, pick = centres.size() + a;
      }
      for (size_t c = 0; c < centres.size(); ++c) {
        const double d = Distance(colours[i].key, centres[c]);
        if (d < best) best = d, pick = c;
      }
      if (pick != owner[i]) moved = true;
      owner[i] = pick;
      if (pick < centres.size()) {
        weights[pick] += colours[i].count;
        for (int axis = 0; axis < 3; ++axis) {
          sums[pick].v[axis] += Channel(colours[i].key, axis) * double(colours[i].count);
        }
      }
    }
    for (size_t c = 0; c < centres.size(); ++c) {
      if (weights[c] == 0) continue;  // a centre that lost all its colours stays where it was
      for (int axis = 0; axis < 3; ++axis) centres[c].v[axis] = sums[c].v[axis] / weights[c];
    }
    if (!moved) break;
  }
}

uint8_t SnapToDac(double v) {
  const long sixBits = std::lround(std::clamp(v, 0.0, 255.0) * 63.0 / 255.0);
  return FromDac(static_cast<int>(sixBits));
}

int SquaredDistance(Rgb a, Rgb b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

}  // namespace

Indexed Quantize(std::span<const Rgb> pixels, std::span<const FixedEntry> fixed) {
  Indexed out;
  out.pixels.assign(pixels.size(), 0);

  std::array<bool, kPaletteSize> isFixed{};
  std::array<bool, kPaletteSize> drawable{};
  std::vector<Centre> anchors;
  for (const FixedEntry& entry : fixed) {
    if (entry.index < 0 || entry.index >= kPaletteSize) continue;
    isFixed[entry.index] = true;
    drawable[entry.index] = entry.drawable;
    out.palette[entry.index] = entry.colour;
    if (entry.drawable)
      anchors.push_back({{double(entry.colour.r), double(entry.colour.g), double(entry.colour.b)}});
  }
  std::vector<int> freeEntries;
  for (int i = 0; i < kPaletteSize; ++i) {
    if (!isFixed[i]) freeEntries.push_back(i);
  }

  std::vector<uint32_t> keys(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) keys[i] = Key(pixels[i]);
  std::vector<uint32_t> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  std::vector<Colour> colours;
  for (uint32_t key : sorted) {
    if (colours.empty() || colours.back().key != key) colours.push_back({key, 0});
    ++colours.back().count;
  }

  // Colours that a fixed drawable entry shows exactly need no entry of their own.
  std::vector<Colour> open;
  for (const Colour& c : colours) {
    const bool anchored = std::any_of(anchors.begin(), anchors.end(),
                                      [&](const Centre& a) { return Distance(c.key, a) == 0; });
    if (!anchored) open.push_back(c);
  }
  std::vector<Centre> centres = MedianCut(open, freeEntries.size());
  Refine(open, centres, anchors);

  // Darker colours first: a palette laid out as ramps is easier to read when debugging.
  std::vector<Rgb> chosen;
  for (const Centre& c : centres)
    chosen.push_back({SnapToDac(c.v[0]), SnapToDac(c.v[1]), SnapToDac(c.v[2])});
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](Rgb a, Rgb b) { return 2 * a.r + 5 * a.g + a.b < 2 * b.r + 5 * b.g + b.b; });
  for (size_t i = 0; i < freeEntries.size(); ++i) {
    if (i < chosen.size()) {
      out.palette[freeEntries[i]] = chosen[i];
      drawable[freeEntries[i]] = true;
    }
  }

  // One nearest-entry search per distinct colour; ties go to the lower index.
  std::vector<uint8_t> nearest(colours.size(), 0);
  for (size_t i = 0; i < colours.size(); ++i) {
    const Rgb c{static_cast<uint8_t>(colours[i].key >> 16),
                static_cast<uint8_t>(colours[i].key >> 8), static_cast<uint8_t>(colours[i].key)};
    int best = std::numeric_limits<int>::max();
    for (int e = 0; e < kPaletteSize; ++e) {
      if (!drawable[e]) continue;
      const int d = SquaredDistance(c, out.palette[e]);
      if (d < best) best = d, nearest[i] = static_cast<uint8_t>(e);
    }
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto it = std::lower_bound(colours.begin(), colours.end(), keys[i],
                                     [](const Colour& c, uint32_t key) { return c.key < key; });
    out.pixels[i] = nearest[static_cast<size_t>(it - colours.begin())];
  }
  return out;
}

}  // namespace gauge
