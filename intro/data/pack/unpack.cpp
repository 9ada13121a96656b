// Image to sources: every byte of a checked image is said by some source, or
// is an unused byte that must be zero, so packing the sources again gives
// the same image.
#include <algorithm>
#include <map>
#include <set>

#include "intro/data/fields.h"
#include "intro/data/image.h"
#include "intro/data/layout.h"
#include "intro/data/limits.h"
#include "intro/data/pack/end_screen.h"
#include "intro/data/pack/indexed_png.h"
#include "intro/data/pack/pack.h"
#include "intro/data/pack/scroll_text.h"
#include "intro/data/pack/tile_orders.h"

namespace intro::pack {
namespace {

namespace field = layout::field;
namespace command = layout::command;
using std::to_string;

// These names go both into the manifest and onto the files returned, so the two must come from the
// same constants.
constexpr const char* kPictureFile = "picture.png";
constexpr const char* kFontFile = "font.png";
constexpr const char* kScrollFile = "scroll.txt";
constexpr const char* kScreenTextFile = "end_screen.txt";
constexpr const char* kScreenColoursFile = "end_screen.colours";
constexpr const char* kScreenRawFile = "end_screen.bin";

// The fault lies in the image and not in a source, so the exception carries a message only: file
// and reason stay empty and line stays 0.
[[noreturn]] void Refuse(const std::string& what) { throw SourceError(what); }

// The place in the message counts from the start of the span given, not from the start of the
// image.
void RefuseNonZero(std::span<const uint8_t> bytes, const std::string& what) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != 0) Refuse(what + " holds a non-zero byte (at " + to_string(i) + "), which no source can say");
  }
}

// Called for the place written through the last argument; the fault it may return is ignored, so
// the image must have passed CheckImage. The depth is cycle_top + 1, which makes an empty stack's
// -1 a depth of 0.
int RestartAt(const data::Fields& f) {
  int at = 0;
  data::CheckScrollText(f.Bytes(field::scroll_text, field::kScrollTextBytes),
                        int16_t(f.Word(field::cycle_top)) + 1, f.Word(field::scroll_speed), &at);
  return at;
}

// The search has no bound of its own: a "$" within the field is a precondition, so call this only
// after CheckImage.
int DollarAt(const data::Fields& f) {
  const auto message = f.Bytes(field::exit_message, field::kExitMessageBytes);
  int at = 0;
  while (message[size_t(at)] != '$') ++at;
  return at;
}

// Refuses an image with content in bytes the sources leave out, since that content would otherwise
// be lost without a word. It needs a checked image, because the lengths read from it set the size
// of the spans looked at.
void CheckUnused(std::span<const uint8_t> image) {
  const data::Fields f{image};
  RefuseNonZero(f.Bytes(layout::kFontTailBytes, layout::kWorkRoomEnd - layout::kFontTailBytes),
                "the work-area room of the data block (" + data::Hex(layout::kFontTailBytes, 4) + " to " +
                    data::Hex(layout::kWorkRoomEnd - 1u, 4) + ")");
  // The gap lies outside the data block, so it is taken from the image itself by file offset and
  // not through f.
  RefuseNonZero(image.subspan(layout::kFileGap, layout::kFilePictureBlock - layout::kFileGap),
                "the 8 bytes between the data block and the picture block");
  const int restart = RestartAt(f);
  // A restart in the field's last byte leaves a span of 0 bytes, which passes.
  RefuseNonZero(f.Bytes(uint16_t(field::scroll_text + restart + 1), field::kScrollTextBytes - restart - 1),
                "scroll_text after its restart at byte " + to_string(restart));
  const int dollar = DollarAt(f);
  RefuseNonZero(f.Bytes(uint16_t(field::exit_message + dollar + 1), field::kExitMessageBytes - dollar - 1),
                "exit_message after its \"$\"");
  const int length = f.Word(field::end_screen_length);
  // At length 0 the whole field has to be zero, which fits UnpackIntro writing no end screen file
  // then.
  RefuseNonZero(f.Bytes(uint16_t(field::end_screen + length), field::kEndScreenBytes - length),
                "end_screen past end_screen_length " + to_string(length));
  const int top = int16_t(f.Word(field::cycle_top));
  static constexpr std::pair<uint16_t, const char*> kTables[] = {
      {field::cycle_first, "cycle_first"},
      {field::cycle_first_byte, "cycle_first_byte"},
      {field::cycle_end_byte, "cycle_end_byte"},
      {field::cycle_length_bytes, "cycle_length_bytes"},
      {field::cycle_delay, "cycle_delay"}};
  for (const auto& [table, name] : kTables) {
    // An empty stack has top -1, so the check starts at entry 0 and covers the whole table.
    for (int i = top + 1; i < field::kCycleRanges; ++i) {
      if (f.Entry(table, i) != 0) {
        Refuse(std::string(name) + "[" + to_string(i) + "] is not zero above cycle_top " + to_string(top) +
               ", which no source can say");
      }
    }
  }
}

