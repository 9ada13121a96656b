/*
 * Checks the packing of intro sources into an image file and the way back, largely by running the
 * real intro-pack program through the shell, so that exit status, standard error and the files
 * left behind are judged as a user meets them. Those runs start from one small set of sources that
 * packs, which a test alters and writes into a fresh temporary folder. The unpacking tests call
 * UnpackIntro and PackIntro in this process instead and compare bytes. The build must define
 * INTRO_PACK as the program's path, and one test also starts pcrun from the folder in BIN_DIR to
 * see what the packed image shows.
 */
#include "intro/data/pack/pack.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include "intro/data/fields.h"
#include "intro/data/image.h"
#include "intro/data/layout.h"
#include "intro/data/pack/indexed_png.h"
#include "intro/data/pack/scroll_gaps.h"
#include "intro/data/test_image.h"
#include "pc/host/png.h"

namespace intro::pack {
namespace {

namespace fs = std::filesystem;
namespace field = layout::field;
namespace command = layout::command;

// A folder of its own for each test, removed afterwards.
class TempDir {
 public:
  // Tests that loop over cases make one of these per case, inside the loop, so that no file of one
  // case is still there for the next.
  TempDir() {
    // Unique to this run, so two test runs at once never share a folder.
    std::string pattern = (fs::temp_directory_path() / "intro_pack_XXXXXX").string();
    // mkdtemp creates the folder and writes its name over the X's in the buffer it is given, so
    // the pattern has to be a string of our own and holds the real path only after this call. The
    // ASSERT macros return from the function and cannot be used in a constructor, hence
    // ADD_FAILURE.
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot make a folder in " << fs::temp_directory_path();
    path_ = pattern;
  }
  // Takes along whatever the programs under test wrote below the folder, such as "out" and
  // "blocks".
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A file that is missing gives an empty string, not an error, as a stream that did not open is at
// its end at once. Callers that go on to index the bytes therefore assert the size first.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Puts the files that UnpackIntro returned side by side in `dir`, where PackIntro looks for what
// the manifest names. The folder must exist already, since an ofstream creates none.
void WriteAll(const fs::path& dir, const std::vector<OutputFile>& files) {
  for (const OutputFile& f : files) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before anything reads it back.
    std::ofstream(dir / f.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
  }
}

// A palette PNG whose pixels are all index 1 and whose entry i is (i, 255 - i, 40), so that a test
// can tell from a colour which register it came from: entry 200 is (200, 55, 40). `colours` is 2
// at least, or index 1 would have no entry, and 256 at most.
std::string Png(int width, int height, int colours) {
  IndexedPicture p;
  p.width = width;
  p.height = height;
  p.pixels.assign(size_t(width * height), 1);
  for (int i = 0; i < colours; ++i) p.palette.push_back({uint8_t(i), uint8_t(255 - i), 40});
  std::vector<uint8_t> png;
  std::string error;
  // EXPECT and not ASSERT, as the ASSERT macros need a function that returns void. The same holds
  // for the other PNG helpers.
  EXPECT_TRUE(EncodeIndexedPng(p, png, error)) << error;
  return {png.begin(), png.end()};
}

// A 320x200 palette PNG with the index `at(x, y)` at each pixel.
std::string PalettePng(const std::function<uint8_t(int, int)>& at, std::vector<std::array<uint8_t, 3>> palette) {
  IndexedPicture p;
  p.width = 320;
  p.height = 200;
  // Rows outside, columns inside: the pixel (x, y) has to land at y * 320 + x.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) p.pixels.push_back(at(x, y));
  p.palette = std::move(palette);
  std::vector<uint8_t> png;
  std::string error;
  EXPECT_TRUE(EncodeIndexedPng(p, png, error)) << error;
  return {png.begin(), png.end()};
}

// The glyph cells "AB {" of the small sources: register 2 in their middle
// columns, 1 around them.
uint8_t InkOfTwo(int x, int y) { return x < 16 && y < 2 && x % 4 == 1 ? 2 : 1; }

// A 320x200 RGB PNG with the colour `at(x, y)` (0xRRGGBB) at each pixel.
std::string RgbPng(const std::function<uint32_t(int, int)>& at) {
  // Goes through the host's encoder, which writes colours and no palette, so that the packer has
  // to reduce the picture to registers by itself.
  pc::Picture rgb;
  rgb.width = 320;
  rgb.height = 200;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) rgb.pixels.push_back(at(x, y));
  std::vector<uint8_t> png;
  std::string error;
  EXPECT_TRUE(pc::EncodePng(rgb, png, error)) << error;
  return {png.begin(), png.end()};
}

// The rows of an end screen's colour grid, each closed by a newline. The defaults are the right
// size; the broken cases ask for 24 rows or 79 columns.
std::string Grid(char symbol, int rows = 25, int columns = 80) {
  std::string s;
  for (int r = 0; r < rows; ++r) s += std::string(size_t(columns), symbol) + "\n";
  return s;
}

// Small sources that pack: 4x2 glyphs for "A", "B", " " and "{".
struct Sources {
  std::string top;  // manifest lines above the rest, so a case knows its line numbers
  std::string body =
      "glyph_width = 4\n"
      "glyph_height = 2\n"
      "picture = \"picture.png\"\n"
      "font_sheet = \"font.png\"\n"
      "scroll_text = \"scroll.txt\"\n"
      "end_screen = \"end_screen.txt\"\n"
      "end_screen_colours = \"end_screen.colours\"\n";
  std::string map =
      "[glyph_map]\n"
      "step = 4\n"
      "fold_case = true\n"
      "cells = [ { x = 0, y = 0, chars = \"AB {\" } ]\n";
  // File name to contents. A case replaces an entry to break that source, or erases it so that the
  // file is missing. The scroll text pushes one range and pops it again, because a pass has to
  // leave the colour-cycle stack as deep as it found it.
  std::map<std::string, std::string> files = {
      {"scroll.txt", "AB {push 10 20 1}a{pop}\n"},
      {"end_screen.txt", "Hello\n"},
      {"end_screen.colours", "w 07\n---\n" + Grid('w')},
      {"picture.png", Png(320, 200, 256)},
      {"font.png", Png(320, 200, 2)},
  };

