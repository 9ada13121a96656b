#include "drunk/console/item_parser.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace console {
namespace {

constexpr int kSignificantDigits = 18;
// Far beyond any exponent that can still give a finite, nonzero float from
// at most 18 digits and a 255-character line; keeps the sums in range.
constexpr int64_t kExponentLimit = 100000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int DigitValue(char c, int base) {
  int v = IsDigit(c) ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 99;
  return v < base ? v : -1;
}

// What the number was written as, for the type marks.
struct Scanned {
  bool integerForm = false;  // no point and no exponent
  bool negative = false;
  // value = significand x 10^exponent; exact for the integer checks.
  uint64_t significand = 0;
  int64_t exponent = 0;
  // The &H and &O forms: their value is known exactly and may overflow.
  bool radixForm = false;
  bool radixTooLarge = false;
  int64_t radixValue = 0;
};

// The whole-number value, for the integer marks; false when the number is
// not a whole number written as one, or too large to fit any integer.
bool IntegerValue(const Scanned& s, int64_t& out) {
  if (s.radixForm) {
    if (s.radixTooLarge) return false;
    out = s.radixValue;
    return true;
  }
  if (!s.integerForm) return false;
  if (s.significand == 0) {
    out = 0;
    return true;
  }
  if (s.exponent > 10) return false;
  __int128 v = s.significand;
  for (int64_t i = 0; i < s.exponent; ++i) v *= 10;
  if (v > (__int128(1) << 40)) return false;
  out = int64_t(s.negative ? -v : v);
  return true;
}

float ToSingle(const Scanned& s) {
  if (s.radixForm) return float(s.radixValue);
  if (s.significand == 0) return 0;
  // The digits as an integer with a decimal exponent: no decimal point, so
  // no locale can change the reading, and the conversion rounds the exact
  // decimal value to single precision once.
  int64_t e = s.exponent;
  if (e > 1000) e = 1000;
  if (e < -1000) e = -1000;
  std::string text = std::to_string(s.significand) + "e" + std::to_string(e);
  float v = std::strtof(text.c_str(), nullptr);
  if (v == 0) return 0;  // no negative zero
  return s.negative ? -v : v;
}

}  // namespace

ParseError ParseNumber(std::string_view field, float& value) {
  std::string t;
  for (char c : field) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    t += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  }
  value = 0;
  if (t.empty()) return ParseError::kNone;

  Scanned s;
  size_t i = 0;
  const size_t n = t.size();
  if (t[0] == '&') {
    i = 1;
    int base = 8;
    if (i < n && t[i] == 'H') {
      base = 16;
      ++i;
    } else if (i < n && t[i] == 'O') {
      ++i;
    }
    size_t first = i;
    uint64_t v = 0;
    for (; i < n && DigitValue(t[i], base) >= 0; ++i) {
      v = v * uint64_t(base) + uint64_t(DigitValue(t[i], base));
      if (v > 0xFFFFFFFFu) {
        s.radixTooLarge = true;
        v = 0xFFFFFFFFu;
      }
    }
    if (i == first) return ParseError::kRedo;
    s.radixForm = true;
    s.integerForm = true;
    // Up to four hex digits' worth is a 16-bit integer, up to eight a
    // 32-bit one, both in two's complement: &HFFFF is -1.
    if (v <= 0xFFFF) {
      s.radixValue = int16_t(uint16_t(v));
    } else {
      s.radixValue = int32_t(uint32_t(v));
    }
  } else {
    if (t[i] == '+' || t[i] == '-') {
      s.negative = t[i] == '-';
      ++i;
    }
    int significant = 0;
    int mantissaDigits = 0;
    for (; i < n && IsDigit(t[i]); ++i) {
      ++mantissaDigits;
      if (significant == 0 && t[i] == '0') continue;
      if (significant < kSignificantDigits) {
        s.significand = s.significand * 10 + uint64_t(t[i] - '0');
        ++significant;
      } else {
        ++s.exponent;  // a dropped digit still moves the point
      }
    }
    s.integerForm = true;
    if (i < n && t[i] == '.') {
      s.integerForm = false;
      for (++i; i < n && IsDigit(t[i]); ++i) {
        ++mantissaDigits;
        if (significant == 0 && t[i] == '0') {
          --s.exponent;
          continue;
        }
        if (significant < kSignificantDigits) {
          s.significand = s.significand * 10 + uint64_t(t[i] - '0');
          ++significant;
          --s.exponent;
        }
      }
    }
    if (mantissaDigits == 0) return ParseError::kRedo;
    if (i < n && (t[i] == 'E' || t[i] == 'D')) {
      s.integerForm = false;
      ++i;
      bool negativeExponent = false;
      if (i < n && (t[i] == '+' || t[i] == '-')) {
        negativeExponent = t[i] == '-';
        ++i;
      }
      int64_t e = 0;
      for (; i < n && IsDigit(t[i]); ++i) {
        e = e * 10 + (t[i] - '0');
        if (e > kExponentLimit) e = kExponentLimit;
      }
      s.exponent += negativeExponent ? -e : e;
    }
  }

  char mark = 0;
  if (i < n && (t[i] == '!' || t[i] == '#' || t[i] == '%' || t[i] == '&')) mark = t[i++];
  if (i != n) return ParseError::kRedo;

  if (mark == '%' || mark == '&') {
    int64_t whole = 0;
    bool fits = IntegerValue(s, whole);
    if (mark == '%') fits = fits && whole >= -32768 && whole <= 32767;
    if (mark == '&') fits = fits && whole >= INT32_MIN && whole <= INT32_MAX;
    if (!fits) return ParseError::kTypeMismatch;
  }
  if (s.radixTooLarge) return ParseError::kOverflow;
  float v = ToSingle(s);
  if (std::isinf(v)) return ParseError::kOverflow;
  value = v;
  return ParseError::kNone;
}

ParseResult ParseItems(std::string_view line, std::span<const ItemKind> kinds) {
  ParseResult result;
  const size_t n = line.size();
  size_t pos = 0;
  auto skipBlanks = [&] {
    while (pos < n && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  };
  for (size_t k = 0; k < kinds.size(); ++k) {
    Item item;
    item.kind = kinds[k];
    if (kinds[k] == ItemKind::kNumber) {
      size_t end = line.find(',', pos);
      if (end == std::string_view::npos) end = n;
      ParseError e = ParseNumber(line.substr(pos, end - pos), item.number);
      if (e != ParseError::kNone) return {e, {}};
      pos = end;
    } else {
      skipBlanks();
      if (pos < n && line[pos] == '"') {
        size_t close = line.find('"', pos + 1);
        if (close == std::string_view::npos) {
          item.text = std::string(line.substr(pos + 1));
          pos = n;
        } else {
          item.text = std::string(line.substr(pos + 1, close - pos - 1));
          pos = close + 1;
          skipBlanks();
        }
      } else {
        size_t end = line.find(',', pos);
        if (end == std::string_view::npos) end = n;
        std::string_view text = line.substr(pos, end - pos);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        item.text = std::string(text);
        pos = end;
      }
    }
    result.items.push_back(std::move(item));
    bool last = k + 1 == kinds.size();
    if (last) {
      if (pos != n) return {ParseError::kRedo, {}};
    } else {
      if (pos >= n || line[pos] != ',') return {ParseError::kRedo, {}};
      ++pos;
    }
  }
  return result;
}

}  // namespace console