// Names count from 1: with four names, 3 gives the third in quotes, while 0 or 5 has no name and
// is written as a plain number, so the value is kept either way.
std::string EffectValue(int value, std::initializer_list<const char*> names) {
  if (value >= 1 && size_t(value) <= names.size()) return "\"" + std::string(names.begin()[value - 1]) + "\"";
  return to_string(value);
}

// Only the first `digits` characters of Hex's text are kept, as the manifest's form has its 0x in
// front.
std::string HexNumber(int v, int digits) { return "0x" + data::Hex(unsigned(v), digits).substr(0, size_t(digits)); }

// The bytes must be no more than a TileOrder holds, since they are copied into one. An order
// without a name is listed in full, one row of tiles to a line.
std::string OrderValue(std::span<const uint8_t> bytes) {
  TileOrder order{};
  std::copy(bytes.begin(), bytes.end(), order.begin());
  if (auto name = OrderName(order)) return "\"" + *name + "\"";
  std::string out = "[\n";
  for (int row = 0; row < layout::kTileRows; ++row) {
    out += " ";
    for (int c = 0; c < layout::kTileColumns; ++c) out += " " + HexNumber(order[size_t(row * 16 + c)], 2) + ",";
    out += "\n";
  }
  return out + "]";
}

// The exit message before its "$", as the manifest's string: control bytes
// as themselves, the rest as the characters that show them.
std::string ExitMessageValue(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    if (b < 0x20 || b == 0x7F) {
      text += char(b);
    } else {
      text += ShowByte(b);
    }
  }
  return TomlString(text);
}

// The glyph bytes the text shows, up to its restart.
std::set<int> UsedGlyphs(std::span<const uint8_t> text) {
  std::set<int> used;
  for (size_t i = 0; i < text.size() && text[i] != command::kRestart; ++i) {
    if (command::IsCommand(text[i])) {
      // Skipping the parameters also keeps one that equals the restart's value from ending the
      // text early.
      i += size_t(command::Parameters(text[i]));
    } else {
      used.insert(text[i]);
    }
  }
  return used;
}

