// What the text sources share: errors that point into a file, UTF-8 read
// with each character's line and column, and code page 437 both ways.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace intro::pack {

// A source that breaks a rule. The message names the file and the line
// (and column) or the field, then what is wrong; the parts are kept apart
// too, so that an editor can put the message beside what it names.
struct SourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
  SourceError(const std::string& message, std::string inFile, int atLine, int atColumn,
              std::string why)
      : std::runtime_error(message),
        file(std::move(inFile)),
        line(atLine),
        column(atColumn),
        reason(std::move(why)) {}
  std::string file;  // empty when the message names no source file
  int line = 0;
  int column = 0;
  std::string reason;  // the message without its place
};

// "file:line:column: what", leaving out a line or column of 0.
[[noreturn]] void Fail(const std::string& file, int line, int column, const std::string& what);

struct Char {
  char32_t code = 0;
  int line = 1;
  int column = 1;  // counted in characters, from 1
};

// Decodes UTF-8, each line break (LF, or CR LF) coming through as one '\n'
// unless `lines` is false. A byte sequence that is not UTF-8 fails with its
// place.
std::vector<Char> DecodeUtf8(std::string_view bytes, const std::string& file, bool lines = true);

// A text source without the byte order mark an editor may put before its
// first line.
std::string_view WithoutByteOrderMark(std::string_view bytes);

// The code page 437 byte that shows `c`, or -1.
int ByteOf(char32_t c);
// How a message quotes a character: 'A', or U+0009 for one that does not
// show (controls, spaces other than the blank, marks of no width).
std::string Quote(char32_t c);

void AppendUtf8(std::string& out, char32_t c);
std::string ShowByte(uint8_t b);  // the character that shows byte b, as UTF-8

// A TOML basic string holding `text` (UTF-8), with quotes, backslashes and
// characters an editor would hide written as escapes.
std::string TomlString(std::string_view text);

}  // namespace intro::pack
