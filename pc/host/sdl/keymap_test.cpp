#include "pc/host/sdl/keymap.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <set>

namespace pc::sdl {
namespace {

using keys::kExtended;

TEST(Keymap, KeyPositionsBecomePcKeys) {
  struct Case {
    SDL_Scancode scancode;
    bool ctrl, alt, shift;
    keys::Key want;
  } cases[] = {
      {SDL_SCANCODE_A, false, false, false, 0x1E},
      {SDL_SCANCODE_ESCAPE, false, false, false, 0x01},
      {SDL_SCANCODE_RETURN, false, false, false, 0x1C},
      {SDL_SCANCODE_KP_ENTER, false, false, false, kExtended | 0x1C},
      {SDL_SCANCODE_KP_MINUS, false, false, false, 0x4A},
      {SDL_SCANCODE_KP_PLUS, false, false, false, 0x4E},
      {SDL_SCANCODE_KP_DIVIDE, false, false, false, kExtended | 0x35},
      {SDL_SCANCODE_KP_7, false, false, false, 0x47},
      {SDL_SCANCODE_HOME, false, false, false, kExtended | 0x47},
      {SDL_SCANCODE_UP, false, false, false, kExtended | 0x48},
      {SDL_SCANCODE_RCTRL, false, false, false, kExtended | 0x1D},
      {SDL_SCANCODE_RALT, false, false, false, kExtended | 0x38},
      {SDL_SCANCODE_F11, false, false, false, 0x57},
      {SDL_SCANCODE_PAUSE, false, false, false, keys::kPause},
      {SDL_SCANCODE_PAUSE, true, false, false, keys::kBreak},
      {SDL_SCANCODE_PRINTSCREEN, false, false, false, keys::kPrintScreen},
      {SDL_SCANCODE_PRINTSCREEN, false, true, false, 0x54},  // SysRq
      {SDL_SCANCODE_PRINTSCREEN, false, false, true, kExtended | 0x37},
  };
  for (const Case& c : cases) {
    auto key = KeyForScancode(c.scancode, c.ctrl, c.alt, c.shift);
    ASSERT_TRUE(key) << SDL_GetScancodeName(c.scancode);
    EXPECT_EQ(*key, c.want) << SDL_GetScancodeName(c.scancode);
  }
  EXPECT_FALSE(KeyForScancode(SDL_SCANCODE_VOLUMEUP, false, false, false));
}

TEST(Keymap, EveryKeyOfTheKeyboardCanBeReached) {
  std::set<keys::Key> reached;
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc)
    for (int mods = 0; mods < 8; ++mods)
      if (auto k = KeyForScancode(sc, mods & 1, mods & 2, mods & 4)) reached.insert(*k);
  for (const keys::NamedKey& k : keys::AllKeys()) EXPECT_TRUE(reached.count(k.key)) << k.name;
}

TEST(Keymap, HostKeysAreOnlyTheirCombinations) {
  struct Case {
    SDL_Scancode scancode;
    bool ctrl, alt, shift;
    HostKey want;
  } cases[] = {
      {SDL_SCANCODE_RETURN, false, true, false, HostKey::kFullScreen},
      {SDL_SCANCODE_KP_ENTER, false, true, false, HostKey::kFullScreen},
      {SDL_SCANCODE_RETURN, false, false, false, HostKey::kNone},
      {SDL_SCANCODE_F12, false, false, false, HostKey::kIntegerScaling},
      {SDL_SCANCODE_F12, false, false, true, HostKey::kIntegerScaling},
      {SDL_SCANCODE_F12, true, false, false, HostKey::kNone},
      {SDL_SCANCODE_F5, true, false, false, HostKey::kScreenshot},
      {SDL_SCANCODE_F5, true, false, true, HostKey::kRecording},
      {SDL_SCANCODE_F5, true, true, true, HostKey::kNone},
      {SDL_SCANCODE_F5, false, false, true, HostKey::kNone},
      {SDL_SCANCODE_F5, false, false, false, HostKey::kNone},
      {SDL_SCANCODE_F5, true, true, false, HostKey::kNone},
      {SDL_SCANCODE_F6, true, false, true, HostKey::kSaveRun},
      {SDL_SCANCODE_F6, true, false, false, HostKey::kNone},
      {SDL_SCANCODE_F6, false, false, true, HostKey::kNone},
      {SDL_SCANCODE_F6, true, true, true, HostKey::kNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HostKeyFor(c.scancode, c.ctrl, c.alt, c.shift), c.want)
        << SDL_GetScancodeName(c.scancode) << c.ctrl << c.alt << c.shift;
}

}  // namespace
}  // namespace pc::sdl
