/*
 * Runs a table of inputs through the quoting, once and then again on its own result, expecting the
 * same text both times.
 */
#include "pc/host/utf8.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

TEST(Printable, ControlsAndBrokenBytesAreQuotedAndTextStays) {
  struct Case {
    // A view can carry its length, which keeps the zero byte in the last case. Literals are split
    // after \x9b because the hex escape would otherwise take in the digits 31.
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"plain text, 'quoted' \\ and all", "plain text, 'quoted' \\ and all"},
      {"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
      {"line\nbreak\ttab\rreturn", "line\\x0Abreak\\x09tab\\x0Dreturn"},
      {"del\x7f", "del\\x7F"},
      {"CSI \xc2\x9b"
       "31m",
       "CSI U+009B31m"},
      {"an 8-bit CSI \x9b"
       "31m",
       "an 8-bit CSI \\x9B31m"},
      {"Gr\xc3\xbc\xc3\x9f \xe2\x99\xa5 \xf0\x9f\x8d\xba",
       "Gr\xc3\xbc\xc3\x9f \xe2\x99\xa5 \xf0\x9f\x8d\xba"},
      {"cut \xe2\x99", "cut \\xE2\\x99"},
      {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
      {std::string_view("nul\0here", 8), "nul\\x00here"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Printable(c.in), c.out) << c.in;
    EXPECT_EQ(Printable(Printable(c.in)), c.out) << "quoted twice: " << c.in;
  }
}

}  // namespace
}  // namespace pc
