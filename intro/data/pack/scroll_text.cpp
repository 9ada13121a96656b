/*
 * Turns an author's scroll text into the player's bytes and back. Reading decodes the source into
 * characters with their places, makes each a glyph byte or a braced command with its parameters,
 * closes the text with a restart, and only then checks size and limits on the finished bytes. Each
 * byte is kept with the place it came from, so a fault found that late still points into the
 * source. Writing names the commands again and breaks long lines, which is harmless because
 * reading skips line breaks.
 */
#include "intro/data/pack/scroll_text.h"

#include <charconv>

#include "intro/data/layout.h"
#include "intro/data/limits.h"
#include "intro/data/pack/text.h"

namespace intro::pack {
namespace {

namespace command = layout::command;

constexpr size_t kLineLength = 64;  // where unpack starts looking for a place to break

struct Command {
  const char* name;
  uint8_t byte;
  const char* parameters;  // for messages; nullptr: none
};

// One table serves reading and writing, so a name that is written can be read again. The restart
// is absent, so an author cannot write it. ReadCommand expects three numbers for an entry with a
// parameters text and none for the others.
constexpr Command kCommands[] = {
    {"slower", command::kSlower, nullptr},
    {"faster", command::kFaster, nullptr},
    {"push", command::kPush, "FIRST END DELAY"},
    {"pop", command::kPop, nullptr},
    {"drop", command::kDrop, nullptr},
    {"copy", command::kCopy, "FIRST END DEST"},
};
constexpr const char* kGlyph = "glyph";

const Command* FindCommand(std::string_view name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

const Command* FindCommand(uint8_t byte) {
  for (const Command& c : kCommands) {
    if (byte == c.byte) return &c;
  }
  return nullptr;
}

// Needs a command byte: FindCommand's result is used without a test, so a command other than the
// restart must have its entry in kCommands.
std::string CommandValueName(uint8_t b) {
  if (b == command::kRestart) return "restart";
  return FindCommand(b)->name;
}

// Runs of blanks give no empty words. Only the blank separates, so a tab stays part of its word
// and makes that word unknown.
std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    if (j > i) words.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return words;
}

// A command's number: 0 to 255, decimal or with 0x in hexadecimal.
bool ParseByte(const std::string& word, int& value) {
  int base = 10;
  std::string_view digits = word;
  // A bare "0x" stays in base 10, where reading stops at the x and the word is refused.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // The whole word must be used up, so "12a" fails here although 12 was read; "300" and "-1" are
  // read as numbers and fail the range.
  return ec == std::errc() && end == digits.data() + digits.size() && value >= 0 && value <= 255;
}

// Good for one Run, since bytes_ is never emptied. bytes_ and where_ grow together through Put, so
// where_[n] is the place of bytes_[n]. The file name and the glyph table are held by reference and
// must outlive the parser.
class Parser {
 public:
  Parser(std::string_view source, const std::string& file, const std::array<bool, 256>& mapped)
      : file_(file), mapped_(mapped), chars_(DecodeUtf8(WithoutByteOrderMark(source), file)) {}

  std::vector<uint8_t> Run(int depth, int speed) {
    for (size_t i = 0; i < chars_.size(); ++i) {
      const Char& c = chars_[i];
      if (c.code == '\n') continue;
      if (c.code == '{') {
        if (i + 1 < chars_.size() && chars_[i + 1].code == '{') {
          Glyph(c, '{', Quote('{'));
          ++i;
        } else {
          // The index returned is that of the "}", which the loop's own step then passes.
          i = ReadCommand(i);
        }
        continue;
      }
      const int b = ByteOf(c.code);
      if (b < 0) Fail(file_, c.line, c.column, Quote(c.code) + " is not a code page 437 character");
      Glyph(c, uint8_t(b), Quote(c.code));
    }
    const Char end = chars_.empty() ? Char{} : chars_.back();
    Put(end, command::kRestart);
    if (bytes_.size() > layout::field::kScrollTextBytes) {
      // The restart needs the last of the 4000 bytes, so the author has 3999, and index 3999 is
      // the first byte too many.
      const Char& past = where_[layout::field::kScrollTextBytes - 1];
      Fail(file_, past.line, past.column,
           "the text takes " + std::to_string(bytes_.size()) +
               " bytes with its closing restart, over the 4000 of scroll_text");
    }
    if (auto fault = data::CheckScrollText(bytes_, depth, speed)) {
      const Char& at = where_[size_t(fault->at)];
      // The author never wrote the restart, so a fault there is reported with the file alone,
      // without a line.
      if (size_t(fault->at) + 1 == bytes_.size()) {
        Fail(file_, 0, 0, "at the closing restart: " + fault->what);
      }
      Fail(file_, at.line, at.column, fault->what);
    }
    return bytes_;
  }

 private:
  void Put(const Char& at, uint8_t b) {
    bytes_.push_back(b);
    where_.push_back(at);
  }