  // Writes into a folder that exists. The sources are written in binary, so that bytes such as the
  // lone E9h of the "not UTF-8" case arrive as they are.
  void Write(const fs::path& dir) const {
    std::ofstream(dir / "intro.toml") << top << body << map;
    for (const auto& [name, bytes] : files) std::ofstream(dir / name, std::ios::binary) << bytes;
  }
};

struct Broken {
  // Labels a failure. The test also looks for the name "TOML syntax" to compare that case by its
  // beginning only, so that one cannot be renamed here alone.
  const char* name;
  // Applied to a fresh Sources before it is written, so no case sees the changes of another.
  std::function<void(Sources&)> change;
  const char* message;  // after "intro-pack: ", with the folder left out
};

// Each row spoils sources that otherwise pack, and expects the one message for it. Some numbers
// can be worked out from the small glyphs of 4x2: band_offset 63681 plus 2 rows of 320 ends at
// 64321, and a height of 80 needs (320 + 4) x 80 = 25920 bytes. A change to the default sources
// can move the line numbers and values in many rows.
const Broken kBroken[] = {
    // The manifest and its fields.
    {"TOML syntax", [](Sources& s) { s.top = "pre_effect = = 1\n"; }, "intro.toml:1:"},
    {"unknown key", [](Sources& s) { s.top = "scrol_speed = 2\n"; },
     "intro.toml:1:1: unknown key scrol_speed"},
    {"unknown effect", [](Sources& s) { s.top = "in_effect = \"dissolve\"\n"; },
     "intro.toml:1: in_effect \"dissolve\" is none of \"instant\", \"fade-in\", \"tile-reveal\", "
     "\"slide-in\" (or "
     "give the byte value)"},
    {"effect byte over 255", [](Sources& s) { s.top = "out_effect = 256\n"; },
     "intro.toml:1: out_effect must be a whole number from 0 to 255"},
    {"slide in not dividing 400", [](Sources& s) { s.top = "slide_in_speed = 3\n"; },
     "intro.toml:1: slide_in_speed 3 does not divide 400, so the slide in would never end on line "
     "0"},
    {"slide out 0", [](Sources& s) { s.top = "slide_out_speed = 0\n"; },
     "intro.toml:1: slide_out_speed 0 is below 1"},
    {"slide out past line 511", [](Sources& s) { s.top = "slide_out_speed = 200\n"; },
     "intro.toml:1: slide_out_speed 200 writes split line 600, above 511"},
    {"unknown order", [](Sources& s) { s.top = "wipe_order = \"snake\"\n"; },
     "intro.toml:1: wipe_order \"snake\" is none of \"zero\", \"rows\" or \"spirals\" (or list 160 "
     "tile codes)"},
    {"order too short", [](Sources& s) { s.top = "reveal_order = [0, 1, 2]\n"; },
     "intro.toml:1: reveal_order must name an order (\"zero\", \"rows\" or \"spirals\") or list "
     "160 tile codes"},
    {"tile in row 10",
     [](Sources& s) {
       // The list has its full 160 codes, so the length is right and only the entry at index 7 is
       // wrong: A3h has row 10 in its upper four bits. TOML allows the comma left after the last
       // item.
       s.top = "reveal_order = [";
       for (int i = 0; i < 160; ++i) s.top += i == 7 ? "0xA3, " : "0, ";
       s.top += "]\n";
     },
     "intro.toml:1: reveal_order[7]: tile code A3h names row 10, outside 0 to 9"},
    {"speed over 255", [](Sources& s) { s.top = "scroll_speed = 300\n"; },
     "intro.toml:1: scroll_speed 300 is outside 0 to 255"},
    {"band past the frame buffer", [](Sources& s) { s.top = "band_offset = 63681\n"; },
     "intro.toml:1: band_offset 63681: the band's 2 rows of 320 pixels end at 64321, past the "
     "64000-byte frame "
     "buffer"},
    {"glyph width 0", [](Sources& s) { s.body.replace(0, 15, "glyph_width = 0"); },
     "intro.toml:1: glyph_width 0 is outside 1 to 255"},
    {"glyph height 0",
     [](Sources& s) { s.body.replace(s.body.find("glyph_height = 2"), 16, "glyph_height = 0"); },
     "intro.toml:2: glyph_height 0 is below 1"},
    {"glyphs over the scroll buffer",
     [](Sources& s) { s.body.replace(s.body.find("glyph_height = 2"), 16, "glyph_height = 80"); },
     "intro.toml:2: glyphs of 4x80 need a scroll buffer of 25920 bytes ((320 + glyph_width) x "
     "glyph_height), "
     "over its 18500"},
    {"glyph width missing", [](Sources& s) { s.body.erase(0, s.body.find('\n') + 1); },
     "intro.toml: glyph_width is missing"},
    {"stack at start over 20",
     [](Sources& s) {
       s.top = "cycle_stack = [";
       for (int i = 0; i < 21; ++i) s.top += "{ first = 1, end = 2 },";
       s.top += "]\n";
     },
     "intro.toml:1: cycle_stack holds 21 ranges, the stack at most 20"},
    {"range at start back to front",
     [](Sources& s) { s.top = "cycle_stack = [{ first = 9, end = 3 }]\n"; },
     "intro.toml:1: cycle_stack[0]: first 9 is not below end 3"},
    {"range at start to 256",
     [](Sources& s) { s.top = "cycle_stack = [{ first = 9, end = 256 }]\n"; },
     "intro.toml:1: cycle_stack[0].end must be a whole number from 0 to 255"},
    {"$ in the exit message", [](Sources& s) { s.top = "exit_message = \"$5 a pint\"\n"; },
     "intro.toml:1: exit_message holds a \"$\", which would end it there; intro-pack adds the "
     "closing \"$\""},
    {"exit message too long",
     [](Sources& s) { s.top = "exit_message = \"" + std::string(50, 'x') + "\"\n"; },
     "intro.toml:1: exit_message takes 50 bytes, and its closing \"$\" must fit in the field's 50"},
    {"exit message outside code page 437",
     [](Sources& s) { s.top = "exit_message = \"cheers \u20AC\"\n"; },
     "intro.toml:1: exit_message: '\u20AC' is not a code page 437 character"},
    {"end screen too long", [](Sources& s) { s.top = "end_screen_length = 4001\n"; },
     "intro.toml:1: end_screen_length 4001 is over 4000"},

    // The glyph map.
    {"glyph off the sheet",
     [](Sources& s) {
       // From x 310 in steps of 4, "A" starts at 310, "B" at 314 and the blank at 318. The blank
       // is the first to leave the sheet, as 318 + 4 = 322 is over 320.
       s.map = "[glyph_map]\nstep = 4\ncells = [ { x = 310, y = 0, chars = \"AB {\" } ]\n";
     },
     "intro.toml:10: glyph_map.cells[0]: ' ': the 4x2 glyph at (318, 0) leaves the 320x200 font "
     "sheet"},
    {"character mapped twice",
     [](Sources& s) {
       s.map = "[glyph_map]\nstep = 4\ncells = [\n { x = 0, y = 0, chars = \"AB {\" },\n { x = 0, y = 9, chars = \"B\" },\n]\n";
     },
     "intro.toml:12: glyph_map.cells[1]: 'B' has a glyph already (line 11)"},
    {"no step for a row",
     [](Sources& s) { s.map = "[glyph_map]\ncells = [ { x = 0, y = 0, chars = \"AB {\" } ]\n"; },
     "intro.toml:9: glyph_map.cells[0] has 4 glyphs in a row, so glyph_map.step must say how far "
     "apart they lie"},
    {"no glyph map", [](Sources& s) { s.map = ""; },
     "intro.toml: glyph_map is missing: a table [glyph_map] with its cells"},

    // The pictures.
    {"missing picture", [](Sources& s) { s.files.erase("picture.png"); },
     "intro.toml:3: picture.png: No such file or directory"},
    {"picture of the wrong size", [](Sources& s) { s.files["picture.png"] = Png(320, 199, 256); },
     "picture.png: 320x199 pixels, the picture has 320x200"},
    {"font sheet of the wrong size", [](Sources& s) { s.files["font.png"] = Png(200, 320, 2); },
     "font.png: 200x320 pixels, the font_sheet has 320x200"},
    {"truecolour picture without its registers",
     [](Sources& s) { s.files["picture.png"] = RgbPng([](int, int) { return 0x102030u; }); },
     "intro.toml: picture.png is a truecolour PNG: picture_colours = [FIRST, LAST] must give the colour "
     "registers its colours go into (for example picture_colours = [0, 127])"},
    {"truecolour font sheet without its registers",
     [](Sources& s) { s.files["font.png"] = RgbPng([](int, int) { return 0x102030u; }); },
     "intro.toml: font.png is a truecolour PNG: font_colours = [FIRST, LAST] must give the colour "
     "registers its colours go into (for example font_colours = [128, 143])"},
    {"registers not a pair", [](Sources& s) { s.top = "picture_colours = [3]\n"; },
     "intro.toml:1: picture_colours must be [FIRST, LAST], two colour registers"},
    {"register over 255", [](Sources& s) { s.top = "font_colours = [250, 256]\n"; },
     "intro.toml:1: font_colours[1] must be a whole number from 0 to 255"},
    {"one register", [](Sources& s) { s.top = "font_colours = [9, 9]\n"; },
     "intro.toml:1: font_colours [9, 9]: LAST must lie above FIRST, so that the range holds two colours at "
     "least"},
    {"ranges that overlap",
     [](Sources& s) {
       // Registers 129 and 130 are in both ranges. Both PNGs are truecolour here, so that both
       // ranges are really needed, and the message goes to the later line.
       s.top = "picture_colours = [0, 130]\nfont_colours = [129, 136]\n";
       s.files["picture.png"] = RgbPng([](int x, int) { return uint32_t(x); });
       s.files["font.png"] = RgbPng([](int, int y) { return uint32_t(y) << 8; });
     },
     "intro.toml:2: font_colours [129, 136] overlaps picture_colours [0, 130]: the two pictures need "
     "registers of their own"},
    {"truecolour font over the registers the palette picture draws in",
     [](Sources& s) {
       // Four greys for the four registers 0 to 3. The picture stays the default palette PNG,
       // whose pixels are all index 1, and that register lies within the range.
       s.top = "font_colours = [0, 3]\n";
       s.files["font.png"] = RgbPng([](int x, int) { return uint32_t(x % 4) * 0x404040u; });
     },
     "intro.toml:1: font_colours [0, 3] takes register 1, which picture.png's pixels draw in: give "
     "font_colours registers of their own"},
    {"truecolour picture over the registers the palette font draws in",
     [](Sources& s) {
       // The picture may now take any of registers 0 to 127, while the palette font sheet keeps
       // the indices it has. InkOfTwo draws the glyph cells with 1 and 2, so the message has two
       // registers to name.
       s.top = "picture_colours = [0, 127]\n";
       s.files["picture.png"] = RgbPng([](int x, int) { return uint32_t(x); });
       s.files["font.png"] = PalettePng(InkOfTwo, {{0, 0, 0}, {0, 0, 0}, {255, 255, 255}});
     },
     "intro.toml:1: picture_colours [0, 127] takes registers 1 to 2, which font.png's glyphs draw in: give "
     "picture_colours registers of their own"},
    {"palettes that colour a register of both pictures differently",
     [](Sources& s) {
       // The picture's palette leaves out register 2, so the font sheet's
       // colours the glyphs; register 1, which both draw in, it gives
       // another colour.
       s.files["picture.png"] = Png(320, 200, 2);
       // Register 1 is (1, 254, 40) in the picture's two-colour palette and (9, 9, 9) in this one,
       // and the pixels of both files use it.
       s.files["font.png"] = PalettePng(InkOfTwo, {{0, 0, 0}, {9, 9, 9}, {255, 255, 255}});
     },
     "intro.toml:4: font.png colours the glyphs' registers itself, as picture.png's palette leaves some "
     "of them out, but the two give register 1, which both draw in, different colours: make the palettes "
     "agree there, or draw the glyphs in registers of their own"},
    {"picture not a PNG", [](Sources& s) { s.files["picture.png"] = "GIF89a"; }, "picture.png: not a PNG file"},

    // The scroll text.
    {"character without a glyph", [](Sources& s) { s.files["scroll.txt"] = "AB\nB Cab\n"; },
     "scroll.txt:2:3: 'C' (43h) has no glyph in the glyph map"},
    {"character that is a command value", [](Sources& s) { s.files["scroll.txt"] = "A\u00B2\n"; },
     "scroll.txt:1:2: '\u00B2' is byte FDh, the copy command's value, so no glyph can show it"},
    {"character outside code page 437", [](Sources& s) { s.files["scroll.txt"] = "A\u20AC\n"; },
     "scroll.txt:1:2: '\u20AC' is not a code page 437 character"},
    {"tab", [](Sources& s) { s.files["scroll.txt"] = "A\tB\n"; },
     "scroll.txt:1:2: U+0009 is not a code page 437 character"},
    {"not UTF-8", [](Sources& s) { s.files["scroll.txt"] = "AB\xE9\n"; },
     "scroll.txt:1:3: not UTF-8 text"},
    {"unknown command", [](Sources& s) { s.files["scroll.txt"] = "A{wobble}\n"; },
     "scroll.txt:1:2: {wobble} is no command; the commands are {slower} {faster} {push FIRST END "
     "DELAY} {pop} "
     "{drop} {copy FIRST END DEST} {glyph N}"},
    {"push with two numbers", [](Sources& s) { s.files["scroll.txt"] = "A{push 1 2}{pop}\n"; },
     "scroll.txt:1:2: {push 1 2} is not of the form {push FIRST END DELAY}"},
    {"pop with a number", [](Sources& s) { s.files["scroll.txt"] = "A{pop 1}\n"; },
     "scroll.txt:1:2: {pop 1} is not of the form {pop}"},
    {"number over 255", [](Sources& s) { s.files["scroll.txt"] = "A{copy 1 2 256}\n"; },
     "scroll.txt:1:2: {copy 1 2 256}: 256 is not a number from 0 to 255"},
    {"unclosed command", [](Sources& s) { s.files["scroll.txt"] = "A{faster\n}\n"; },
     "scroll.txt:1:2: \"{\" without its \"}\" on the same line (\"{{\" is a \"{\" glyph)"},
    {"glyph byte that is a command", [](Sources& s) { s.files["scroll.txt"] = "A{glyph 231}\n"; },
     "scroll.txt:1:2: {glyph 231} is byte E7h, the restart command's value, so no glyph can show "
     "it"},
    {"text over 4000 bytes",
     [](Sources& s) { s.files["scroll.txt"] = std::string(4000, 'A') + "\n"; },
     "scroll.txt:1:4000: the text takes 4001 bytes with its closing restart, over the 4000 of "
     "scroll_text"},
    {"no glyph at all", [](Sources& s) { s.files["scroll.txt"] = "{faster}{slower}\n"; },
     "scroll.txt: at the closing restart: no glyph byte before the restart, so the player would "
     "read commands "
     "for ever"},
    {"pop on an empty stack", [](Sources& s) { s.files["scroll.txt"] = "AB\n  {pop}\n"; },
     "scroll.txt:2:3: pop with the colour-cycle stack empty"},
    {"drop on an empty stack", [](Sources& s) { s.files["scroll.txt"] = "{drop}A\n"; },
     "scroll.txt:1:1: drop with the colour-cycle stack empty"},
    {"stack over 20",
     [](Sources& s) {
       // "A" is column 1 and each push takes 12 characters, so the 21st, the first one too many,
       // starts at column 2 + 20 x 12 = 242.
       std::string text = "A";
       for (int i = 0; i < 21; ++i) text += "{push 1 2 0}";
       s.files["scroll.txt"] = text + "\n";
     },
     "scroll.txt:1:242: push takes the colour-cycle stack over 20 ranges"},
    {"push back to front", [](Sources& s) { s.files["scroll.txt"] = "A{push 20 10 1}{pop}\n"; },
     "scroll.txt:1:2: push 20 10 1: first 20 is not below end 10"},
    {"copy past colour 255", [](Sources& s) { s.files["scroll.txt"] = "A{copy 0 10 250}\n"; },
     "scroll.txt:1:2: copy 0 10 250: the 10 colours from destination 250 run past colour 255"},
    {"slower below 0",
     [](Sources& s) {
       // The speed starts at 3, so three {slower} reach 0 and the fourth fails. Each is 8
       // characters long, which puts the fourth at column 2 + 3 x 8 = 26. The {faster} commands
       // would bring the speed back, so the pass is balanced apart from this.
       s.files["scroll.txt"] =
           "A{slower}{slower}{slower}{slower}B{faster}{faster}{faster}{faster}\n";
     },
     "scroll.txt:1:26: slower takes scroll_speed below 0"},
    {"faster over 255",
     [](Sources& s) {
       // Already at the top of the range, so the first {faster} fails; the {slower} after it keeps
       // the pass balanced.
       s.top = "scroll_speed = 255\n";
       s.files["scroll.txt"] = "A{faster}{slower}\n";
     },
     "scroll.txt:1:2: faster takes scroll_speed over 255"},
    {"push without its pop", [](Sources& s) { s.files["scroll.txt"] = "A{push 1 2 0}\n"; },
     "scroll.txt: at the closing restart: one pass leaves the colour-cycle stack 1 deep, not the 0 "
     "it starts with"},
    {"faster without its slower", [](Sources& s) { s.files["scroll.txt"] = "A{faster}\n"; },
     "scroll.txt: at the closing restart: one pass leaves scroll_speed 4, not the 3 it starts "
     "with"},

    // The end screen.
    {"line over 80 columns",
     [](Sources& s) { s.files["end_screen.txt"] = "\n" + std::string(81, 'x') + "\n"; },
     "end_screen.txt:2:81: the line is longer than the screen's 80 columns"},
    {"more than 25 lines",
     [](Sources& s) { s.files["end_screen.txt"] = std::string(26, '\n') + "x\n"; },
     "end_screen.txt:26: the end screen has 25 rows"},
    {"screen character outside code page 437",
     [](Sources& s) { s.files["end_screen.txt"] = "Cheers \u20AC\n"; },
     "end_screen.txt:1:8: '\u20AC' is not a code page 437 character"},
    {"bad legend line",
     [](Sources& s) { s.files["end_screen.colours"] = "w 7\n---\n" + Grid('w'); },
     "end_screen.colours:1: a legend line is a symbol, a blank and an attribute of two hexadecimal "
     "digits "
     "(\"w 07\"); \"---\" ends the legend"},
    {"symbol twice",
     [](Sources& s) { s.files["end_screen.colours"] = "# two\nw 07\nw 1F\n---\n" + Grid('w'); },
     "end_screen.colours:3:1: 'w' is in the legend twice"},
    {"no end of legend", [](Sources& s) { s.files["end_screen.colours"] = "w 07\n"; },
     "end_screen.colours: no \"---\" line ends the legend"},
    {"24 rows", [](Sources& s) { s.files["end_screen.colours"] = "w 07\n---\n" + Grid('w', 24); },
     "end_screen.colours:3: the grid below \"---\" has 24 rows, the end screen 25"},
    {"79 columns",
     [](Sources& s) { s.files["end_screen.colours"] = "w 07\n---\n" + Grid('w', 25, 79); },
     "end_screen.colours:3: the row has 79 symbols, the end screen 80 columns"},
    {"symbol not in the legend",
     [](Sources& s) {
       s.files["end_screen.colours"] =
           "w 07\n---\nww#" + std::string(77, 'w') + "\n" + Grid('w', 24);
     },
     "end_screen.colours:3:3: '#' is not in the legend"},
    {"characters without colours",
     [](Sources& s) { s.body.erase(s.body.find("end_screen_colours")); },
     "intro.toml:6: end_screen and end_screen_colours come together: the characters and their "
     "colours"},
    {"raw beside the layers", [](Sources& s) { s.top = "end_screen_raw = \"end_screen.txt\"\n"; },
     "intro.toml:1: end_screen_raw replaces end_screen and end_screen_colours; give one or the "
     "other"},
    {"raw end screen of the wrong size",
     [](Sources& s) {
       // Cuts from end_screen to the end of the body, which takes end_screen_colours with it; left
       // in, the two would be refused beside end_screen_raw before the size counts. 3999 bytes is
       // one short of 80 x 25 pairs.
       s.body.erase(s.body.find("end_screen ="));
       s.top = "end_screen_raw = \"screen.bin\"\n";
       s.files["screen.bin"] = std::string(3999, 'x');
     },
     "screen.bin: 3999 bytes, a raw end screen has 4000 (80x25 character and attribute pairs)"},
};

// Returns the command's exit status, or -1 when it did not end by exiting, for example when a
// signal killed it; no test expects -1. For a pipe it is the status of the last command, so the
// --help and --version checks get grep's answer.
int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Neither "out" nor "blocks" exists when the program starts, so this also covers the making of the
// folders for its output.
TEST(IntroPack, PacksTheSmallSources) {
  TempDir dir;
  Sources().Write(dir.path());
  const fs::path image = dir.path() / "out" / "mine.img";
  const fs::path blocks = dir.path() / "blocks";
  ASSERT_EQ(Shell(std::string(INTRO_PACK) + " " + (dir.path() / "intro.toml").string() + " " + image.string() +
                " --blocks " + blocks.string()),
            0);
  const std::string bytes = Read(image);
  // Has to stop the test when it fails: the substr calls and field reads below rely on an image of
  // full length.
  ASSERT_EQ(bytes.size(), layout::kImageFileBytes);
  EXPECT_EQ(data::CheckImage({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}), std::nullopt);
  // The blocks are the image's, cut at their places.
  EXPECT_EQ(Read(blocks / "font_sheet.bin"), bytes.substr(layout::kFileFontSheet, layout::kFontSheetBytes));
  EXPECT_EQ(Read(blocks / "data_block.bin"), bytes.substr(layout::kFileDataBlock, layout::kDataBlockBytes));
  EXPECT_EQ(Read(blocks / "picture_block.bin"), bytes.substr(layout::kFilePictureBlock, layout::kPictureBlockBytes));
  // What the small sources say, at the fields' places.
  const data::Fields f{{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}};
  // The text keeps the "a" as it was written, though it shows the glyph of "A". The newline at the
  // end of scroll.txt leaves no byte, and the packer adds the closing restart.
  const uint8_t text[] = {'A', 'B', ' ', command::kPush, 10, 20, 1, 'a', command::kPop, command::kRestart};
  EXPECT_TRUE(std::equal(std::begin(text), std::end(text), f.Bytes(field::scroll_text, sizeof text).begin()));
  // A glyph's entry is the place of its top-left pixel in the sheet, y * 320 + x. With y 0 that is
  // x alone: 4 for the second cell and 12 for the fourth.
  EXPECT_EQ(f.Entry(field::glyph_offsets, 'B'), 4);
  // Lower case is not in the cell's chars; the entry comes from fold_case.
  EXPECT_EQ(f.Entry(field::glyph_offsets, 'b'), 4);
  EXPECT_EQ(f.Entry(field::glyph_offsets, '{'), 12);
  // The end screen is stored as character and attribute pairs, so the fifth letter of "Hello" is
  // at byte 8 and its attribute, 07h from the legend, at byte 9. The next cell shows that a short
  // line is filled up with blanks.
  EXPECT_EQ(f.Byte8(field::end_screen + 8), 'o');
  EXPECT_EQ(f.Byte8(field::end_screen + 9), 0x07);
  EXPECT_EQ(f.Byte8(field::end_screen + 10), ' ');
  // The green part of register 200. Png gives that entry 255 - 200 = 55, which is 14 in six bits.
  EXPECT_EQ(f.Palette()[3 * 200 + 1], SixBits(55));
}

// Runs every row of kBroken through the program, with --blocks given too, so that both kinds of
// output can be checked for having been left unwritten.
TEST(IntroPack, RefusesEachBrokenSourceAndWritesNothing) {
  for (const Broken& b : kBroken) {
    TempDir dir;
    Sources sources;
    b.change(sources);
    sources.Write(dir.path());
    const fs::path image = dir.path() / "out.img";
    const fs::path blocks = dir.path() / "blocks";
    const fs::path err = dir.path() / "err";
    const int status = Shell(std::string(INTRO_PACK) + " " + (dir.path() / "intro.toml").string() + " " +
                           image.string() + " --blocks " + blocks.string() + " 2>" + err.string());
    // 1 is the status for sources that are refused; a wrong command line gives 2, as the
    // CommandLine test shows.
    EXPECT_EQ(status, 1) << b.name;
    std::string message = Read(err);
    const std::string folder = dir.path().string() + "/";
    // The folder has a different name in every run, so it is taken out wherever it occurs before
    // the text is compared.
    for (size_t at; (at = message.find(folder)) != std::string::npos;) message.erase(at, folder.size());
    const std::string want = std::string("intro-pack: ") + b.message;
    // A TOML syntax error is told in the parser's words after the place.
    if (std::string(b.name) == "TOML syntax") {
      EXPECT_TRUE(message.starts_with(want)) << b.name << ": " << message;
    } else {
      // Compares all of standard error, so a second message or a stray warning fails the case as
      // well.
      EXPECT_EQ(message, want + "\n") << b.name;
    }
    EXPECT_FALSE(fs::exists(image)) << b.name;
    EXPECT_FALSE(fs::exists(blocks)) << b.name;
  }
}

// Status 2 is for arguments that do not fit: none at all, three names, or --unpack with only one.
// A command line that is right but names a missing image gives 1, and the output folder is then
// not created.
TEST(IntroPack, CommandLine) {
  EXPECT_EQ(Shell(std::string(INTRO_PACK) + " --help | grep -q '^usage: intro-pack MANIFEST'"), 0);
  EXPECT_EQ(Shell(std::string(INTRO_PACK) + " --version | grep -q '^intro-pack (quaffmeter) '"), 0);
  EXPECT_EQ(Shell(std::string(INTRO_PACK) + " 2>/dev/null"), 2);
  EXPECT_EQ(Shell(std::string(INTRO_PACK) + " a b c 2>/dev/null"), 2);
  EXPECT_EQ(Shell(std::string(INTRO_PACK) + " --unpack x 2>/dev/null"), 2);
  TempDir dir;
  EXPECT_EQ(Shell(std::string(INTRO_PACK) + " --unpack " + (dir.path() / "none.img").string() + " " +
                (dir.path() / "out").string() + " 2>/dev/null"),
            1);
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

TEST(Unpack, TheShippedImageComesBackByteForByte) {
  TempDir dir;
  const auto shipped = data::ShippedImage();
  WriteAll(dir.path(), UnpackIntro(shipped));
  const std::vector<uint8_t> again = PackIntro(dir.path() / kManifestName);
  // The three-iterator std::equal below reads as many bytes of the shipped image as `again` has,
  // so the sizes must agree first.
  ASSERT_EQ(again.size(), shipped.size());
  EXPECT_TRUE(std::equal(again.begin(), again.end(), shipped.begin()));
}

// An image that uses what the shipped one does not: a stack at start,
// listed tile orders, effect values without names, a glyph for 00h and for
// "{", the sheet's corner as a glyph, an end screen that the text layers
// cannot hold and a short one, control bytes and code page 437 in the exit
// message.
TEST(Unpack, EveryKindOfFieldComesBackByteForByte) {
  struct Variant {
    const char* name;
    std::function<void(data::testing::Image&)> change;
    // The end screen can be unpacked as text with colours or as raw bytes, and a wrong choice
    // could still give the same bytes back. This name pins down which form was chosen.
    const char* expectedFile;  // one of the files unpack chose
  };
  const Variant variants[] = {
      {"stack, orders, effects, glyphs",
       [](data::testing::Image& i) {
         // With ranges on the stack from the start, the text may pop before it pushes, and the
         // pass still ends as deep as it began. Its {faster} and {slower} cancel out, and the copy
         // of 8 colours to 248 ends exactly at 255, the last one allowed.
         i.Range(0, 3, 9, 300);
         i.Range(1, 200, 255, 2);
         i.Text({0, '{', 'A', command::kPop, command::kPush, 1, 255, 7, command::kFaster, command::kSlower,
                 command::kCopy, 0, 8, 248, ' ', 'x', command::kRestart});
         // Row 5, column 3 of the sheet. The offsets here do not follow one step, so the unpacked
         // glyph map cannot be a single regular row.
         i.f.SetEntry(field::glyph_offsets, 0, 320 * 5 + 3);
         i.f.SetEntry(field::glyph_offsets, '{', 17);
         i.f.SetEntry(field::glyph_offsets, 0xE7, 40);  // a command's entry: never shown, still kept
         i.f.SetEntry(field::glyph_offsets, 'x', 4);
         i.f.SetEntry(field::glyph_offsets, 'y', 8);
         i.f.At(field::pre_effect) = 0;
         i.f.At(field::in_effect) = 9;
         i.f.At(field::out_effect) = 4;
         // 7 and 160 have no common factor, so the first list holds each code from 0 to 159 once
         // in a scattered order. The largest, 9Fh, is still in row 9, the last one allowed.
         for (int k = 0; k < 160; ++k) {
           i.f.At(uint16_t(field::reveal_order + k)) = uint8_t((k * 7) % 160);
           i.f.At(uint16_t(field::wipe_order + k)) = uint8_t(k);
         }
         // Bytes that are awkward in a TOML string: control characters, 00h, a quote and a
         // backslash that need escapes, and values above 7Fh that stand for code page 437
         // characters. The "$" is the end mark, which the packer adds back by itself.
         const uint8_t exit[] = {'\r', '\n', 7, 0x82, 'a', '"', '\\', 0xFF, 0, '$'};
         std::copy(std::begin(exit), std::end(exit), &i.f.At(field::exit_message));
         i.f.SetWord(field::end_screen_length, 4000);
         // Even bytes are letters, odd ones attributes that run through all 256 values. A colour
         // legend needs a symbol for each attribute, and this screen is expected to come out as
         // raw bytes.
         for (int k = 0; k < 4000; ++k) i.f.At(uint16_t(field::end_screen + k)) = uint8_t(k % 2 ? k / 2 : 0x41 + k % 26);
         i.f.SetWord(field::scroll_speed, 6);
         i.f.SetWord(field::band_offset, 7);
         // 25 divides 400, as a slide in has to. The 134 below reaches 402, within the limit of
         // 511 that a speed of 200 breaks with 600.
         i.f.SetWord(field::slide_in_speed, 25);
         i.f.SetWord(field::slide_out_speed, 134);
         // The remainder keeps each component within the 0 to 63 of a six-bit palette.
         for (int k = 0; k < 768; ++k) i.f.Palette()[k] = uint8_t(k % 64);
         // Both factors are odd, so any 256 pixels in a row hold every byte value once, and no
         // register is left out of either picture.
         for (int k = 0; k < 64000; ++k) {
           i.f.Pixels()[k] = uint8_t(k * 31);
           i.f.FontSheet()[k] = uint8_t(k * 7);
         }
       },
       "end_screen.bin"},
      {"character 00h on the end screen",
       [](data::testing::Image& i) {
         // Full length, but only the second cell is given a character. The remaining cells are the
         // ones the case is named for, which text cannot hold.
         i.f.SetWord(field::end_screen_length, 4000);
         i.f.At(field::end_screen + 2) = 'x';
       },
       "end_screen.bin"},
      {"short end screen",
       [](data::testing::Image& i) {
         // An odd length: 999 whole pairs and then a last character without its attribute. The
         // sources have to say the length itself, or the attribute of that cell would come back as
         // well.
         i.f.SetWord(field::end_screen_length, 1999);
         for (int k = 0; k < 1999; ++k) i.f.At(uint16_t(field::end_screen + k)) = k % 2 ? 0x1F : '#';
       },
       "end_screen.colours"},
      {"no end screen", [](data::testing::Image&) {}, "scroll.txt"},
  };
  for (const Variant& v : variants) {
    TempDir dir;
    data::testing::Image image;
    v.change(image);
    // Makes sure that the variant itself keeps the limits, so that a failure further down is about
    // unpacking or packing.
    ASSERT_EQ(data::CheckImage(image.bytes), std::nullopt) << v.name;
    const std::vector<OutputFile> files = UnpackIntro(image.bytes);
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const OutputFile& f) { return f.name == v.expectedFile; }))
        << v.name;
    WriteAll(dir.path(), files);
    const std::vector<uint8_t> again = PackIntro(dir.path() / kManifestName);
    // Prints the unpacked manifest on a mismatch, since the folder is gone once the case ends.
    EXPECT_EQ(again, image.bytes) << v.name << "\n" << Read(dir.path() / kManifestName);
  }
}

