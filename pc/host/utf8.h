// UTF-8 read one character at a time, and text from a file or a command
// line made safe to print in a message: a crafted script line or manifest
// key must not reach the user's terminal as escape sequences that retitle
// or recolour it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pc {

// Decodes the character at bytes[i] into `c` and moves i past it; false,
// with i left alone, for bytes that are not UTF-8 (overlong forms and
// surrogates included).
bool NextUtf8Char(std::string_view bytes, size_t& i, char32_t& c);

// `text` with each control byte written as \x1B (line breaks and tabs
// too: a message is one line), each C1 control as U+009B, and each byte
// that is not part of a UTF-8 character as \xFF. Everything else, and a
// backslash, stays as it is, so printable text reads unchanged and
// quoting twice changes nothing more.
std::string Printable(std::string_view text);

}  // namespace pc
