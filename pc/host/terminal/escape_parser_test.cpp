#include "pc/host/terminal/escape_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace pc::term {
namespace {

using keys::kExtended;

KeyStroke K(keys::Key key, const char* mods = "") {
  KeyStroke k;
  k.key = key;
  for (const char* m = mods; *m; ++m) {
    if (*m == 's') k.shift = true;
    if (*m == 'c') k.ctrl = true;
    if (*m == 'a') k.alt = true;
  }
  return k;
}

KeyStroke AltCode(int code) {
  KeyStroke k;
  k.altCode = code;
  return k;
}

std::vector<KeyStroke> ParseAll(std::string_view bytes) {
  EscapeParser p;
  std::vector<KeyStroke> out;
  p.Feed(bytes, out);
  p.Flush(out);
  return out;
}

std::string Show(const std::vector<KeyStroke>& ks) {
  std::string s;
  for (const KeyStroke& k : ks) {
    char b[64];
    std::snprintf(b, sizeof b, "[%03X%s%s%s alt=%d]", k.key, k.shift ? " S" : "",
                  k.ctrl ? " C" : "", k.alt ? " A" : "", k.altCode);
    s += b;
  }
  return s;
}

struct Case {
  const char* bytes;
  std::vector<KeyStroke> want;
};

// What common terminals send for their keys.
const Case kCases[] = {
    {"a", {K(0x1E)}},
    {"A", {K(0x1E, "s")}},
    {"1!", {K(0x02), K(0x02, "s")}},
    {"\r", {K(0x1C)}},
    {"\t", {K(0x0F)}},
    {"\x7f", {K(0x0E)}},
    {"\b", {K(0x0E)}},
    {"\x03", {K(0x2E, "c")}},  // Ctrl+C is a key, not a signal
    {"\x1a", {K(0x2C, "c")}},
    {"\x1c", {K(0x2B, "c")}},
    {"\x00", {K(0x03, "c")}},
    {"\x1b[A\x1b[B\x1b[C\x1b[D",
     {K(kExtended | 0x48), K(kExtended | 0x50), K(kExtended | 0x4D), K(kExtended | 0x4B)}},
    {"\x1bOA\x1bOD", {K(kExtended | 0x48), K(kExtended | 0x4B)}},
    {"\x1b[H\x1b[F\x1bOH\x1bOF",
     {K(kExtended | 0x47), K(kExtended | 0x4F), K(kExtended | 0x47), K(kExtended | 0x4F)}},
    {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
     {K(kExtended | 0x47), K(kExtended | 0x4F), K(kExtended | 0x47), K(kExtended | 0x4F)}},
    {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
     {K(kExtended | 0x52), K(kExtended | 0x53), K(kExtended | 0x49), K(kExtended | 0x51)}},
    {"\x1bOP\x1bOQ\x1bOR\x1bOS", {K(0x3B), K(0x3C), K(0x3D), K(0x3E)}},
    {"\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
     {K(0x3B), K(0x3F), K(0x40), K(0x44), K(0x57), K(0x58)}},
    {"\x1b[[A\x1b[[E", {K(0x3B), K(0x3F)}},  // the Linux console's F1 and F5
    {"\x1b[1;5C", {K(kExtended | 0x4D, "c")}},
    {"\x1b[1;2A", {K(kExtended | 0x48, "s")}},
    {"\x1b[1;3D", {K(kExtended | 0x4B, "a")}},
    {"\x1b[5;5~", {K(kExtended | 0x49, "c")}},
    {"\x1b[15;2~", {K(0x3F, "s")}},
    {"\x1b[1;5P", {K(0x3B, "c")}},
    {"\x1bO5A", {K(kExtended | 0x48, "c")}},
    {"\x1b[Z", {K(0x0F, "s")}},
    {"\x1bOm\x1bOk\x1bOj\x1bOo\x1bOM",
     {K(0x4A), K(0x4E), K(0x37), K(kExtended | 0x35), K(kExtended | 0x1C)}},
    {"\x1bOp\x1bOq\x1bOy\x1bOn", {K(0x52), K(0x4F), K(0x49), K(0x53)}},
    {"\x1bx", {K(0x2D, "a")}},
    {"\x1bX", {K(0x2D, "sa")}},
    {"\x1b\x03", {K(0x2E, "ca")}},
    {"\x1b\x1b[A", {K(kExtended | 0x48, "a")}},
    {"\x1b[97;5u\x1b[13u", {K(0x1E, "c"), K(0x1C)}},
    {"\x1b", {K(0x01)}},
    {"\x1b\x1b", {K(0x01), K(0x01)}},  // Esc pressed twice, not Alt+Esc
    {"\x1b\x1bx", {K(0x01), K(0x2D, "a")}},
    {"\x1b[", {K(0x1A, "a")}},  // Alt+[ when nothing follows
    {"é½░", {AltCode(0x82), AltCode(0xAB), AltCode(0xB0)}},
    // Not keys: reports, mouse, paste brackets, unknown sequences, bytes
    // that are no character.
    {"\x1b[200~\x1b[201~", {}},
    {"\x1b[<0;10;5M\x1b[?1;2c\x1b[99~\x1b[1;5X", {}},
    {"\x80\xff\xc3", {}},
    {"\xe2\x82\xac", {}},  // €: code page 437 has none
};

TEST(EscapeParser, TerminalKeysBecomeStrokes) {
  for (const Case& c : kCases) {
    std::string_view bytes(c.bytes, c.bytes[0] == 0 ? 1 : std::strlen(c.bytes));
    EXPECT_EQ(Show(ParseAll(bytes)), Show(c.want))
        << "bytes: " << testing::PrintToString(std::string(bytes));
  }
}

TEST(EscapeParser, BytesSplitAnywhereGiveTheSameStrokes) {
  for (const Case& c : kCases) {
    std::string_view bytes(c.bytes, c.bytes[0] == 0 ? 1 : std::strlen(c.bytes));
    EscapeParser p;
    std::vector<KeyStroke> out;
    for (char b : bytes) p.Feed(std::string_view(&b, 1), out);
    p.Flush(out);
    EXPECT_EQ(Show(out), Show(c.want)) << "bytes: " << testing::PrintToString(std::string(bytes));
  }
}

TEST(EscapeParser, AnEscapeWaitsUntilFlushed) {
  EscapeParser p;
  std::vector<KeyStroke> out;
  p.Feed("\x1b", out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(p.Pending());
  EXPECT_TRUE(p.PendingEscape()) << "may be the Esc key";
  p.Feed("[", out);
  EXPECT_TRUE(p.Pending());
  EXPECT_FALSE(p.PendingEscape()) << "a sequence has begun";
  p.Feed("A", out);
  EXPECT_FALSE(p.Pending());
  EXPECT_EQ(Show(out), Show({K(kExtended | 0x48)}));
  p.Feed("\x1b\x1b", out);
  EXPECT_TRUE(p.PendingEscape()) << "Esc twice, or Alt with a sequence to come";
}

TEST(EscapeParser, AnEndlessSequenceIsDroppedNotKept) {
  EscapeParser p;
  std::vector<KeyStroke> out;
  p.Feed("\x1b[", out);
  for (int i = 0; i < 10000; ++i) p.Feed("1", out);
  p.Feed("\x1b[A", out);
  p.Flush(out);
  // Alt+[ and the digits as typed, then the arrow that came after them.
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(Show({out.back()}), Show({K(kExtended | 0x48)}));
  EXPECT_FALSE(p.Pending());
}

TEST(EscapeParser, ScanCodesWrapTheKeyInItsModifiers) {
  struct ScanCase {
    KeyStroke stroke;
    std::vector<uint8_t> want;
  } cases[] = {
      {K(0x1E), {0x1E, 0x9E}},
      {K(0x1E, "s"), {0x2A, 0x1E, 0x9E, 0xAA}},
      {K(0x2E, "c"), {0x1D, 0x2E, 0xAE, 0x9D}},
      {K(kExtended | 0x4D, "ca"), {0x1D, 0x38, 0xE0, 0x4D, 0xE0, 0xCD, 0xB8, 0x9D}},
      // é typed as Alt with keypad 1, 3, 0.
      {AltCode(130), {0x38, 0x4F, 0xCF, 0x51, 0xD1, 0x52, 0xD2, 0xB8}},
  };
  for (const ScanCase& c : cases) EXPECT_EQ(ScanCodes(c.stroke), c.want) << Show({c.stroke});
}

}  // namespace
}  // namespace pc::term
