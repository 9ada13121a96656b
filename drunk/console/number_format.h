// The number format of the console: how every single-precision value the
// user sees is written.
#pragma once

#include <string>

namespace console {

// The value as text: a sign character ("-" or a blank), then at most seven
// significant digits in fixed or exponent form. The digits come from the
// exact value of the float rounded to 16 digits and then to 7, so a value
// such as 0.1f, whose exact expansion is 0.100000001490116..., reads ".1".
std::string NumberText(float v);

}  // namespace console
