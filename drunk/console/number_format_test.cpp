#include "drunk/console/number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace console {
namespace {

struct Case {
  float value;
  const char* text;
};

TEST(NumberTextTest, WritesTheDocumentedExamples) {
  const Case cases[] = {
      {0.0f, " 0"},
      {1.0f, " 1"},
      {-2.5f, "-2.5"},
      {0.5f, " .5"},
      {0.54f, " .54"},
      {0.08f, " .08"},
      {1.08f, " 1.08"},
      {2.0f / 3.0f, " .6666667"},
      {3.14159265f, " 3.141593"},
      {1234567.0f, " 1234567"},
      {12345678.0f, " 1.234568E+07"},
      {1000000.0f, " 1000000"},
      {10000000.0f, " 1E+07"},
      {0.0000001f, " .0000001"},
      {0.00000015f, " 1.5E-07"},
      {0.00000001f, " 1E-08"},
      {1E+38f, " 1E+38"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberText(c.value), c.text) << c.value;
}

TEST(NumberTextTest, ChoosesBetweenFixedAndExponentFormAtSevenDigits) {
  const Case cases[] = {
      {-0.5f, "-.5"},
      {-0.0f, " 0"},  // zero has no sign
      {100.0f, " 100"},
      {9999999.0f, " 9999999"},        // seven digits before the point
      {9999999.5f, " 1E+07"},          // rounds up into a new digit
      {0.1234567f, " .1234567"},       // seven after the point
      {0.01234567f, " 1.234567E-02"},  // eight after the point with the zero
      {0.0123456f, " .0123456"},       // exactly seven after the point
      {123.4567f, " 123.4567"},
      {1.5e10f, " 1.5E+10"},
      {-1.5e-10f, "-1.5E-10"},
      {FLT_MAX, " 3.402823E+38"},
      {FLT_MIN, " 1.175494E-38"},
      {std::bit_cast<float>(1u), " 1.401298E-45"},  // the smallest subnormal
      {0.024999999f, " .025"},
      {0.02376f, " .02376"},
      {0.1188f, " .1188"},
      // Beyond the range that line input accepts, but arithmetic can get there.
      {INFINITY, " INF"},
      {-INFINITY, "-INF"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberText(c.value), c.text) << c.value;
}

// The seven digits are rounded from the value's first 16 digits. A
// double-precision conversion with correct rounding gives those 16 digits,
// so it serves as the reference, on a stride through every float's bits.
std::string ReferenceText(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15e", double(std::fabs(v)));
  std::string mantissa = std::string(1, buf[0]) + std::string(buf + 2, 15);
  int exponent = std::atoi(buf + 18);
  // Round the 16 digits to 7.
  bool up = mantissa[7] >= '5';
  std::string d = mantissa.substr(0, 7);
  int p = exponent + 1;
  if (up) {
    int i = 6;
    while (i >= 0 && d[size_t(i)] == '9') d[size_t(i--)] = '0';
    if (i < 0) {
      d = "1000000";
      ++p;
    } else {
      ++d[size_t(i)];
    }
  }
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  int n = int(d.size());
  std::string out(1, v < 0 ? '-' : ' ');
  if (p <= 7 && n - p <= 7) {
    if (p <= 0) return out + "." + std::string(size_t(-p), '0') + d;
    if (p < n) return out + d.substr(0, size_t(p)) + "." + d.substr(size_t(p));
    return out + d + std::string(size_t(p - n), '0');
  }
  out += d.substr(0, 1);
  if (n > 1) out += "." + d.substr(1);
  char e[16];
  std::snprintf(e, sizeof e, "E%c%02d", p - 1 < 0 ? '-' : '+', std::abs(p - 1));
  return out + e;
}

TEST(NumberTextTest, AgreesWithSixteenDigitRoundingAcrossTheRange) {
  for (uint64_t bits = 1; bits < 0x7F800000u; bits += 40503) {
    float v = std::bit_cast<float>(uint32_t(bits));
    ASSERT_EQ(NumberText(v), ReferenceText(v)) << std::hexfloat << v;
    ASSERT_EQ(NumberText(-v), ReferenceText(-v)) << std::hexfloat << v;
  }
}

}  // namespace
}  // namespace console