  // `shown` is how a message names the glyph: its character, or the command that gave its byte.
  void Glyph(const Char& at, uint8_t b, const std::string& shown) {
    // This comes before the map test, so that a command value is named as such even when the map
    // has no glyph for it.
    if (command::IsCommand(b)) {
      Fail(file_, at.line, at.column,
           shown + " is byte " + data::Hex(b) + ", the " + CommandValueName(b) +
               " command's value, so no glyph can show it");
    }
    if (!mapped_[b]) Fail(file_, at.line, at.column, shown + " (" + data::Hex(b) + ") has no glyph in the glyph map");
    Put(at, b);
  }

  // Reads the command whose "{" is at i; returns the index of its "}".
  size_t ReadCommand(size_t open) {
    const Char& at = chars_[open];
    std::string inside;
    size_t i = open + 1;
    for (; i < chars_.size() && chars_[i].code != '}'; ++i) {
      // Stopping at the line's end keeps a forgotten "}" from swallowing the lines after it.
      if (chars_[i].code == '\n') break;
      AppendUtf8(inside, chars_[i].code);
    }
    if (i >= chars_.size() || chars_[i].code != '}') {
      Fail(file_, at.line, at.column, "\"{\" without its \"}\" on the same line (\"{{\" is a \"{\" glyph)");
    }
    const std::vector<std::string> words = Words(inside);
    const std::string shown = "{" + inside + "}";
    if (words.empty()) Fail(file_, at.line, at.column, "empty command {}");
    const Command* c = FindCommand(words[0]);
    if (!c && words[0] != kGlyph) {
      Fail(file_, at.line, at.column,
           shown + " is no command; the commands are {slower} {faster} {push FIRST END DELAY} "
                   "{pop} {drop} {copy FIRST END DEST} {glyph N}");
    }
    // Three or no numbers for a command, one for {glyph N}. The count is checked before any number
    // is read, which keeps the index into values below 3.
    const size_t wanted = c ? (c->parameters ? 3 : 0) : 1;
    if (words.size() != wanted + 1) {
      const std::string form = c ? (c->parameters ? "{" + words[0] + " " + c->parameters + "}"
                                                  : "{" + words[0] + "}")
                                 : "{glyph N}";
      Fail(file_, at.line, at.column, shown + " is not of the form " + form);
    }
    int values[3] = {};
    for (size_t k = 1; k < words.size(); ++k) {
      if (!ParseByte(words[k], values[k - 1])) {
        Fail(file_, at.line, at.column, shown + ": " + words[k] + " is not a number from 0 to 255");
      }
    }
    if (!c) {
      Glyph(at, uint8_t(values[0]), shown);
    } else {
      Put(at, c->byte);
      // Parameters bypass Glyph, since they may be any byte, command values included. They share
      // the place of the "{".
      for (size_t k = 0; k < wanted; ++k) Put(at, uint8_t(values[k]));
    }
    return i;
  }

  const std::string& file_;
  const std::array<bool, 256>& mapped_;
  std::vector<Char> chars_;
  std::vector<uint8_t> bytes_;
  std::vector<Char> where_;
};

}  // namespace

std::vector<uint8_t> ParseScrollText(std::string_view source, const std::string& file,
                                     const std::array<bool, 256>& mapped, int depth, int speed) {
  return Parser(source, file, mapped).Run(depth, speed);
}

std::string FormatScrollText(std::span<const uint8_t> text) {
  std::string out, line;
  size_t lineChars = 0;
  auto add = [&](const std::string& piece, size_t chars) {
    line += piece;
    // Characters are counted apart from line.size(), because one glyph can take several bytes of
    // UTF-8.
    lineChars += chars;
  };
  auto breakLine = [&] {
    out += line + "\n";
    line.clear();
    lineChars = 0;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t b = text[i];
    if (const Command* c = FindCommand(b)) {
      // Lines are broken only before a command or a blank, so a long run of other glyphs goes past
      // kLineLength unbroken.
      if (lineChars >= kLineLength) breakLine();
      std::string piece = std::string("{") + c->name;
      // The parameters are taken along here, so the loop does not meet them as glyphs. A text cut
      // short inside a command ends the piece early.
      for (int k = 0; k < layout::command::Parameters(b) && i + 1 < text.size(); ++k) {
        piece += " " + std::to_string(text[++i]);
      }
      piece += "}";
      add(piece, piece.size());
      continue;
    }
    // A blank starts the next line rather than ending this one, where an
    // editor that trims lines would lose it.
    if (b == ' ' && lineChars >= kLineLength) breakLine();
    if (b == '{') {
      add("{{", 2);
    } else if (b == 0) {
      add("{glyph 0}", 9);
    } else {
      add(ShowByte(b), 1);
    }
  }
  return out + line + "\n";
}

}  // namespace intro::pack
