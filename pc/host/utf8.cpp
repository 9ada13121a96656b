/*
 * Strict UTF-8 decoding, one character per call, and on top of it a single pass over a text that
 * writes controls and undecodable bytes in visible form.
 */
#include "pc/host/utf8.h"

#include <cstdint>
#include <cstdio>

namespace pc {

bool NextUtf8Char(std::string_view bytes, size_t& i, char32_t& c) {
  const uint8_t lead = uint8_t(bytes[i]);
  size_t extra = 0;
  char32_t code = 0;
  if (lead < 0x80) {
    code = lead;
  } else if (lead >= 0xC2 && lead < 0xE0) {
    extra = 1, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    extra = 2, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    extra = 3, code = lead & 0x07;
  } else {
    return false;
  }
  // Keeps the loop below inside the text: for a final E2 99, extra is 2 and two bytes remain, so
  // it fails here.
  if (bytes.size() - i <= extra) return false;
  for (size_t k = 1; k <= extra; ++k) {
    const uint8_t b = uint8_t(bytes[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    code = code << 6 | (b & 0x3F);
  }
  // Indexed by the number of continuation bytes: E0 80 AF gives 0x2F, below 0x800, so it is
  // refused as overlong.
  static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return false;
  c = code;
  i += extra + 1;
  return true;
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char buf[16];
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = uint8_t(text[i]);
    const size_t at = i;
    char32_t c = 0;
    // A failed decode leaves i in place, so one byte is quoted and decoding resumes at the next.
    if (!NextUtf8Char(text, i, c)) {
      std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(b));
      out += buf;
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(c));
      out += buf;
    } else if (c >= 0x80 && c < 0xA0) {
      std::snprintf(buf, sizeof buf, "U+%04X", unsigned(c));
      out += buf;
    } else {
      out.append(text.substr(at, i - at));
    }
  }
  return out;
}

}  // namespace pc
