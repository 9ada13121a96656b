/*
 * Checks the table from browser key codes to PC keys from both sides: chosen codes must give exact
 * keys, and the list of held-back codes must agree with the keyboard's own list of keys.
 */
#include "pc/host/web/keymap.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace pc::web {
namespace {

using keys::kExtended;

TEST(WebKeymap, KeyPositionsBecomePcKeys) {
  struct Case {
    const char* code;
    bool ctrl, alt, shift;
    // The set-1 make code, with kExtended marking an E0 prefix: Enter is 0x1C, NumpadEnter the
    // same code extended.
    keys::Key want;
  } cases[] = {
      {"KeyA", false, false, false, 0x1E},
      {"Escape", false, false, false, 0x01},
      {"Enter", false, false, false, 0x1C},
      {"NumpadEnter", false, false, false, kExtended | 0x1C},
      {"NumpadSubtract", false, false, false, 0x4A},
      {"NumpadAdd", false, false, false, 0x4E},
      {"NumpadDivide", false, false, false, kExtended | 0x35},
      {"Numpad7", false, false, false, 0x47},
      {"Home", false, false, false, kExtended | 0x47},
      {"ArrowUp", false, false, false, kExtended | 0x48},
      {"ControlRight", false, false, false, kExtended | 0x1D},
      {"AltRight", false, false, false, kExtended | 0x38},
      {"Backquote", false, false, false, 0x29},
      {"IntlBackslash", false, false, false, 0x56},
      {"F11", false, false, false, 0x57},
      {"Pause", false, false, false, keys::kPause},
      {"Pause", true, false, false, keys::kBreak},
      {"PrintScreen", false, false, false, keys::kPrintScreen},
      {"PrintScreen", false, true, false, 0x54},  // SysRq
      {"PrintScreen", false, false, true, kExtended | 0x37},
  };
  for (const Case& c : cases) {
    auto key = KeyForCode(c.code, c.ctrl, c.alt, c.shift);
    // Stops the test here, since the next line dereferences the optional.
    ASSERT_TRUE(key) << c.code;
    EXPECT_EQ(*key, c.want) << c.code;
  }
  // A code without a PC key gives an empty result, which WebHost::Key drops.
  EXPECT_FALSE(KeyForCode("AudioVolumeUp", false, false, false));
  EXPECT_FALSE(KeyForCode("", false, false, false));
}

TEST(WebKeymap, EveryKeyOfTheKeyboardCanBeReachedAndEveryCodeHeldBackIsOne) {
  std::set<keys::Key> reached;
  for (std::string_view code : KeyCodes()) {
    bool any = false;
    // Bits 0, 1 and 2 are Ctrl, Alt and Shift: mods 1 turns Pause into Break, mods 2 Print Screen
    // into SysRq.
    for (int mods = 0; mods < 8; ++mods) {
      if (auto k = KeyForCode(code, mods & 1, mods & 2, mods & 4)) {
        reached.insert(*k);
        any = true;
      }
    }
    EXPECT_TRUE(any) << code;
  }
  // Fails by name for a key that no code and modifier mix produced.
  for (const keys::NamedKey& k : keys::AllKeys()) EXPECT_TRUE(reached.count(k.key)) << k.name;
}

}  // namespace
}  // namespace pc::web
