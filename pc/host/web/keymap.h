// The browser's key positions (KeyboardEvent.code, which names the key's
// place on the keyboard, not its label) as the keys of a 104-key US PC
// keyboard.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "pc/host/keys.h"

namespace pc::web {

// The PC key at `code`. Pause held with Ctrl is Break, Print Screen with
// Alt is SysRq and with Shift or Ctrl sends only its E0 37, as a PC
// keyboard does.
std::optional<keys::Key> KeyForCode(std::string_view code, bool ctrl, bool alt, bool shift);

// Every code that KeyForCode knows: the keys the page holds back from
// the browser while the screen has the focus.
std::vector<std::string_view> KeyCodes();

}  // namespace pc::web
