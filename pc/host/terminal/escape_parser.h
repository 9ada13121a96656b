// Turns what a terminal sends for its keys (plain bytes, control codes,
// UTF-8, and the escape sequences of the xterm family, the Linux console
// and the keypad's application mode) into PC key strokes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host/keys.h"

namespace pc::term {

// One key pressed and released, with the modifiers held around it. A
// character the US keyboard has no key for (é, ½, ░) is typed the DOS
// way, as its code page 437 number on the keypad with Alt held.
struct KeyStroke {
  keys::Key key = 0;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  int altCode = -1;  // 0 to 255: Alt + keypad digits instead of `key`
  bool operator==(const KeyStroke&) const = default;
};

// The bytes a PC keyboard sends for a stroke: the modifiers' make codes,
// the key's make and break codes, the modifiers' break codes.
std::vector<uint8_t> ScanCodes(const KeyStroke& stroke);

class EscapeParser {
 public:
  // Takes the bytes the terminal sent and appends every stroke they
  // complete. Bytes that may begin a longer sequence are kept.
  void Feed(std::string_view bytes, std::vector<KeyStroke>& out);
  // Whether bytes are kept: a lone Esc cannot be told from the start of
  // a sequence until a moment has passed with nothing more.
  bool Pending() const { return !pending_.empty(); }
  // Whether the kept bytes are Esc alone (or twice), which may be the Esc
  // key itself; otherwise they begin a sequence that more bytes complete.
  bool PendingEscape() const {
    return !pending_.empty() && pending_.find_first_not_of('\x1b') == std::string::npos;
  }
  // That moment has passed: the kept bytes are what they are alone (a
  // lone Esc is the Esc key; Esc and a character is Alt with it).
  void Flush(std::vector<KeyStroke>& out);

 private:
  // Parses one stroke or sequence from the front of pending_; returns the
  // bytes used, or 0 when more bytes are needed.
  size_t ParseOne(std::string_view s, bool alt, bool final, std::vector<KeyStroke>& out);

  std::string pending_;
};

}  // namespace pc::term