TEST(Unpack, RefusesAnImageWithBytesNoSourceCanSay) {
  struct Refusal {
    const char* name;
    std::function<void(data::testing::Image&)> change;
    const char* message;
  };
  // The positions in these messages count from the start of the range named, not of the image.
  // Byte 1234h is 4660, and less the 7 where the work area's room begins that is 4653. The test
  // image's exit message is a lone "$" at byte 0, so its byte 49 is number 48 of what follows.
  const Refusal refusals[] = {
      {"breaks a limit", [](data::testing::Image& i) { i.f.SetWord(field::slide_in_speed, 7); },
       "slide_in_speed 7 does not divide 400, so the slide in would never end on line 0"},
      {"work area", [](data::testing::Image& i) { i.f.At(0x1234) = 1; },
       "the work-area room of the data block (0007h to 52EAh) holds a non-zero byte (at 4653), which no source can "
       "say"},
      {"gap", [](data::testing::Image& i) { i.bytes[layout::kFileGap + 7] = 1; },
       "the 8 bytes between the data block and the picture block holds a non-zero byte (at 7), which no source can "
       "say"},
      {"after the restart", [](data::testing::Image& i) { i.f.At(field::scroll_text + 3) = 'A'; },
       "scroll_text after its restart at byte 1 holds a non-zero byte (at 1), which no source can say"},
      {"after the $", [](data::testing::Image& i) { i.f.At(field::exit_message + 49) = '!'; },
       "exit_message after its \"$\" holds a non-zero byte (at 48), which no source can say"},
      {"past the end screen's length",
       [](data::testing::Image& i) {
         // Byte 100 is the first one past a length of 100, so it is reported as position 0.
         i.f.SetWord(field::end_screen_length, 100);
         i.f.At(field::end_screen + 100) = 'x';
       },
       "end_screen past end_screen_length 100 holds a non-zero byte (at 0), which no source can say"},
      {"above cycle_top", [](data::testing::Image& i) { i.f.SetEntry(field::cycle_delay, 3, 9); },
       "cycle_delay[3] is not zero above cycle_top -1, which no source can say"},
  };
  for (const Refusal& r : refusals) {
    data::testing::Image image;
    r.change(image);
    try {
      UnpackIntro(image.bytes);
      // Reached only when UnpackIntro returned, that is, when it took an image it has to refuse.
      ADD_FAILURE() << r.name << ": unpacked";
    } catch (const SourceError& e) {
      EXPECT_EQ(std::string(e.what()), r.message) << r.name;
    }
  }
}

