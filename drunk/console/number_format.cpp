#include "drunk/console/number_format.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace console {
namespace {

// A non-negative integer in base 10^9, least significant limb first. A
// float's exact value needs at most 128 bits before the point and 149
// decimal places after it, so a handful of limbs always suffice.
class Decimal {
 public:
  explicit Decimal(uint32_t v) {
    limbs_.push_back(v % kBase);
    if (v >= kBase) limbs_.push_back(v / kBase);
  }

  void MultiplyBy(uint32_t factor) {
    uint64_t carry = 0;
    for (uint32_t& limb : limbs_) {
      uint64_t product = uint64_t(limb) * factor + carry;
      limb = uint32_t(product % kBase);
      carry = product / kBase;
    }
    while (carry != 0) {
      limbs_.push_back(uint32_t(carry % kBase));
      carry /= kBase;
    }
  }

  std::string Digits() const {
    std::string out = std::to_string(limbs_.back());
    for (size_t i = limbs_.size() - 1; i-- > 0;) {
      std::string part = std::to_string(limbs_[i]);
      out.append(9 - part.size(), '0');
      out += part;
    }
    return out;
  }

 private:
  static constexpr uint32_t kBase = 1000000000;
  std::vector<uint32_t> limbs_;
};

// Every significant digit of a positive finite float, and the power of ten
// p with value = 0.digits x 10^p.
struct ExactDigits {
  std::string digits;
  int pointPosition;
};

ExactDigits ExactDecimal(float magnitude) {
  // memcpy, not std::bit_cast: the C++ library of the WebAssembly build lacks it.
  uint32_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  int biased = int((bits >> 23) & 0xFF);
  uint32_t mantissa = bits & 0x7FFFFF;
  int exponent;  // value = mantissa x 2^exponent
  if (biased == 0) {
    exponent = -149;  // subnormal
  } else {
    mantissa |= 0x800000;
    exponent = biased - 150;
  }
  Decimal n(mantissa);
  int decimalPlaces = 0;
  if (exponent >= 0) {
    for (int i = 0; i < exponent; ++i) n.MultiplyBy(2);
  } else {
    // m x 2^-k = m x 5^k / 10^k
    for (int i = 0; i < -exponent; ++i) n.MultiplyBy(5);
    decimalPlaces = -exponent;
  }
  std::string digits = n.Digits();
  int pointPosition = int(digits.size()) - decimalPlaces;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return {digits, pointPosition};
}

// Rounds the digit string to `keep` digits, half up; a carry out of the
// first digit gives "1" one place higher.
void RoundTo(std::string& digits, int& pointPosition, size_t keep) {
  if (digits.size() <= keep) return;
  bool up = digits[keep] >= '5';
  digits.resize(keep);
  if (!up) return;
  size_t i = keep;
  while (i > 0) {
    --i;
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.assign(1, '1');
  ++pointPosition;
}

}  // namespace

std::string NumberText(float v) {
  std::string out(1, std::signbit(v) && v != 0 ? '-' : ' ');
  if (std::isnan(v)) return out + "NAN";
  if (std::isinf(v)) return out + "INF";
  if (v == 0) return out + "0";

  ExactDigits exact = ExactDecimal(std::fabs(v));
  std::string d = exact.digits;
  int p = exact.pointPosition;
  // Sixteen digits first, as a double-precision conversion would give them;
  // the seven shown are rounded from those, not from the exact value.
  RoundTo(d, p, 16);
  RoundTo(d, p, 7);
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  int n = int(d.size());

  if (p <= 7 && n - p <= 7) {
    if (p <= 0) {
      out += '.';
      out.append(size_t(-p), '0');
      out += d;
    } else if (p < n) {
      out += d.substr(0, size_t(p));
      out += '.';
      out += d.substr(size_t(p));
    } else {
      out += d;
      out.append(size_t(p - n), '0');
    }
    return out;
  }

  out += d[0];
  if (n > 1) {
    out += '.';
    out += d.substr(1);
  }
  int e = p - 1;
  out += 'E';
  out += e < 0 ? '-' : '+';
  std::string exponentDigits = std::to_string(std::abs(e));
  if (exponentDigits.size() < 2) out += '0';
  out += exponentDigits;
  return out;
}

}  // namespace console