// The glyph map: every byte with a glyph of its own place or one the text
// shows (its place may be the sheet's corner), in runs of cells a step
// apart along a row.
std::string GlyphMapSection(const data::Fields& f, const std::set<int>& used) {
  std::array<int, 256> offsets{};
  std::array<bool, 256> mapped{};
  for (int b = 0; b < 256; ++b) {
    offsets[size_t(b)] = f.Entry(field::glyph_offsets, b);
    // Offset 0 means either no glyph or the sheet's corner. A byte the text shows must be the
    // latter; an unused byte at 0 is left out.
    mapped[size_t(b)] = offsets[size_t(b)] != 0 || used.count(b);
  }
  bool fold = true;
  bool anyCapital = false;
  for (int c = 'A'; c <= 'Z'; ++c) {
    if (!mapped[size_t(c)]) continue;
    anyCapital = true;
    // Folding holds only if each mapped capital has its small letter at the same place; one
    // exception turns it off for the whole map.
    if (!mapped[size_t(c + 32)] || offsets[size_t(c + 32)] != offsets[size_t(c)]) fold = false;
  }
  fold = fold && anyCapital;
  std::vector<std::pair<int, int>> glyphs;  // offset, byte
  for (int b = 0; b < 256; ++b) {
    if (!mapped[size_t(b)]) continue;
    // With folding on, the capital's cell speaks for the small letter too. A small letter whose
    // capital has no glyph is still listed.
    if (fold && b >= 'a' && b <= 'z' && mapped[size_t(b - 32)]) continue;
    glyphs.emplace_back(offsets[size_t(b)], b);
  }
  // Sorting by offset puts neighbours on the sheet side by side, which both the step count and the
  // runs below depend on.
  std::sort(glyphs.begin(), glyphs.end());
  // The step: the most common distance between neighbours on a row.
  std::map<int, int> gaps;
  for (size_t i = 1; i < glyphs.size(); ++i) {
    const int d = glyphs[i].first - glyphs[i - 1].first;
    // Bytes that share a cell have distance 0, and a jump to another row says nothing about the
    // step, so neither is counted.
    if (d > 0 && glyphs[i].first / 320 == glyphs[i - 1].first / 320) ++gaps[d];
  }
  int step = 0, best = 0;
  for (const auto& [d, n] : gaps) {
    // The map runs from the smallest distance up and only a higher count wins, so of distances 16
    // and 32 met equally often, 16 is taken. With no two glyphs on a row the step stays 0 and each
    // glyph gets a cell entry of its own.
    if (n > best) step = d, best = n;
  }
  std::string cells;
  for (size_t i = 0; i < glyphs.size();) {
    const int offset = glyphs[i].first;
    // Offset 6420 is x 20, y 20, as 20 rows of 320 make 6400.
    const int x = offset % 320, y = offset / 320;
    std::string line = "  { x = " + to_string(x) + ", y = " + to_string(y) + ", ";
    if (glyphs[i].second == 0) {
      // 00h shows as a blank, as 20h does, so it is given by its value.
      cells += line + "bytes = [0] },\n";
      ++i;
      continue;
    }
    std::string chars = ShowByte(uint8_t(glyphs[i].second));
    size_t j = i + 1;
    // With step 16, offsets 0, 16, 32 and 64 give one run of three and a new one at 64. A second
    // byte at the same offset also ends the run, since a run can name only one byte for each
    // place.
    while (step > 0 && j < glyphs.size() && glyphs[j].second != 0 &&
           glyphs[j].first == glyphs[j - 1].first + step && glyphs[j].first / 320 == y) {
      chars += ShowByte(uint8_t(glyphs[j].second));
      ++j;
    }
    cells += line + "chars = " + TomlString(chars) + " },\n";
    i = j;
  }
  std::string out = "[glyph_map]\n";
  if (step > 0) out += "step = " + to_string(step) + "\n";
  out += std::string("fold_case = ") + (fold ? "true" : "false") + "\n";
  return out + "cells = [\n" + cells + "]\n";
}

std::string CycleStackValue(const data::Fields& f) {
  const int top = int16_t(f.Word(field::cycle_top));
  if (top < 0) return "[]";
  std::string out = "[\n";
  for (int i = 0; i <= top; ++i) {
    // cycle_end_byte counts palette bytes, three to a colour, so 120 there is written as end = 40.
    // cycle_first already counts colours and is written as it stands.
    out += "  { first = " + to_string(f.Entry(field::cycle_first, i)) +
           ", end = " + to_string(f.Entry(field::cycle_end_byte, i) / 3) +
           ", delay = " + to_string(f.Entry(field::cycle_delay, i)) + " },\n";
  }
  return out + "]";
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Reads a full screen of pixels and 768 palette bytes from the bare pointers, so both must have
// that much behind them. The palette's values are widened by EightBits, because a PNG palette
// holds eight bits a channel.
std::vector<uint8_t> Png(const uint8_t* pixels, const uint8_t* palette6) {
  IndexedPicture picture;
  picture.width = layout::kScreenWidth;
  picture.height = layout::kScreenHeight;
  picture.pixels.assign(pixels, pixels + layout::kPixelBytes);
  for (int i = 0; i < 256; ++i) {
    picture.palette.push_back({EightBits(palette6[3 * i]), EightBits(palette6[3 * i + 1]),
                               EightBits(palette6[3 * i + 2])});
  }
  std::vector<uint8_t> png;
  std::string error;
  if (!EncodeIndexedPng(picture, png, error)) Refuse("cannot make a PNG: " + error);
  return png;
}

}  // namespace

