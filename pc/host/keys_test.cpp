/*
 * Checks the key table, the byte sequences and the character strokes against values written out by
 * hand, then against rules that must hold for the whole table. The hand-written cases pin
 * particular names and codes, while the loops over AllKeys and over printable ASCII catch
 * duplicates and gaps that a new or changed row could bring in. The tests share no state and can
 * run in any order.
 */
#include "pc/host/keys.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace pc::keys {
namespace {

using Bytes = std::vector<uint8_t>;

// An expected row: `release` is empty for a key that sends nothing when it comes up.
struct NamedCodes {
  const char* name;
  Bytes make;
  Bytes release;
};

// Looks each name up and then asks for both sequences, so a wrong row in the table and a wrong
// rule for building bytes both show here.
TEST(KeysTest, NamesSendTheirSetOneCodes) {
  const NamedCodes cases[] = {
      {"a", {0x1E}, {0x9E}},
      {"A", {0x1E}, {0x9E}},  // letters name their key in either case
      {"7", {0x08}, {0x88}},
      {"\\", {0x2B}, {0xAB}},
      {"]", {0x1B}, {0x9B}},
      {"`", {0x29}, {0xA9}},
      {"/", {0x35}, {0xB5}},
      {"Enter", {0x1C}, {0x9C}},
      {"enter", {0x1C}, {0x9C}},
      {"Esc", {0x01}, {0x81}},
      {"Backspace", {0x0E}, {0x8E}},
      {"Tab", {0x0F}, {0x8F}},
      {"Space", {0x39}, {0xB9}},
      {"F1", {0x3B}, {0xBB}},
      {"F10", {0x44}, {0xC4}},
      {"F11", {0x57}, {0xD7}},
      {"F12", {0x58}, {0xD8}},
      {"PrtSc", {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
      {"Pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
      {"Break", {0xE0, 0x46, 0xE0, 0xC6}, {}},
      {"Up", {0xE0, 0x48}, {0xE0, 0xC8}},
      {"Down", {0xE0, 0x50}, {0xE0, 0xD0}},
      {"Left", {0xE0, 0x4B}, {0xE0, 0xCB}},
      {"Right", {0xE0, 0x4D}, {0xE0, 0xCD}},
      {"Home", {0xE0, 0x47}, {0xE0, 0xC7}},
      {"End", {0xE0, 0x4F}, {0xE0, 0xCF}},
      {"PgUp", {0xE0, 0x49}, {0xE0, 0xC9}},
      {"PgDn", {0xE0, 0x51}, {0xE0, 0xD1}},
      {"Ins", {0xE0, 0x52}, {0xE0, 0xD2}},
      {"Del", {0xE0, 0x53}, {0xE0, 0xD3}},
      {"KP0", {0x52}, {0xD2}},
      {"KP5", {0x4C}, {0xCC}},
      {"KP9", {0x49}, {0xC9}},
      {"KP.", {0x53}, {0xD3}},
      {"KP/", {0xE0, 0x35}, {0xE0, 0xB5}},
      {"KP*", {0x37}, {0xB7}},
      {"KP-", {0x4A}, {0xCA}},
      {"KP+", {0x4E}, {0xCE}},
      {"KPEnter", {0xE0, 0x1C}, {0xE0, 0x9C}},
      {"LShift", {0x2A}, {0xAA}},
      {"RShift", {0x36}, {0xB6}},
      {"LCtrl", {0x1D}, {0x9D}},
      {"RCtrl", {0xE0, 0x1D}, {0xE0, 0x9D}},
      {"LAlt", {0x38}, {0xB8}},
      {"RAlt", {0xE0, 0x38}, {0xE0, 0xB8}},
      {"CapsLock", {0x3A}, {0xBA}},
      {"NumLock", {0x45}, {0xC5}},
      {"ScrollLock", {0x46}, {0xC6}},
  };
  for (const NamedCodes& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = KeyByName(c.name);
    // An assertion rather than an expectation, because the lines below dereference the key; a name
    // that is not found ends the test here.
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(MakeCodes(*key), c.make);
    EXPECT_EQ(BreakCodes(*key), c.release);
  }
}

// Neither key has a name, so they are tested by value. Both take the ordinary path: 0x54 comes up
// as 0xD4, and kPrintScreenAlone, 0x137, gets the E0 prefix.
TEST(Keys, PrintScreenWithAModifierSendsWhatAPcKeyboardDoes) {
  EXPECT_EQ(MakeCodes(kSysRq), (std::vector<uint8_t>{0x54}));
  EXPECT_EQ(BreakCodes(kSysRq), (std::vector<uint8_t>{0xD4}));
  EXPECT_EQ(MakeCodes(kPrintScreenAlone), (std::vector<uint8_t>{0xE0, 0x37}));
  EXPECT_EQ(BreakCodes(kPrintScreenAlone), (std::vector<uint8_t>{0xE0, 0xB7}));
}

// Names must match in full: "Enter " with its trailing blank fails, and so does "Shift", since the
// table knows only LShift and RShift. "\xC3\xA9" is two bytes long and is therefore looked up as a
// long name.
TEST(KeysTest, NamesThatAreNoKey) {
  // A shifted character is not the name of a key: its key types another.
  for (const char* name : {"", "Foo", "!", "{", "~", "KP", "F13", "F0", "Shift", "Ctrl", "ab",
                           "Enter ", "\xC3\xA9", "KP10"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(KeyByName(name).has_value());
  }
  EXPECT_TRUE(MakeCodes(0x7F).empty());
  EXPECT_TRUE(BreakCodes(kExtended | 0x1E).empty());
}

TEST(KeysTest, TheKeyboardHasOneHundredAndFourDistinctKeys) {
  std::set<Bytes> makes;
  std::set<std::string> names;
  for (const NamedKey& k : AllKeys()) {
    SCOPED_TRACE(std::string(k.name));
    // The lookup returns the first match, so a name used twice would give the wrong key for its
    // second row and fail here.
    EXPECT_EQ(KeyByName(k.name), k.key);
    Bytes make = MakeCodes(k.key);
    // insert reports false in `second` when the same bytes are already in the set.
    EXPECT_TRUE(makes.insert(make).second) << "two keys send the same bytes";
    names.insert(std::string(k.name));
    // These two break the rule checked below: Pause sends no break, and Print Screen releases its
    // two parts in reverse order.
    if (k.key == kPause || k.key == kPrintScreen) continue;
    // A plain key comes up with its make code's bit 7 set, after the same prefix.
    Bytes up = make;
    // Only the last byte changes: E0 48 becomes E0 C8.
    up.back() |= 0x80;
    EXPECT_EQ(BreakCodes(k.key), up);
    // If bit 7 were already set in the make code, going down and coming up would send the same
    // bytes.
    EXPECT_LT(make.back(), 0x80);
  }
  // The sets are counted, not the rows, so a duplicate would lower the total.
  EXPECT_EQ(makes.size(), 104u);
  EXPECT_EQ(names.size(), 104u);
}

// Pairs the two characters of many keys, so that a slip between the shifted and unshifted strings
// shows up as a wrong key.
TEST(KeysTest, UsLayoutStrokes) {
  const std::map<char, Stroke> cases = {
      {'a', {0x1E, false}},  {'A', {0x1E, true}},     {'z', {0x2C, false}},  {'Z', {0x2C, true}},
      {'1', {0x02, false}},  {'!', {0x02, true}},     {'0', {0x0B, false}},  {')', {0x0B, true}},
      {'@', {0x03, true}},   {'^', {0x07, true}},     {'`', {0x29, false}},  {'~', {0x29, true}},
      {'-', {0x0C, false}},  {'_', {0x0C, true}},     {'=', {0x0D, false}},  {'+', {0x0D, true}},
      {'[', {0x1A, false}},  {'{', {0x1A, true}},     {']', {0x1B, false}},  {'}', {0x1B, true}},
      {'\\', {0x2B, false}}, {'|', {0x2B, true}},     {';', {0x27, false}},  {':', {0x27, true}},
      {'\'', {0x28, false}}, {'"', {0x28, true}},     {',', {0x33, false}},  {'<', {0x33, true}},
      {'.', {0x34, false}},  {'>', {0x34, true}},     {'/', {0x35, false}},  {'?', {0x35, true}},
      {' ', {0x39, false}},  {'\t', {0x0F, false}},   {'\r', {0x1C, false}}, {'\n', {0x1C, false}},
      {'\b', {0x0E, false}}, {'\x1B', {0x01, false}},
  };
  for (const auto& [c, expected] : cases) {
    // The character is reported as a number because several of the cases cannot be printed.
    SCOPED_TRACE(testing::Message() << "char " << int(c));
    auto stroke = StrokeForChar(c);
    ASSERT_TRUE(stroke.has_value());
    EXPECT_EQ(stroke->key, expected.key);
    EXPECT_EQ(stroke->shift, expected.shift);
  }
  // The last two are negative where char is signed, and must still find no stroke.
  for (char c : {'\0', '\x01', '\x7F', '\x80', '\xFF'}) EXPECT_FALSE(StrokeForChar(c).has_value());
}

// Runs over 0x20 to 0x7E. A stroke is the key together with Shift, so 'a' and 'A' share key 0x1E
// but count as different.
TEST(KeysTest, EveryPrintableCharacterHasItsOwnStroke) {
  std::set<std::pair<Key, bool>> seen;
  for (int c = 0x20; c < 0x7F; ++c) {
    SCOPED_TRACE(char(c));
    auto stroke = StrokeForChar(char(c));
    ASSERT_TRUE(stroke.has_value());
    EXPECT_TRUE(seen.insert({stroke->key, stroke->shift}).second);
    // An unshifted character is the name of the key that types it.
    if (!stroke->shift && c != ' ') {
      // Space is left out because its key is named "Space"; a single blank names no key.
      EXPECT_EQ(KeyByName(std::string(1, char(c))), stroke->key);
    }
  }
}

}  // namespace
}  // namespace pc::keys