TEST(Palette, SixBitValuesSurviveThePng) {
  // For example, 10 becomes 40 in eight bits, and 40 becomes 10 again. Without this, an image
  // unpacked to a PNG would pack to other palette bytes.
  for (int v = 0; v < 64; ++v) EXPECT_EQ(SixBits(EightBits(v)), v) << v;
  // And every eight-bit value goes to the nearest six-bit one.
  for (int v = 0; v < 256; ++v) {
    // 63/255 is 21/85, and with an odd divisor no value lies half way between two steps, so the
    // nearest one is never in doubt.
    const double exact = v * 63.0 / 255.0;
    EXPECT_LE(std::abs(SixBits(v) - exact), 0.5) << v;
  }
}

}  // namespace
}  // namespace intro::pack

namespace intro::pack {
namespace {

// Packs two truecolour pictures into separate register ranges, plays the image with pcrun, and
// compares the frame buffer, seen through the DAC, with the colours that went in.
TEST(TruecolourPictures, PackIntoTheirRegistersAndPlayInThem) {
  // A picture of far more colours than its 47 registers, and a font sheet
  // of four colours on a dark blue background.
  auto picture = [](int x, int y) {
    // Red grows to the right, green downwards, and blue runs along the diagonals, starting again
    // at 256, so neighbouring pixels rarely share a colour.
    return uint32_t(x * 255 / 319) << 16 | uint32_t(y * 255 / 199) << 8 | uint32_t((x + y) % 256);
  };
  const uint32_t kBackground = 0x101040;
  const uint32_t kInk[] = {0xFFFFFF, 0xFFD000, 0xC02020, 0x20C020};
  auto font = [&](int x, int y) {
    // Glyph cells "AB {" at x 0 to 15: two columns of ink between two of
    // background, so each glyph's last column hides nothing and the
    // sheet's top-left pixel is its background.
    if (x < 16 && y < 2 && x % 4 != 3 && x % 4 != 0) return kInk[(x / 4 + y) % 4];
    return kBackground;
  };
  TempDir dir;
  Sources sources;
  // 47 registers for the picture and 8 for the font, whose five colours therefore fit without any
  // being merged.
  sources.top = "picture_colours = [0, 46]\nfont_colours = [129, 136]\n";
  sources.files["scroll.txt"] = "AB BA  \n";  // no cycling: the DAC keeps the picture's colours
  sources.files["picture.png"] = RgbPng(picture);
  sources.files["font.png"] = RgbPng(font);
  sources.Write(dir.path());
  const fs::path image = dir.path() / "mine.img";
  ASSERT_EQ(Shell(std::string(INTRO_PACK) + " " + (dir.path() / "intro.toml").string() + " " + image.string() +
                " 2>" + (dir.path() / "err").string()),
            0)
      << Read(dir.path() / "err");
  // Also means no warnings. At the default speed of 3 a 4-pixel glyph loses its last column to the
  // next one, and that column is background in this sheet.
  EXPECT_EQ(Read(dir.path() / "err"), "");

  // Played past the fade in, with the band full of glyphs.
  std::ofstream(dir.path() / "play.pcrun") << "frames 300\nvram vram.bin\ndac dac.bin\n";
  const char* bin = std::getenv("BIN_DIR");
  // The script names its two output files without a folder, so pcrun is started from inside the
  // temporary one. This run is expected to end with status 3, not 0.
  ASSERT_EQ(Shell("cd " + dir.path().string() + " && '" + std::string(bin ? bin : ".") +
                  "/pcrun' --image mine.img --script play.pcrun intro >/dev/null"),
            3);
  const std::string vram = Read(dir.path() / "vram.bin");
  const std::string dac = Read(dir.path() / "dac.bin");
  ASSERT_EQ(vram.size(), 64000u);
  ASSERT_EQ(dac.size(), 768u);
  // The colour a register has on screen, as 0xRRGGBB: its three six-bit DAC values, each widened
  // to eight bits.
  auto shown = [&](uint8_t reg) {
    uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c) rgb = rgb << 8 | EightBits(uint8_t(dac[3 * reg + size_t(c)]));
    return rgb;
  };
  // Rounds a colour to six bits and back as packing does, so that the band can be compared
  // exactly. D0h, for example, becomes 51 and then CEh, so FFD000h is looked for as FFCE00h.
  auto onSteps = [](uint32_t rgb) {
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) out = out << 8 | EightBits(SixBits(int(rgb >> shift & 0xFF)));
    return out;
  };
  double error = 0;
  int count = 0;
  std::set<uint32_t> inks;
  for (uint32_t ink : kInk) inks.insert(onSteps(ink));
  inks.insert(onSteps(kBackground));
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint8_t reg = uint8_t(vram[size_t(y) * 320 + size_t(x)]);
      // The band starts at row 160 and is two rows high, as the glyphs are. Its pixels show the
      // scroll text, so they are held against the font's colours and left out of the picture's
      // average.
      if (y == 160 || y == 161) {
        // The band: the font's registers, each showing one of its colours.
        ASSERT_TRUE(reg >= 129 && reg <= 136) << x << "," << y << ": " << int(reg);
        ASSERT_TRUE(inks.count(shown(reg))) << x << "," << y << ": " << int(reg) << " shows " << std::hex << shown(reg);
        continue;
      }
      ASSERT_LE(reg, 46) << x << "," << y;
      const uint32_t want = picture(x, y), got = shown(reg);
      for (int shift : {16, 8, 0}) error += std::abs(int(want >> shift & 0xFF) - int(got >> shift & 0xFF));
      // Three colour parts per pixel, so error / count is the mean distance of one part on the
      // scale of 0 to 255.
      count += 3;
    }
  }
  // Dithered into 47 colours, a picture of some 50,000 still looks like
  // itself (about 12 steps of 255 off on average; black would be 128).
  EXPECT_LT(error / count, 16.0);
}

