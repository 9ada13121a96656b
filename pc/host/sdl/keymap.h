// SDL's key positions (scan codes, which follow the key's place on the
// keyboard, not its label) as the keys of a 104-key US PC keyboard.
#pragma once

#include <optional>

#include "pc/host/keys.h"

namespace pc::sdl {

// The PC key at SDL scan code `scancode`. Pause held with Ctrl is Break,
// Print Screen with Alt is SysRq and with Shift or Ctrl sends only its
// E0 37, as a PC keyboard does.
std::optional<keys::Key> KeyForScancode(int scancode, bool ctrl, bool alt, bool shift);

// Keys the window keeps for itself.
enum class HostKey { kNone, kFullScreen, kIntegerScaling, kScreenshot, kRecording, kSaveRun };
HostKey HostKeyFor(int scancode, bool ctrl, bool alt, bool shift);

}  // namespace pc::sdl
