/*
 * Decodes UTF-8 into characters that carry their line and column, and writes characters back out
 * as UTF-8, as quotes for messages or as TOML strings. Decoding errors leave through Fail, which
 * throws, so DecodeUtf8 returns a whole text or nothing. Quote and TomlString both build on
 * AppendUtf8 and keep no state between calls.
 */
#include "intro/data/pack/text.h"

#include <cstdio>

#include "pc/cp437.h"
#include "pc/host/utf8.h"

namespace intro::pack {

void Fail(const std::string& file, int line, int column, const std::string& what) {
  // Keys, names and lines come from the source as they are: no control
  // character of theirs reaches a terminal or a page raw.
  std::string where = pc::Printable(file);
  if (line > 0) where += ":" + std::to_string(line);
  if (line > 0 && column > 0) where += ":" + std::to_string(column);
  const std::string shown = pc::Printable(what);
  // The error keeps the file name as given, while the message holds its printable form. A column
  // without a line is dropped here too, so the fields agree with the message.
  throw SourceError(where + ": " + shown, file, line, line > 0 ? column : 0, shown);
}

std::vector<Char> DecodeUtf8(std::string_view bytes, const std::string& file, bool lines) {
  std::vector<Char> out;
  int line = 1, column = 1;
  for (size_t i = 0; i < bytes.size();) {
    // Steps onto the LF, so the CR leaves no Char and takes no column. A CR without an LF after it
    // stays a character of its own.
    if (lines && bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    char32_t c = 0;
    if (!pc::NextUtf8Char(bytes, i, c)) Fail(file, line, column, "not UTF-8 text");
    out.push_back({c, line, column});
    if (c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return out;
}

std::string_view WithoutByteOrderMark(std::string_view bytes) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (bytes.starts_with(kMark)) bytes.remove_prefix(kMark.size());
  return bytes;
}

int ByteOf(char32_t c) { return pc::Cp437Byte(c); }

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    // U+00E9, for example, gives C3h (C0h | 3) and then A9h (80h | 29h).
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

std::string ShowByte(uint8_t b) { return pc::Cp437ToUtf8(b); }

namespace {

// Characters that show nothing, or nothing a reader could tell from a
// blank: quoting them would look like quoting nothing.
bool Invisible(char32_t c) {
  // Everything above U+FFFF counts too, visible or not, so U+1F37A is quoted by its number.
  return c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || (c >= 0x2000 && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x2064) || c == 0x3000 ||
         c == 0xFEFF || c > 0xFFFF;
}

}  // namespace

std::string Quote(char32_t c) {
  if (Invisible(c)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", unsigned(c));
    return buf;
  }
  std::string s = "'";
  AppendUtf8(s, c);
  return s + "'";
}

std::string TomlString(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    if (!pc::NextUtf8Char(text, i, c)) {
      c = 0xFFFD;  // never met: callers hand over text they made themselves
      // Moves on whatever the failed call did with i, so the loop cannot stall.
      ++i;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        // Goes on with the for loop, past the append below, which would add the character a second
        // time.
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F || c == 0xA0) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
      out += buf;
    } else {
      AppendUtf8(out, c);
    }
  }
  return out + "\"";
}

}  // namespace intro::pack