TEST(ScrollGaps, HowFarAGlyphMovesBeforeTheNextComes) {
  const struct {
    int width, speed, advance;
  } cases[] = {{25, 1, 24}, {25, 3, 24}, {25, 5, 25}, {25, 7, 28}, {25, 8, 24}, {25, 9, 27},
               {4, 3, 3},   {1, 1, 1},   {25, 0, 0},  {255, 4, 0}, {255, 3, 255}};
  // The expected value is the first multiple of the speed, one step at least, that reaches width -
  // 1. For 25 pixels, speed 7 gives 28, three columns too far, and speed 8 gives 24, one column
  // short. The result is 0 at speed 0, and for width 255 at speed 4, where the multiple would be
  // 256.
  for (const auto& c : cases) {
    EXPECT_EQ(GlyphAdvance(c.width, c.speed), c.advance) << c.width << " at " << c.speed;
  }
}

TEST(ScrollGaps, SpeedsThatLeaveGapsOrHideColumnsAreWarnedOfAndStillPack) {
  // 4x2 glyphs whose last column holds ink (the sheet's background is
  // index 0 at the top-left, glyph pixels index 1).
  IndexedPicture sheet;
  sheet.width = 320;
  sheet.height = 200;
  sheet.pixels.assign(64000, 0);
  // Fills the four glyph cells with ink except for the very first pixel. That one must stay index
  // 0, as the colour at the top-left is what counts as the sheet's background.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 16; ++x) sheet.pixels[size_t(y) * 320 + size_t(x)] = x == 0 && y == 0 ? 0 : 1;
  sheet.palette = {{0, 0, 0}, {255, 255, 255}};
  std::vector<uint8_t> png;
  std::string error;
  ASSERT_TRUE(EncodeIndexedPng(sheet, png, error)) << error;
  // The second row starts at speed 2 and five {faster} make it 7, so the "B" moves 7 pixels and
  // leaves 7 - 4 = 3 empty columns. In the last row four {slower} bring 4 down to 0 before the
  // "B". Each text undoes its changes, since a pass must end at the speed it started with.
  const struct {
    const char* top;
    const char* text;
    const char* warning;  // "" for none
  } cases[] = {
      {"scroll_speed = 4\n", "AB\n", ""},
      {"scroll_speed = 2\n", "AB{faster}{faster}{faster}{faster}{faster}B{slower}{slower}{slower}{slower}{slower}\n",
       "scroll.txt: at speed 7 each 4-pixel glyph moves 7 pixels before the next one comes: a gap of 3 columns "
       "after every glyph"},
      {"scroll_speed = 3\n", "AB\n",
       "scroll.txt: at speed 3 each 4-pixel glyph moves only 3 pixels before the next one covers it: its last "
       "column never shows, and 2 glyphs draw there"},
      {"scroll_speed = 4\n", "A{slower}{slower}{slower}{slower}B{faster}{faster}{faster}{faster}\n",
       "scroll.txt: at speed 0 the band stands still and the text runs on unseen: 1 glyph byte is never shown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    Sources sources;
    sources.top = c.top;
    sources.files["scroll.txt"] = c.text;
    sources.files["font.png"] = std::string(png.begin(), png.end());
    // Black and white in the picture's palette too, so the letters can be read.
    sources.files["picture.png"] = sources.files["font.png"];
    sources.Write(dir.path());
    const fs::path err = dir.path() / "err";
    EXPECT_EQ(Shell(std::string(INTRO_PACK) + " " + (dir.path() / "intro.toml").string() + " " +
                    (dir.path() / "out.img").string() + " 2>" + err.string()),
              0);
    EXPECT_TRUE(fs::exists(dir.path() / "out.img"));
    std::string message = Read(err);
    const std::string folder = dir.path().string() + "/";
    for (size_t at; (at = message.find(folder)) != std::string::npos;) message.erase(at, folder.size());
    // All of the output has to match, so a case without a warning also proves that nothing was
    // said.
    EXPECT_EQ(message, *c.warning ? "intro-pack: warning: " + std::string(c.warning) + "\n" : "");
  }
}

}  // namespace
}  // namespace intro::pack

