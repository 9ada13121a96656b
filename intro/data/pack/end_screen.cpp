/*
 * Converts the end screen between two text files and its 4000 bytes of cells, a character byte
 * followed by an attribute byte for each of 80 x 25 cells. ParseEndScreen fills the character
 * bytes from the text file, then reads a legend and a grid of symbols from the colours file for
 * the attribute bytes. FormatEndScreen goes the other way, choosing a symbol for each attribute in
 * use and writing a legend in the form the parser accepts. Both sides share the \"---\" line that
 * parts legend from grid.
 */
#include "intro/data/pack/end_screen.h"

#include <map>
#include <vector>

#include "intro/data/limits.h"
#include "intro/data/pack/text.h"

namespace intro::pack {
namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr std::string_view kLegendEnd = "---";

// A symbol for each attribute with a black background: the colour's
// initial, capital for the bright half. Other attributes take the rest.
constexpr std::string_view kForegroundSymbols = "kbgcrmywKBGCRMYW";
// Indexed by an attribute's low four bits; backgrounds have only three bits and use the first
// eight names.
constexpr const char* kColourNames[16] = {
    "black",     "blue",       "green",       "cyan",       "red",           "magenta",
    "brown",     "light grey", "dark grey",   "light blue", "light green",   "light cyan",
    "light red", "light magenta", "yellow", "white"};

// Printable ASCII apart from the blank, which separates a legend line's parts, and \"#\", which
// starts a comment line.
bool IsSymbol(char32_t c) { return c > ' ' && c < 0x7F && c != '#'; }

// The file's lines, without their line breaks; a last line break does not
// start another line.
std::vector<std::vector<Char>> Lines(std::string_view bytes, const std::string& file) {
  std::vector<std::vector<Char>> lines(1);
  for (const Char& c : DecodeUtf8(WithoutByteOrderMark(bytes), file)) {
    if (c.code == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  // Text ending in a line break leaves an empty line behind it, which goes. Only one is dropped,
  // so blank lines before it still count as rows, and empty input gives no lines.
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

int HexDigit(char32_t c) {
  if (c >= '0' && c <= '9') return int(c - '0');
  if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
  return -1;
}

std::string AttributeName(uint8_t a) {
  // Low four bits for the foreground, the next three for the background, the top one for blinking:
  // 1Eh is \"yellow on blue\", 9Eh the same with \", blinking\".
  std::string name = std::string(kColourNames[a & 15]) + " on " + kColourNames[(a >> 4) & 7];
  if (a & 0x80) name += ", blinking";
  return name;
}

}  // namespace

EndScreen ParseEndScreen(std::string_view text, const std::string& textFile, std::string_view colours,
                         const std::string& coloursFile) {
  EndScreen cells{};
  const auto textLines = Lines(text, textFile);
  if (textLines.size() > size_t(kRows)) {
    Fail(textFile, kRows + 1, 0, "the end screen has 25 rows");
  }
  for (int row = 0; row < kRows; ++row) {
    // The whole row is blanked before any text goes in, so short lines and missing rows end up as
    // blanks rather than zeros.
    for (int column = 0; column < kColumns; ++column) cells[size_t(2 * (row * kColumns + column))] = ' ';
    if (size_t(row) >= textLines.size()) continue;
    const auto& line = textLines[size_t(row)];
    // Counts decoded characters, not the file's bytes, so a character that takes several bytes in
    // UTF-8 fills one column.
    if (line.size() > size_t(kColumns)) {
      Fail(textFile, row + 1, kColumns + 1, "the line is longer than the screen's 80 columns");
    }
    for (size_t column = 0; column < line.size(); ++column) {
      const int b = ByteOf(line[column].code);
      if (b < 0) {
        Fail(textFile, line[column].line, line[column].column,
             Quote(line[column].code) + " is not a code page 437 character");
      }
      cells[2 * (size_t(row) * kColumns + column)] = uint8_t(b);
    }
  }

  const auto colourLines = Lines(colours, coloursFile);
  std::map<char32_t, uint8_t> legend;
  // Declared outside the loop because its final value marks the \"---\" line, or the end of the
  // file if there is none.
  size_t i = 0;
  for (; i < colourLines.size(); ++i) {
    const auto& line = colourLines[i];
    const int lineNo = int(i) + 1;
    std::string plain;
    for (const Char& c : line) AppendUtf8(plain, c.code);
    if (plain == kLegendEnd) break;
    if (line.empty() || line[0].code == '#') continue;
    // The length is tested first so that the four characters read after it exist. Anything after a
    // blank in the fifth place is ignored, which leaves room for a colour's name: \"w 07 light
    // grey on black\".
    if (line.size() < 4 || !IsSymbol(line[0].code) || line[1].code != ' ' ||
        HexDigit(line[2].code) < 0 || HexDigit(line[3].code) < 0 ||
        (line.size() > 4 && line[4].code != ' ')) {
      Fail(coloursFile, lineNo, 0,
           "a legend line is a symbol, a blank and an attribute of two hexadecimal digits (\"w 07\"); "
           "\"---\" ends the legend");
    }
    // emplace leaves an existing entry alone and reports it, which is how a repeated symbol is
    // found. Two symbols may stand for the same attribute.
    if (!legend.emplace(line[0].code, uint8_t(HexDigit(line[2].code) << 4 | HexDigit(line[3].code))).second) {
      Fail(coloursFile, lineNo, 1, Quote(line[0].code) + " is in the legend twice");
    }
  }
  if (i == colourLines.size()) Fail(coloursFile, 0, 0, "no \"---\" line ends the legend");
  const size_t gridStart = i + 1;
  // Cannot wrap below zero, as a \"---\" line was found and gridStart is at most the number of
  // lines.
  if (colourLines.size() - gridStart != size_t(kRows)) {
    Fail(coloursFile, int(gridStart) + 1, 0,
         "the grid below \"---\" has " + std::to_string(colourLines.size() - gridStart) +
             " rows, the end screen 25");
  }
  for (int row = 0; row < kRows; ++row) {
    const auto& line = colourLines[gridStart + size_t(row)];
    const int lineNo = int(gridStart) + row + 1;
    if (line.size() != size_t(kColumns)) {
      Fail(coloursFile, lineNo, 0,
           "the row has " + std::to_string(line.size()) + " symbols, the end screen 80 columns");
    }
    for (int column = 0; column < kColumns; ++column) {
      const auto found = legend.find(line[size_t(column)].code);
      if (found == legend.end()) {
        Fail(coloursFile, lineNo, column + 1, Quote(line[size_t(column)].code) + " is not in the legend");
      }
      cells[size_t(2 * (row * kColumns + column) + 1)] = found->second;
    }
  }
  return cells;
}

// Returns nothing when the two files could not express the cells: a zero character among the first
// `length` bytes, or more attributes than there are symbols. `cells` has to hold the full 4000
// bytes, since the grid loops read them all.
std::optional<EndScreenSource> FormatEndScreen(std::span<const uint8_t> cells, int length) {
  for (int i = 0; i < length && i < int(cells.size()); i += 2) {
    if (cells[size_t(i)] == 0) return std::nullopt;
  }
  // Symbols: the mnemonic letters first, then every other one.
  std::string pool;
  // Of the 94 characters from \"!\" to \"~\", \"#\" and the 16 colour letters are left out, so 77
  // remain for attributes with another background or blinking.
  for (char c = '!'; c < 0x7F; ++c) {
    if (c != '#' && kForegroundSymbols.find(c) == std::string_view::npos) pool += c;
  }
  std::map<uint8_t, char> symbols;
  size_t next = 0;
  // Starts at 1 to visit attribute bytes only. Symbols are handed out in the order attributes
  // first appear, so the same cells give the same files.
  for (size_t i = 1; i < cells.size(); i += 2) {
    const uint8_t a = cells[i];
    if (symbols.count(a)) continue;
    if (a < 16) {
      symbols[a] = kForegroundSymbols[a];
    } else {
      if (next == pool.size()) return std::nullopt;
      symbols[a] = pool[next++];
    }
  }
  EndScreenSource out;
  for (int row = 0; row < kRows; ++row) {
    std::string line;
    for (int column = 0; column < kColumns; ++column) {
      const uint8_t b = cells[size_t(2 * (row * kColumns + column))];
      // A zero can only be past `length` here, and is written as a blank.
      line += ShowByte(b == 0 ? ' ' : b);
    }
    // Trailing blanks are what a short line means anyway.
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out.text += line + "\n";
  }
  out.colours =
      "# The end screen's colours: one symbol a cell, beside the characters of the\n"
      "# text file. Legend: symbol, attribute (background and foreground digit).\n";
  // The map is ordered by attribute, so the legend is sorted by value and not by first appearance.
  for (const auto& [a, s] : symbols) {
    // Hex ends in \"h\", which the legend does not use, so only its two digits are kept. The name
    // after them is for the reader; the parser skips it.
    out.colours += std::string(1, s) + " " + data::Hex(a).substr(0, 2) + " " + AttributeName(a) + "\n";
  }
  out.colours += std::string(kLegendEnd) + "\n";
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      // Every attribute already has its symbol from the pass above, so this lookup adds no entry.
      out.colours += symbols[cells[size_t(2 * (row * kColumns + column) + 1)]];
    }
    out.colours += "\n";
  }
  return out;
}

}  // namespace intro::pack