// Returns the files in memory, the manifest first, and throws before returning any if the image
// cannot be said in full.
std::vector<OutputFile> UnpackIntro(std::span<const uint8_t> image) {
  // This has to come first: CheckUnused and the readers after it trust the lengths and end marks
  // in the image.
  if (auto fault = data::CheckImage(image)) Refuse(*fault);
  CheckUnused(image);
  const data::Fields f{image};
  std::vector<OutputFile> files;

  const int restart = RestartAt(f);
  const auto text = f.Bytes(field::scroll_text, restart);
  const int length = f.Word(field::end_screen_length);
  // Stays empty when the length is 0, and the manifest then names no end screen file.
  std::string screenKeys;
  if (length > 0) {
    const auto cells = f.Bytes(field::end_screen, field::kEndScreenBytes);
    // FormatEndScreen gives nothing for a screen its text and colour layers cannot hold, such as
    // one with more attributes than there are symbols. The raw file then takes the whole field,
    // not just the part shown.
    if (auto screen = FormatEndScreen(cells, length)) {
      files.push_back({kScreenTextFile, Bytes(screen->text)});
      files.push_back({kScreenColoursFile, Bytes(screen->colours)});
      screenKeys = std::string("end_screen = \"") + kScreenTextFile + "\"\nend_screen_colours = \"" +
                   kScreenColoursFile + "\"\n";
    } else {
      files.push_back({kScreenRawFile, std::vector<uint8_t>(cells.begin(), cells.end())});
      screenKeys = std::string("end_screen_raw = \"") + kScreenRawFile + "\"\n";
    }
  }

  // The glyph map comes last because, in TOML, keys after a [glyph_map] heading belong to that
  // table; a new top-level key has to go above it.
  std::string manifest =
      "# An intro's sources for intro-pack (intro/data/README.md tells the formats).\n"
      "pre_effect = " + EffectValue(f.Byte8(field::pre_effect), {"none", "text-fade-out"}) + "\n"
      "in_effect = " + EffectValue(f.Byte8(field::in_effect), {"instant", "fade-in", "tile-reveal", "slide-in"}) + "\n"
      "out_effect = " + EffectValue(f.Byte8(field::out_effect), {"none", "fade-out", "tile-wipe", "slide-out"}) + "\n"
      "slide_in_speed = " + to_string(f.Word(field::slide_in_speed)) + "\n"
      "slide_out_speed = " + to_string(f.Word(field::slide_out_speed)) + "\n"
      "reveal_order = " + OrderValue(f.Bytes(field::reveal_order, field::kOrderBytes)) + "\n"
      "wipe_order = " + OrderValue(f.Bytes(field::wipe_order, field::kOrderBytes)) + "\n"
      "scroll_speed = " + to_string(f.Word(field::scroll_speed)) + "\n"
      "band_offset = " + HexNumber(f.Word(field::band_offset), 4) + "\n"
      "cycle_stack = " + CycleStackValue(f) + "\n"
      "exit_message = " + ExitMessageValue(f.Bytes(field::exit_message, DollarAt(f))) + "\n"
      "end_screen_length = " + to_string(length) + "\n"
      "\n"
      "picture = \"" + kPictureFile + "\"\n"
      "font_sheet = \"" + kFontFile + "\"\n"
      "scroll_text = \"" + kScrollFile + "\"\n" +
      screenKeys +
      "\n"
      "glyph_width = " + to_string(f.Word(field::glyph_width)) + "\n"
      "glyph_height = " + to_string(f.Word(field::glyph_height)) + "\n"
      "\n" +
      GlyphMapSection(f, UsedGlyphs(text));
  // The manifest is made after the end screen files because it needs their names, so it is put in
  // at the front here.
  files.insert(files.begin(), {kManifestName, Bytes(manifest)});
  files.push_back({kPictureFile, Png(f.Pixels(), f.Palette())});
  // Both PNGs carry the same palette, since the image has one for picture and font alike.
  files.push_back({kFontFile, Png(f.FontSheet(), f.Palette())});
  files.push_back({kScrollFile, Bytes(FormatScrollText(text))});
  return files;
}

}  // namespace intro::pack