namespace intro::pack {
namespace {

// A PNG of `width` x `height` pixels of the given colour type and bit
// depth, from its rows of samples one after the other (16-bit samples
// big-endian, as PNG keeps them).
std::vector<uint8_t> RawPng(int width, int height, int colourType, int depth, const std::vector<uint8_t>& samples,
                            const std::vector<uint8_t>& transparent = {}) {
  // Calls libpng directly, as the tests need bit depths, alpha and grey pictures that the other
  // helpers do not make.
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng takes a plain function pointer, so the lambda captures nothing and gets the output
  // vector back through the io pointer. It is called many times and appends each piece.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // For grey pictures only: the first byte is the grey value that counts as transparent. It has to
  // be set before png_write_info, which writes the chunks that come ahead of the pixels.
  if (!transparent.empty()) {
    png_color_16 t{};
    t.gray = png_uint_16(transparent[0]);
    png_set_tRNS(png, info, nullptr, 0, &t);
  }
  png_write_info(png, info);
  std::vector<uint8_t> copy = samples;
  // The samples must fill whole rows. At depths below 8 several pixels share a byte, so the four
  // 2-bit pixels of one test case are a row of a single byte.
  const size_t rowBytes = copy.size() / size_t(height);
  for (int y = 0; y < height; ++y) png_write_row(png, copy.data() + size_t(y) * rowBytes);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(TruecolourPng, EveryKindReadsAsEightBitRgba) {
  using Rgba = std::array<uint8_t, 4>;
  // Grey values fill all three colours, and 2-bit ones are stretched by 85, so 0 to 3 become 0,
  // 85, 170 and 255. Pictures without alpha come out opaque at 255, and the transparent grey value
  // 6 gets alpha 0. From the 16-bit samples the upper byte is expected.
  const struct {
    const char* kind;
    std::vector<uint8_t> png;
    std::vector<Rgba> want;
  } cases[] = {
      {"RGB", RawPng(2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 250, 251, 252}), {{1, 2, 3, 255}, {250, 251, 252, 255}}},
      {"RGBA", RawPng(2, 1, PNG_COLOR_TYPE_RGBA, 8, {1, 2, 3, 0, 9, 8, 7, 128}), {{1, 2, 3, 0}, {9, 8, 7, 128}}},
      {"grey", RawPng(2, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 200}), {{0, 0, 0, 255}, {200, 200, 200, 255}}},
      {"grey with alpha", RawPng(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {77, 10}), {{77, 77, 77, 10}}},
      {"2-bit grey", RawPng(4, 1, PNG_COLOR_TYPE_GRAY, 2, {0b00011011}), {{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, {255, 255, 255, 255}}},
      {"grey with a transparent value", RawPng(2, 1, PNG_COLOR_TYPE_GRAY, 8, {5, 6}, {6}), {{5, 5, 5, 255}, {6, 6, 6, 0}}},
      {"16-bit RGB", RawPng(1, 1, PNG_COLOR_TYPE_RGB, 16, {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0xFF}), {{0x12, 0xAB, 0xFF, 255}}},
  };
  for (const auto& c : cases) {
    IndexedPicture p;
    std::string error;
    ASSERT_TRUE(DecodeIndexedPng(c.png, p, error)) << c.kind << ": " << error;
    EXPECT_TRUE(p.truecolour()) << c.kind;
    // A truecolour picture carries its colours in `rgba` alone; indices and a palette exist only
    // for palette PNGs.
    EXPECT_TRUE(p.pixels.empty() && p.palette.empty()) << c.kind;
    EXPECT_EQ(p.rgba, c.want) << c.kind;
  }
}

TEST(PaletteFonts, RegistersThePicturesPaletteLeavesOutTakeTheFontSheetsAndUnreadableLettersAreWarnedOf) {
  // A picture of two colours, its pixels register 1; glyphs of register 2
  // on register 1, whose colour the picture's palette and the font
  // sheet's agree on.
  const struct {
    // Becomes entry 2 of the font sheet's palette, the register that the picture's two-colour
    // palette does not have. Black is easy to read on the green of register 1, while (10, 240, 50)
    // is nearly the same green.
    std::array<uint8_t, 3> ink;
    const char* warning;
  } cases[] = {
      {{0, 0, 0}, ""},
      {{10, 240, 50},
       "intro-pack: warning: font.png: the glyphs' colours (register 2) stand out from their background "
       "(register 1) by a contrast of 1.14 at most, under 1.5: the scroll text cannot be read\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Sources sources;
    sources.files["scroll.txt"] = "AB BA  \n";
    sources.files["picture.png"] = Png(320, 200, 2);
    // Entry 1 repeats what Png gives register 1, as two palettes that disagree on a shared
    // register are refused. InkOfTwo puts ink in each glyph's second column only, so the last
    // column, covered at speed 3, brings no warning of its own.
    sources.files["font.png"] = PalettePng(InkOfTwo, {{0, 0, 0}, {1, 254, 40}, c.ink});
    sources.Write(dir.path());
    const fs::path image = dir.path() / "out.img", err = dir.path() / "err";
    ASSERT_EQ(Shell(std::string(INTRO_PACK) + " " + (dir.path() / "intro.toml").string() + " " +
                    image.string() + " 2>" + err.string()),
              0)
        << Read(err);
    std::string said = Read(err);
    const std::string folder = dir.path().string() + "/";
    if (const size_t at = said.find(folder); at != std::string::npos) said.erase(at, folder.size());
    EXPECT_EQ(said, c.warning);
    const std::string bytes = Read(image);
    ASSERT_EQ(bytes.size(), layout::kImageFileBytes);
    const data::Fields f{{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}};
    const uint8_t* palette = f.Palette();
    // Register 2 starts at byte 3 x 2 = 6 of the palette. The second pair of parentheses keeps the
    // commas in the braces from splitting the macro's arguments.
    EXPECT_EQ((std::array<uint8_t, 3>{palette[6], palette[7], palette[8]}),
              (std::array<uint8_t, 3>{SixBits(c.ink[0]), SixBits(c.ink[1]), SixBits(c.ink[2])}));
    EXPECT_EQ((std::array<uint8_t, 3>{palette[3], palette[4], palette[5]}),
              (std::array<uint8_t, 3>{SixBits(1), SixBits(254), SixBits(40)}));
  }
}

TEST(TruecolourPictures, AFontSheetsTransparentPixelsAndItsTopLeftColourTakeItsFirstRegister) {
  // An RGBA sheet: transparent wherever there is no glyph, whatever colour
  // lies under the transparency; ink half covering in places.
  std::vector<uint8_t> samples;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // The colour under the transparency differs from pixel to pixel. If it were used in spite of
      // alpha 0, the background would not come out as one register.
      std::array<uint8_t, 4> p = {uint8_t(x), uint8_t(y), 99, 0};
      if (x >= 1 && x < 3 && y < 2) p = {250, 250, 0, 255};
      if (x >= 5 && x < 7 && y < 2) p = {250, 250, 0, 128};
      samples.insert(samples.end(), p.begin(), p.end());
    }
  }
  const std::vector<uint8_t> png = RawPng(320, 200, PNG_COLOR_TYPE_RGBA, 8, samples);

  TempDir dir;
  Sources sources;
  // The picture's pixels are all register 1, outside this range. Its palette does have entries 200
  // to 203, and the font's colours take their place.
  sources.top = "font_colours = [200, 203]\n";
  sources.files["font.png"] = std::string(png.begin(), png.end());
  sources.Write(dir.path());
  const fs::path image = dir.path() / "out.img";
  ASSERT_EQ(Shell(std::string(INTRO_PACK) + " " + (dir.path() / "intro.toml").string() + " " + image.string() +
                " 2>/dev/null"),
            0);
  const std::string bytes = Read(image);
  ASSERT_EQ(bytes.size(), layout::kImageFileBytes);
  const data::Fields f{{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}};
  const uint8_t* sheet = reinterpret_cast<const uint8_t*>(bytes.data()) + layout::kFileFontSheet;
  // Collect the registers met in the solid and in the half covering ink. One entry in each proves
  // that equal pixels became equal registers.
  std::set<int> ink, half;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int reg = sheet[y * 320 + x];
      if (x >= 1 && x < 3 && y < 2) {
        ink.insert(reg);
      } else if (x >= 5 && x < 7 && y < 2) {
        half.insert(reg);
      } else {
        ASSERT_EQ(reg, 200) << x << "," << y;  // the background, black as the top-left is
      }
    }
  }
  ASSERT_EQ(ink.size(), 1u);
  ASSERT_EQ(half.size(), 1u);
  const int inkReg = *ink.begin(), halfReg = *half.begin();
  // Solid and half covering ink need registers of their own, both inside the range and neither of
  // them the background's 200.
  EXPECT_TRUE(inkReg > 200 && inkReg <= 203 && halfReg > 200 && halfReg <= 203 && inkReg != halfReg);
  const uint8_t* palette = f.Palette();
  auto colour = [&](int reg) {
    return std::array<uint8_t, 3>{palette[3 * reg], palette[3 * reg + 1], palette[3 * reg + 2]};
  };
  EXPECT_EQ(colour(200), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(colour(inkReg), (std::array<uint8_t, 3>{SixBits(250), SixBits(250), 0}));
  // Half covering the black background: half as bright.
  EXPECT_EQ(colour(halfReg), (std::array<uint8_t, 3>{SixBits(125), SixBits(125), 0}));
  // The registers outside the font's keep the picture's palette PNG's colours.
  EXPECT_EQ(colour(10), (std::array<uint8_t, 3>{SixBits(10), SixBits(245), SixBits(40)}));
  // 204 is the first register past the font's range, so this would catch a range written one entry
  // too far.
  EXPECT_EQ(colour(204), (std::array<uint8_t, 3>{SixBits(204), SixBits(51), SixBits(40)}));
}

}  // namespace
}  // namespace intro::pack
