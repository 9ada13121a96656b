/*
 * Turns a TOML manifest and the files it names into the bytes of one image, and cuts a finished
 * image into its three blocks. PackIntro drives everything: Manifest reads and key-checks the
 * TOML, small readers turn each key into checked values, and these go straight into a zero-filled
 * buffer through MutableFields. Order matters, since the glyph map needs the glyph size, the
 * pictures need the glyph map, and the scroll text needs the map, the cycle ranges and the speed.
 * A fault leaves by exception, so a caller gets a complete image or none, while warnings gather in
 * a list beside it.
 */
#include "intro/data/pack/pack.h"

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "intro/data/fields.h"
#include "intro/data/image.h"
#include "intro/data/layout.h"
#include "intro/data/limits.h"
#include "intro/data/pack/end_screen.h"
#include "intro/data/pack/indexed_png.h"
#include "intro/data/pack/manifest.h"
#include "intro/data/pack/quantise.h"
#include "intro/data/pack/scroll_gaps.h"
#include "intro/data/pack/scroll_text.h"
#include "intro/data/pack/tile_orders.h"

namespace intro::pack {
namespace {

namespace field = layout::field;
namespace fs = std::filesystem;
using std::to_string;

// Pairs the spelling a manifest uses with the byte stored in the image; Manifest::Effect searches
// tables of these.
struct Name {
  const char* name;
  int value;
};
// PackIntro's fallbacks are values from these three tables: 1, 2 and 3 there mean "none",
// "fade-in" and "tile-wipe". Renumbering an entry changes the default too.
constexpr Name kPreEffects[] = {{"none", 1}, {"text-fade-out", 2}};
constexpr Name kInEffects[] = {{"instant", 1}, {"fade-in", 2}, {"tile-reveal", 3}, {"slide-in", 4}};
constexpr Name kOutEffects[] = {{"none", 1}, {"fade-out", 2}, {"tile-wipe", 3}, {"slide-out", 4}};

// The keys a manifest may have, at each level.
constexpr const char* kTopKeys[] = {
    "pre_effect",  "in_effect",         "out_effect",    "slide_in_speed", "slide_out_speed",
    "reveal_order", "wipe_order",       "scroll_speed",  "band_offset",    "cycle_stack",
    "exit_message", "end_screen_length", "picture",      "font_sheet",     "scroll_text",
    "end_screen",   "end_screen_colours", "end_screen_raw", "glyph_width",  "glyph_height",
    "glyph_map",    "picture_colours",  "font_colours"};

// The keys of nested tables. A key that a reader below starts to use must be added to its list
// here as well, or ReadManifest refuses the manifest before that reader runs.
constexpr const char* kCycleKeys[] = {"first", "end", "delay"};
constexpr const char* kGlyphMapKeys[] = {"step", "fold_case", "cells"};
constexpr const char* kCellKeys[] = {"x", "y", "chars", "bytes"};

template <size_t N>
void RefuseUnknown(const toml::table& table, const char* const (&known)[N], const std::string& file,
                   const std::string& prefix) {
  // Stops at the first key that matches nothing in `known`. `prefix` carries the path down to this
  // table, so a stray `z` in the third cell is shown as "glyph_map.cells[2].z".
  for (auto&& entry : table) {
    const toml::key& key = entry.first;
    if (std::find_if(std::begin(known), std::end(known),
                     [&](const char* k) { return key.str() == k; }) == std::end(known)) {
      Fail(file, int(key.source().begin.line), int(key.source().begin.column),
           "unknown key " + prefix + std::string(key.str()));
    }
  }
}

// The tables in a list of tables, each with how a message names it; what
// is no table there is for the field's own reading to refuse.
template <typename Each>
void ForEachTable(const toml::node* list, const std::string& shown, Each each) {
  const auto* array = list ? list->as_array() : nullptr;
  // An absent list and a value that is no list both end here quietly. CycleStack and ReadGlyphMap
  // decide later whether that is allowed.
  if (!array) return;
  for (size_t i = 0; i < array->size(); ++i) {
    if (const auto* t = (*array)[i].as_table()) each(*t, shown + "[" + to_string(i) + "].");
  }
}

int LineOf(const toml::node& node) { return int(node.source().begin.line); }

// Reads a source file. `manifest` and `line` say where the manifest names
// it, so a message can point there; for the manifest itself line is 0.
std::string ReadSource(const SourceReader& read, const fs::path& path, size_t maxBytes,
                       const std::string& manifest, int line) {
  // The reader supplies the reason for a failure; this function only decides how to place it. A
  // file named by the manifest is reported at the manifest line that names it.
  std::string bytes, error;
  if (!read(path.string(), maxBytes, bytes, error)) {
    // The manifest has no line that names it, so the reader's message goes out as it is;
    // ReadWithStreams begins its messages with the path for this.
    if (line == 0) throw SourceError(error);
    Fail(manifest, line, 0, error);
  }
  return bytes;
}

// The reader behind the PackIntro overloads that take none. It reports failure through `error` and
// a false result, which ReadSource turns into an exception.
bool ReadWithStreams(const std::string& path, size_t maxBytes, std::string& bytes,
                     std::string& error) {
  std::error_code ec;
  // Asked before opening, because on some systems a folder opens as a stream and fails only when
  // read. The `ec` form keeps a failed lookup from throwing, and the open below then reports the
  // trouble.
  if (fs::is_directory(path, ec)) {
    error = path + ": is a folder, not a file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // One byte past the bound tells a file over it.
  bytes.resize(maxBytes + 1);
  // Reaching the end early is the normal case here: it sets eofbit and failbit but not badbit, so
  // gcount gives the true size and bad() is left to mean a real read error.
  in.read(bytes.data(), std::streamsize(bytes.size()));
  bytes.resize(size_t(in.gcount()));
  if (in.bad()) {
    error = path + ": cannot read";
    return false;
  }
  // A file of exactly `maxBytes` passes. With a bound of 65536 the buffer is 65537 bytes, and only
  // a file that fills the extra byte is refused.
  if (bytes.size() > maxBytes) {
    error = path + ": is larger than the " + to_string(maxBytes) + " bytes such a file can hold";
    return false;
  }
  return true;
}

// The parsed manifest with typed access to its keys. Accessors give a checked value, the fallback,
// or an exception that points at the line. Node pointers taken from root() point into this object,
// so they must not outlive it.
class Manifest {
 public:
  // ReadManifest throws on a manifest that cannot be read or parsed or that has an unknown key, so
  // a constructed object has passed those checks. Values are checked only when they are asked for.
  Manifest(const fs::path& path, const SourceReader& read)
      : file_(path.string()),
        dir_(path.parent_path()),
        read_(read),
        root_(ReadManifest(path, read)) {}

  const std::string& file() const { return file_; }

  [[noreturn]] void FailAt(const toml::node& node, const std::string& what) const {
    Fail(file_, LineOf(node), 0, what);
  }
  // Points at the key's line when the manifest has the key. For an absent key, such as a colour
  // range that turns out to be needed, the message names the file with no line.
  [[noreturn]] void FailAt(const char* key, const std::string& what) const {
    if (const toml::node* node = root_.get(key)) FailAt(*node, what);
    Fail(file_, 0, 0, what);
  }

  // A whole number from lo to hi, or `fallback` when the key is absent.
  int Integer(const toml::table& table, const char* key, int lo, int hi, std::optional<int> fallback,
              const std::string& shown) const {
    const toml::node* node = table.get(key);
    // Passing no fallback makes the key required. The fallback itself is not held against lo and
    // hi, so callers must give one that fits.
    if (!node) {
      if (!fallback) Fail(file_, 0, 0, shown + " is missing");
      return *fallback;
    }
    return Integer(*node, lo, hi, shown);
  }
  int Integer(const toml::node& node, int lo, int hi, const std::string& shown) const {
    // as_integer gives null for strings, booleans and floats, so 3.0 is refused where 3 is meant.
    // The bounds are compared in 64 bits before the cast, so 4294967297 is refused instead of
    // wrapping to 1.
    const auto* v = node.as_integer();
    if (!v || v->get() < lo || v->get() > hi) {
      FailAt(node, shown + " must be a whole number from " + to_string(lo) + " to " + to_string(hi));
    }
    return int(v->get());
  }
  int Integer(const char* key, int lo, int hi, std::optional<int> fallback) const {
    return Integer(root_, key, lo, hi, fallback, key);
  }
  // A field of the image's 16-bit words whose own range is `range`: a
  // value that is no number of a word is told that range; one that is
  // is left to the field's check, which says what is wrong with it.
  int Word(const char* key, std::pair<int, int> range, std::optional<int> fallback) const {
    // For slide_in_speed, 70000 is refused here with the range 1 to 400 in the message, while 500
    // is returned for data::CheckSlideInSpeed to judge. The caller must therefore run the field's
    // own check on the result.
    const toml::node* node = root_.get(key);
    const auto* v = node ? node->as_integer() : nullptr;
    if (node && (!v || v->get() < 0 || v->get() > 0xFFFF)) {
      FailAt(*node, std::string(key) + " must be a whole number from " + to_string(range.first) +
                        " to " + to_string(range.second));
    }
    return Integer(key, 0, 0xFFFF, fallback);
  }

  // Accepts a name from the table or a plain byte value. A number from 0 to 255 is returned even
  // when no table entry has it.
  template <size_t N>
  int Effect(const char* key, const Name (&names)[N], int fallback) const {
    const toml::node* node = root_.get(key);
    if (!node) return fallback;
    if (const auto* s = node->as_string()) {
      for (const Name& n : names) {
        if (s->get() == n.name) return n.value;
      }
      std::string known;
      for (const Name& n : names) known += std::string(known.empty() ? "" : ", ") + "\"" + n.name + "\"";
      FailAt(*node, std::string(key) + " \"" + s->get() + "\" is none of " + known +
                        " (or give the byte value)");
    }
    return Integer(*node, 0, 255, key);
  }

  // Keeps an absent key (no value) apart from an empty string, which is returned as a string.
  std::optional<std::string> String(const char* key) const {
    const toml::node* node = root_.get(key);
    if (!node) return std::nullopt;
    if (!node->is_string()) FailAt(*node, std::string(key) + " must be a string");
    return node->as_string()->get();
  }

  // A file the manifest names, read from beside the manifest.
  struct Source {
    std::string shown;  // the path as messages give it
    std::string bytes;
  };
  // An absent key gives no value, but a key that names an unreadable file throws. The name is
  // joined to the manifest's folder, not the working directory; by the rules of std::filesystem an
  // absolute name replaces that folder.
  std::optional<Source> File(const char* key, size_t maxBytes) const {
    const auto name = String(key);
    if (!name) return std::nullopt;
    const fs::path path = dir_ / *name;
    return Source{path.string(), ReadSource(read_, path, maxBytes, file_, LineOf(*root_.get(key)))};
  }
  Source RequiredFile(const char* key, size_t maxBytes) const {
    auto s = File(key, maxBytes);
    if (!s) Fail(file_, 0, 0, std::string(key) + " is missing: it names the " + key + " file");
    return *s;
  }

  const toml::table& root() const { return root_; }

 private:
  std::string file_;
  // Empty when the manifest path has no folder part, in which case joined names stay relative to
  // the working directory.
  fs::path dir_;
  // Only a reference: the reader must live as long as this object. PackIntro keeps its Manifest
  // local, so a reader made as a temporary for that call lasts long enough.
  const SourceReader& read_;
  toml::table root_;
};

// Gives the order in which tiles change, from a name, a list of codes or the fallback. A list must
// have exactly one entry per tile, which also keeps the indexing below inside it.
TileOrder Order(const Manifest& m, const char* key, const TileOrder& fallback) {
  const toml::node* node = m.root().get(key);
  if (!node) return fallback;
  if (const auto* s = node->as_string()) {
    if (auto order = NamedOrder(s->get())) return *order;
    m.FailAt(*node, std::string(key) + " \"" + s->get() + "\" is none of " + kOrderNames +
                        " (or list 160 tile codes)");
  }
  const auto* list = node->as_array();
  if (!list || list->size() != size_t(layout::kTiles)) {
    m.FailAt(*node, std::string(key) + " must name an order (" + kOrderNames +
                        ") or list 160 tile codes");
  }
  TileOrder order{};
  for (size_t i = 0; i < order.size(); ++i) {
    const std::string shown = std::string(key) + "[" + to_string(i) + "]";
    order[i] = uint8_t(m.Integer((*list)[i], 0, 255, shown));
    // Fitting in a byte is not enough: every code goes through the tile check as well, and a fault
    // is reported with its place in the list, such as "wipe_order[12]".
    if (auto fault = data::CheckTileCode(order[i])) m.FailAt((*list)[i], shown + ": " + *fault);
  }
  return order;
}

// The exit message as bytes: control characters stand for themselves (the
// message goes to DOS's console output, where line feed and carriage return
// move the cursor), every other character for its code page 437 byte.
std::vector<uint8_t> ExitMessage(const Manifest& m) {
  // A missing key is a valid empty message, which comes out as the closing "$" alone.
  const auto text = m.String("exit_message");
  std::vector<uint8_t> bytes;
  if (text) {
    for (const Char& c : DecodeUtf8(*text, m.file(), false)) {
      // Control codes are taken before ByteOf sees them and keep their own value. A negative
      // result from ByteOf marks a character that code page 437 lacks.
      const int b = c.code < 0x20 || c.code == 0x7F ? int(c.code) : ByteOf(c.code);
      if (b < 0) m.FailAt("exit_message", "exit_message: " + Quote(c.code) + " is not a code page 437 character");
      if (b == '$') {
        m.FailAt("exit_message",
                 "exit_message holds a \"$\", which would end it there; intro-pack adds the closing \"$\"");
      }
      bytes.push_back(uint8_t(b));
    }
  }
  // The closing "$" is counted in, so 49 message bytes fit the field's 50 and 50 do not. PackIntro
  // copies the result without a further bound and relies on this one.
  if (bytes.size() + 1 > field::kExitMessageBytes) {
    m.FailAt("exit_message", "exit_message takes " + to_string(bytes.size()) +
                                 " bytes, and its closing \"$\" must fit in the field's 50");
  }
  bytes.push_back('$');
  return bytes;
}

// One colour cycling range in register numbers, not bytes. The stored length is worked out as end
// - first, so the register `end` is not counted in it.
struct Range {
  int first = 0, end = 0, delay = 0;
};

// An absent key gives an empty stack, which PackIntro writes as a top index of -1.
std::vector<Range> CycleStack(const Manifest& m) {
  std::vector<Range> ranges;
  const toml::node* node = m.root().get("cycle_stack");
  if (!node) return ranges;
  const auto* list = node->as_array();
  if (!list) m.FailAt(*node, "cycle_stack must be a list of ranges { first, end, delay }");
  // Keeps the stack inside the image's per-range fields, since PackIntro writes one entry for each
  // range without counting again.
  if (list->size() > size_t(field::kCycleRanges)) {
    m.FailAt(*node, "cycle_stack holds " + to_string(list->size()) + " ranges, the stack at most 20");
  }
  for (size_t i = 0; i < list->size(); ++i) {
    const toml::node& item = (*list)[i];
    const std::string shown = "cycle_stack[" + to_string(i) + "]";
    const auto* t = item.as_table();
    if (!t) m.FailAt(item, shown + " must be a table { first, end, delay }");
    // A braced list is evaluated left to right, so with several faults in one range the message is
    // about `first`, then `end`, then `delay`. Only `delay` may be left out, and is then 0.
    Range r{m.Integer(*t, "first", 0, 255, std::nullopt, shown + ".first"),
            m.Integer(*t, "end", 0, 255, std::nullopt, shown + ".end"),
            m.Integer(*t, "delay", 0, 65535, 0, shown + ".delay")};
    if (auto fault = data::CheckCycleRange(r.first, r.end)) m.FailAt(item, shown + ": " + *fault);
    ranges.push_back(r);
  }
  return ranges;
}

// Where each character byte has its glyph, as y * 320 + x into the font sheet. `mapped` is needed
// beside the offsets because 0 is both the top-left cell and what an unmapped byte holds.
struct GlyphMap {
  std::array<int, 256> offsets{};
  std::array<bool, 256> mapped{};
};

GlyphMap ReadGlyphMap(const Manifest& m, int width, int height) {
  GlyphMap map;
  // Holds the manifest line that placed each glyph, for the message about a second one. An entry
  // means something only where `mapped` is set.
  std::array<int, 256> lineOf{};
  const toml::node* node = m.root().get("glyph_map");
  if (!node || !node->is_table()) {
    Fail(m.file(), node ? LineOf(*node) : 0, 0, "glyph_map is missing: a table [glyph_map] with its cells");
  }
  const toml::table& t = *node->as_table();
  const toml::node* stepNode = t.get("step");
  // Zero stands for a step that was not given. It cannot come from the manifest, where the least
  // allowed value is 1.
  const int step = stepNode ? m.Integer(*stepNode, 1, layout::kScreenWidth, "glyph_map.step") : 0;
  bool fold = false;
  if (const toml::node* f = t.get("fold_case")) {
    if (!f->is_boolean()) m.FailAt(*f, "glyph_map.fold_case must be true or false");
    fold = f->as_boolean()->get();
  }
  const toml::node* cellsNode = t.get("cells");
  const auto* cells = cellsNode ? cellsNode->as_array() : nullptr;
  if (!cells) Fail(m.file(), LineOf(*node), 0, "glyph_map.cells must list the glyphs' places");
  for (size_t i = 0; i < cells->size(); ++i) {
    const toml::node& item = (*cells)[i];
    const std::string shown = "glyph_map.cells[" + to_string(i) + "]";
    const auto* cell = item.as_table();
    if (!cell) m.FailAt(item, shown + " must be a table { x, y, chars } or { x, y, bytes }");
    const int x = m.Integer(*cell, "x", 0, layout::kScreenWidth - 1, std::nullopt, shown + ".x");
    const int y = m.Integer(*cell, "y", 0, layout::kScreenHeight - 1, std::nullopt, shown + ".y");
    // The glyph bytes of the cells, left to right, with how a message shows each.
    std::vector<std::pair<uint8_t, std::string>> glyphs;
    const toml::node* chars = cell->get("chars");
    const toml::node* bytes = cell->get("bytes");
    // Equal answers mean both keys are there or neither is, and either case is refused.
    if ((chars != nullptr) == (bytes != nullptr)) m.FailAt(item, shown + " needs chars or bytes, not both");
    if (chars) {
      if (!chars->is_string()) m.FailAt(*chars, shown + ".chars must be a string");
      for (const Char& c : DecodeUtf8(chars->as_string()->get(), m.file())) {
        const int b = ByteOf(c.code);
        if (b < 0) m.FailAt(*chars, shown + ": " + Quote(c.code) + " is not a code page 437 character");
        glyphs.emplace_back(uint8_t(b), Quote(c.code));
      }
    } else {
      const auto* list = bytes->as_array();
      if (!list) m.FailAt(*bytes, shown + ".bytes must list byte values");
      for (size_t k = 0; k < list->size(); ++k) {
        const int b = m.Integer((*list)[k], 0, 255, shown + ".bytes[" + to_string(k) + "]");
        glyphs.emplace_back(uint8_t(b), "byte " + data::Hex(unsigned(b)));
      }
    }
    // A lone glyph needs no step. Without this test a longer row with no step would put all its
    // glyphs at the same place.
    if (glyphs.size() > 1 && step == 0) {
      m.FailAt(item, shown + " has " + to_string(glyphs.size()) +
                         " glyphs in a row, so glyph_map.step must say how far apart they lie");
    }
    for (size_t k = 0; k < glyphs.size(); ++k) {
      const auto& [b, what] = glyphs[k];
      // The glyphs of a cell run to the right on one row. With x 0, y 32 and step 16, the fourth
      // glyph (k = 3) has gx 48 and offset 32 * 320 + 48 = 10288.
      const int gx = x + int(k) * step;
      // Checked for each glyph, as a row can start inside the sheet and run past its edge.
      // GlyphRegisterCounts later reads whole cells at these offsets with no bounds test of its
      // own.
      if (auto fault = data::CheckGlyphPlace(gx, y, width, height)) m.FailAt(item, shown + ": " + what + ": " + *fault);
      // Catches a repeat within one cell as well as across cells. Two different bytes may still
      // share one place.
      if (map.mapped[b]) {
        m.FailAt(item, shown + ": " + what + " has a glyph already (line " + to_string(lineOf[b]) + ")");
      }
      map.mapped[b] = true;
      map.offsets[b] = y * layout::kScreenWidth + gx;
      lineOf[b] = LineOf(item);
    }
  }
  // Runs after every cell is read, so a lower-case glyph the manifest places itself is kept
  // wherever it stands in the list. Only A to Z are folded, by adding 32 ('A' 65 to 'a' 97);
  // accented letters need cells of their own.
  if (fold) {
    for (int c = 'A'; c <= 'Z'; ++c) {
      if (map.mapped[size_t(c)] && !map.mapped[size_t(c + 32)]) {
        map.mapped[size_t(c + 32)] = true;
        map.offsets[size_t(c + 32)] = map.offsets[size_t(c)];
      }
    }
  }
  return map;
}

std::string PictureSize(uint32_t width, uint32_t height, const char* key) {
  return to_string(width) + "x" + to_string(height) + " pixels, the " + key + " has 320x200";
}

// Reads one of the two required pictures and returns it only at 320x200. Later code copies and
// indexes its pixels on the strength of that size. `shown` receives the path for messages.
IndexedPicture ReadPicture(const Manifest& m, const char* key, std::string& shown) {
  const Manifest::Source source = m.RequiredFile(key, kPictureBytes);
  shown = source.shown;
  // Refuses a wrong size from the header, before the work of decoding. When no size can be read,
  // the decoder is left to say what is wrong with the file.
  if (const auto size = PngHeaderSize(source.bytes)) {
    const auto [width, height] = *size;
    if (width != layout::kScreenWidth || height != layout::kScreenHeight) {
      Fail(source.shown, 0, 0, PictureSize(width, height, key));
    }
  }
  IndexedPicture picture;
  std::string error;
  if (!DecodeIndexedPng(std::vector<uint8_t>(source.bytes.begin(), source.bytes.end()), picture, error)) {
    Fail(source.shown, 0, 0, error);
  }
  // The size is tested again on the decoded picture, because the header test above is skipped when
  // PngHeaderSize finds nothing.
  if (picture.width != layout::kScreenWidth || picture.height != layout::kScreenHeight) {
    Fail(source.shown, 0, 0, PictureSize(uint32_t(picture.width), uint32_t(picture.height), key));
  }
  return picture;
}

// The colour registers FIRST to LAST, both included, that a truecolour
// picture or font sheet may use.
struct Registers {
  int first = 0;
  int last = 0;
  // Both ends count, so [128, 143] holds 16 registers.
  int count() const { return last - first + 1; }
  std::string shown() const { return "[" + to_string(first) + ", " + to_string(last) + "]"; }
};

// No value means the key is absent; whether that matters depends on the kind of PNG, which
// PutPictures decides.
std::optional<Registers> ColourRange(const Manifest& m, const char* key) {
  const toml::node* node = m.root().get(key);
  if (!node) return std::nullopt;
  const auto* list = node->as_array();
  const std::string form = std::string(key) + " must be [FIRST, LAST], two colour registers";
  if (!list || list->size() != 2) m.FailAt(*node, form);
  Registers r{m.Integer((*list)[0], 0, 255, std::string(key) + "[0]"),
              m.Integer((*list)[1], 0, 255, std::string(key) + "[1]")};
  if (r.last <= r.first) {
    m.FailAt(*node, std::string(key) + " " + r.shown() +
                        ": LAST must lie above FIRST, so that the range holds two colours at least");
  }
  return r;
}

// Pixels of `picture` as they stand over `under`: alpha blends them in.
Rgb Over(const std::array<uint8_t, 4>& p, const Rgb& under) {
  Rgb out;
  // Adding 127 before dividing rounds to the nearest value. Alpha 255 gives back the pixel exactly
  // and alpha 0 gives `under` exactly; 200 at alpha 128 over black is (25600 + 127) / 255 = 100.
  for (size_t c = 0; c < 3; ++c) out[c] = uint8_t((p[c] * p[3] + under[c] * (255 - p[3]) + 127) / 255);
  return out;
}

// A truecolour picture in the registers `r` gives it: the register of
// each pixel, and the registers' colours into `palette` (six-bit). A font
// sheet's background (its top-left pixel's colour, which transparent
// pixels take too) gets the range's first register; a picture stands on
// black.
std::vector<uint8_t> IntoRegisters(const IndexedPicture& picture, const Registers& r, bool font,
                                   const std::string& shown, uint8_t* palette) {
  QuantiseRequest request;
  request.width = picture.width;
  request.height = picture.height;
  request.colours = r.count();
  request.dither = !font;
  Rgb under{0, 0, 0};
  // The background is itself blended over black first, in case the top-left pixel is not opaque.
  // Fully transparent pixels then come out as exactly this colour, and it is handed to Quantise as
  // the fixed one.
  if (font) {
    under = Over(picture.rgba[0], under);
    request.fixed = under;
  }
  request.pixels.reserve(picture.rgba.size());
  for (const auto& p : picture.rgba) request.pixels.push_back(Over(p, under));
  Quantised q;
  std::string error;
  if (!Quantise(request, q, error)) Fail(shown, 0, 0, error);
  // Colour i goes to register first + i: with first 128, colour 2 fills palette bytes 390 to 392.
  // Registers of the range that receive no colour keep what the palette held before.
  for (size_t i = 0; i < q.palette.size(); ++i) {
    for (size_t c = 0; c < 3; ++c) palette[3 * (size_t(r.first) + i) + c] = SixBits(q.palette[i][c]);
  }
  std::vector<uint8_t> pixels(q.indices.size());
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(r.first + q.indices[i]);
  return pixels;
}

using RegisterSet = std::bitset<256>;

// The registers as a message lists them: "3, 7 and 129 to 136".
std::string RegisterList(const RegisterSet& set) {
  std::vector<std::string> runs;
  // Each turn takes one whole run of neighbouring registers; setting r to the run's last register
  // lets the loop's own step move past it.
  for (int r = 0; r < 256; ++r) {
    if (!set[size_t(r)]) continue;
    int last = r;
    while (last < 255 && set[size_t(last + 1)]) ++last;
    runs.push_back(last == r ? to_string(r) : to_string(r) + " to " + to_string(last));
    r = last;
  }
  std::string out;
  for (size_t i = 0; i < runs.size(); ++i) {
    // The first run gets no separator, the last " and ", those between a comma. A single run
    // therefore stands alone, and an empty set gives an empty string.
    out += (i == 0 ? "" : i + 1 == runs.size() ? " and " : ", ") + runs[i];
  }
  return out;
}

// Counts every pixel of a picture as drawn. For font sheets GlyphRegisterCounts is used instead,
// so that pixels outside the glyph cells claim no registers.
RegisterSet Used(const std::vector<uint8_t>& pixels) {
  RegisterSet set;
  for (uint8_t p : pixels) set.set(p);
  return set;
}

// How often each register shows in the font sheet's glyph cells: the
// pixels the scroller copies into the band.
std::array<int, 256> GlyphRegisterCounts(const std::vector<uint8_t>& sheet, const GlyphMap& map,
                                         int width, int height) {
  std::array<int, 256> counts{};
  // A set of places, not of bytes, so a cell shared by several bytes, as case folding makes them,
  // is counted once and does not weigh extra in the choice of background.
  std::set<int> cells;
  for (int b = 0; b < 256; ++b) {
    if (map.mapped[size_t(b)]) cells.insert(map.offsets[size_t(b)]);
  }
  for (int at : cells) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) ++counts[sheet[size_t(at + y * layout::kScreenWidth + x)]];
    }
  }
  return counts;
}

// The contrast of two six-bit colours as the eye weighs it: from 1 (the
// same brightness) to 21 (black against white).
double Contrast(const uint8_t* a, const uint8_t* b) {
  // Relative luminance and contrast ratio as WCAG defines them: each channel is made linear,
  // weighted and summed. The larger luminance goes on top, so the order of the two colours does
  // not matter; white on black is (1 + 0.05) / (0 + 0.05) = 21.
  auto luminance = [](const uint8_t* c) {
    double l = 0;
    const double weights[] = {0.2126, 0.7152, 0.0722};
    for (size_t i = 0; i < 3; ++i) {
      const double v = EightBits(c[i]) / 255.0;
      l += weights[i] * (v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return l;
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Below this the letters cannot be told from their background.
constexpr double kLeastContrast = 1.5;

// The picture's and the font sheet's pixels and the image's palette. A
// palette PNG's indices are taken as they are; the picture's PNG palette
// is the image's (the font's, when only the font sheet is a palette PNG),
// and a truecolour PNG's registers then take its own colours. Where the
// picture's palette leaves out registers the glyphs draw in, the glyphs'
// registers take the font sheet's colours; a register both pictures draw
// in that the two palettes colour differently, or that a truecolour PNG's
// range takes from the other picture, is refused.
void PutPictures(const Manifest& m, const data::MutableFields& image, const GlyphMap& map,
                 int glyphWidth, int glyphHeight, std::vector<std::string>& warnings) {
  std::string pictureFile, fontFile;
  const IndexedPicture picture = ReadPicture(m, "picture", pictureFile);
  const IndexedPicture font = ReadPicture(m, "font_sheet", fontFile);
  const auto pictureRange = ColourRange(m, "picture_colours");
  const auto fontRange = ColourRange(m, "font_colours");
  auto required = [&](const char* key, const std::string& file, const char* example) {
    m.FailAt(key, file + " is a truecolour PNG: " + key + " = [FIRST, LAST] must give the colour "
                      "registers its colours go into (for example " + key + " = " + example + ")");
  };
  auto unused = [&](const char* key, const std::string& file) {
    warnings.push_back(m.file() + ": " + key + " is not used: " + file +
                       " is a palette PNG, whose colour indices are taken as they are");
  };
  // From here on a truecolour picture is known to have its range, which is what makes the later
  // dereferences of pictureRange and fontRange valid. A range given for a palette PNG only earns a
  // warning.
  if (picture.truecolour() && !pictureRange) required("picture_colours", pictureFile, "[0, 127]");
  if (font.truecolour() && !fontRange) required("font_colours", fontFile, "[128, 143]");
  if (!picture.truecolour() && pictureRange) unused("picture_colours", pictureFile);
  if (!font.truecolour() && fontRange) unused("font_colours", fontFile);
  // Two inclusive ranges overlap when each starts no later than the other ends. [0, 127] and [128,
  // 143] pass, since 128 is above 127; [0, 128] would be refused.
  if (picture.truecolour() && font.truecolour() && pictureRange->first <= fontRange->last &&
      fontRange->first <= pictureRange->last) {
    m.FailAt("font_colours", "font_colours " + fontRange->shown() + " overlaps picture_colours " +
                                 pictureRange->shown() + ": the two pictures need registers of their own");
  }
  auto inRange = [](const Registers& r) {
    RegisterSet set;
    for (int i = r.first; i <= r.last; ++i) set.set(size_t(i));
    return set;
  };
  // A truecolour PNG's range over the registers the other, a palette PNG, draws in.
  auto refuseTaken = [&](const char* key, const Registers& r, const RegisterSet& drawn,
                         const std::string& other, const char* others) {
    const RegisterSet taken = inRange(r) & drawn;
    if (taken.none()) return;
    m.FailAt(key, std::string(key) + " " + r.shown() + " takes register" + (taken.count() > 1 ? "s " : " ") +
                      RegisterList(taken) + ", which " + other + "'s " + others + " draw in: give " + key +
                      " registers of their own");
  };
  const bool fontGlyphs = !font.truecolour();
  std::array<int, 256> glyphCounts{};
  // A palette sheet already holds its final registers, so it can be counted now. A truecolour
  // sheet has none until IntoRegisters has run, and is counted near the end of this function.
  if (fontGlyphs) glyphCounts = GlyphRegisterCounts(font.pixels, map, glyphWidth, glyphHeight);
  RegisterSet fontDrawn;
  for (size_t r = 0; r < 256; ++r) fontDrawn[r] = glyphCounts[r] > 0;
  if (font.truecolour() && !picture.truecolour()) {
    refuseTaken("font_colours", *fontRange, Used(picture.pixels), pictureFile, "pixels");
  }
  if (picture.truecolour() && !font.truecolour()) {
    refuseTaken("picture_colours", *pictureRange, fontDrawn, fontFile, "glyphs");
  }

  // This palette is written before any truecolour conversion, because IntoRegisters must overwrite
  // the registers of its range. Swapping the two would put the PNG's palette back over the new
  // colours.
  const IndexedPicture& withPalette = picture.truecolour() ? font : picture;
  for (size_t i = 0; i < withPalette.palette.size(); ++i) {
    for (int c = 0; c < 3; ++c) image.Palette()[3 * i + size_t(c)] = SixBits(withPalette.palette[i][size_t(c)]);
  }
  if (!picture.truecolour() && !font.truecolour()) {
    // Where the picture's palette leaves out a register the glyphs draw
    // in, the font's registers are the font sheet's to colour; one the
    // picture draws in too must then be the same colour in both.
    bool leftOut = false;
    // Looks only at registers past the end of the picture's palette. With 128 entries there and a
    // glyph pixel in register 130, the font sheet's palette comes into play.
    for (size_t r = picture.palette.size(); r < 256; ++r) leftOut = leftOut || fontDrawn[r];
    const RegisterSet pictureDrawn = Used(picture.pixels);
    RegisterSet differ;
    // The loop does nothing while `leftOut` is false, and the glyphs then show in the picture's
    // colours. Once a single register is left out, all the glyphs' registers that the font palette
    // covers take its colours, not just the missing one.
    for (size_t r = 0; leftOut && r < font.palette.size(); ++r) {
      if (!fontDrawn[r]) continue;
      // A conflict needs both pictures to draw in the register. Where only the glyphs do, the
      // font's colour can replace the picture's unseen.
      if (r < picture.palette.size() && pictureDrawn[r] && picture.palette[r] != font.palette[r]) {
        differ.set(r);
      }
      for (size_t c = 0; c < 3; ++c) image.Palette()[3 * r + c] = SixBits(font.palette[r][c]);
    }
    if (differ.any()) {
      m.FailAt("font_sheet", fontFile + " colours the glyphs' registers itself, as " + pictureFile +
                                 "'s palette leaves some of them out, but the two give register" +
                                 (differ.count() > 1 ? "s " : " ") + RegisterList(differ) +
                                 ", which both draw in, different colours: make the palettes agree there, "
                                 "or draw the glyphs in registers of their own");
    }
  }
  auto pixelsOf = [&](const IndexedPicture& p, const std::optional<Registers>& r, bool isFont,
                      const std::string& shown) {
    // Does two jobs for a truecolour PNG: it returns the pixels and writes their colours into the
    // image's palette. A palette PNG's pixels pass through unchanged.
    return p.truecolour() ? IntoRegisters(p, *r, isFont, shown, image.Palette()) : p.pixels;
  };
  const std::vector<uint8_t> picturePixels = pixelsOf(picture, pictureRange, false, pictureFile);
  const std::vector<uint8_t> fontPixels = pixelsOf(font, fontRange, true, fontFile);
  std::copy(picturePixels.begin(), picturePixels.end(), image.Pixels());
  // The font sheet's last bytes are the data block's first, which the
  // player never writes.
  std::copy(fontPixels.begin(), fontPixels.end(), image.FontSheet());

  // Letters that stand out from their background by too little to be
  // read: the glyph cells' commonest register is their background.
  if (font.truecolour()) glyphCounts = GlyphRegisterCounts(fontPixels, map, glyphWidth, glyphHeight);
  // max_element returns the first of equal counts, so a tie goes to the lowest register. With no
  // glyph mapped this is 0, and `ink` stays empty, so no warning follows.
  const int background = int(std::max_element(glyphCounts.begin(), glyphCounts.end()) - glyphCounts.begin());
  RegisterSet ink;
  double best = 0;
  for (size_t r = 0; r < 256; ++r) {
    if (glyphCounts[r] == 0 || int(r) == background) continue;
    ink.set(r);
    // Keeps the best contrast of all the ink registers. One readable colour is enough, so dark
    // outlines or shading beside a bright letter raise no warning. The palette must be final by
    // now.
    best = std::max(best, Contrast(&image.Palette()[3 * r], &image.Palette()[3 * size_t(background)]));
  }
  if (ink.any() && best < kLeastContrast) {
    char ratio[16];
    std::snprintf(ratio, sizeof ratio, "%.2f", best);
    warnings.push_back(fontFile + ": the glyphs' colours (register" + (ink.count() > 1 ? "s " : " ") +
                       RegisterList(ink) + ") stand out from their background (register " +
                       to_string(background) + ") by a contrast of " + ratio + " at most, under " +
                       "1.5: the scroll text cannot be read");
  }
}

}  // namespace

toml::table ReadManifest(const fs::path& path, const SourceReader& read) {
  const std::string file = path.string();
  const std::string text = ReadSource(read, path, kManifestBytes, file, 0);
  toml::table root;
  try {
    root = toml::parse(text, file);
  } catch (const toml::parse_error& e) {
    Fail(file, int(e.source().begin.line), int(e.source().begin.column),
         std::string(e.description()));
  }
  // Every level at once, in the order the fields are read, so that no key
  // is ever passed over unread.
  RefuseUnknown(root, kTopKeys, file, "");
  ForEachTable(root.get("cycle_stack"), "cycle_stack",
               [&](const toml::table& t, const std::string& shown) {
                 RefuseUnknown(t, kCycleKeys, file, shown);
               });
  // A glyph_map that is absent or no table is passed over here; ReadGlyphMap refuses it with its
  // own message.
  if (const auto* map = root["glyph_map"].as_table()) {
    RefuseUnknown(*map, kGlyphMapKeys, file, "glyph_map.");
    ForEachTable(map->get("cells"), "glyph_map.cells",
                 [&](const toml::table& t, const std::string& shown) {
                   RefuseUnknown(t, kCellKeys, file, shown);
                 });
  }
  return root;
}

// For callers with no use for warnings: they are collected and dropped, while faults still throw.
std::vector<uint8_t> PackIntro(const fs::path& manifestPath) {
  std::vector<std::string> warnings;
  return PackIntro(manifestPath, ReadWithStreams, warnings);
}

std::vector<uint8_t> PackIntro(const fs::path& manifestPath, std::vector<std::string>& warnings) {
  return PackIntro(manifestPath, ReadWithStreams, warnings);
}

std::vector<uint8_t> PackIntro(const fs::path& manifestPath, const SourceReader& read,
                               std::vector<std::string>& warnings) {
  const Manifest m(manifestPath, read);
  // The vector starts as zeros, so unused parts, such as the exit message past its "$" or cycle
  // entries past the stack, are the same bytes on every run. `image` writes into this vector,
  // which must keep its size.
  std::vector<uint8_t> bytes(layout::kImageFileBytes);
  const data::MutableFields image{bytes};

  image.At(field::pre_effect) = uint8_t(m.Effect("pre_effect", kPreEffects, 1));
  image.At(field::in_effect) = uint8_t(m.Effect("in_effect", kInEffects, 2));
  image.At(field::out_effect) = uint8_t(m.Effect("out_effect", kOutEffects, 3));
  const int slideIn = m.Word("slide_in_speed", {1, 400}, 1);
  // Word has only made sure the value fits 16 bits. As with the other Word fields, the field's own
  // check comes before the value is stored.
  if (auto fault = data::CheckSlideInSpeed(slideIn)) m.FailAt("slide_in_speed", *fault);
  image.SetWord(field::slide_in_speed, slideIn);
  const int slideOut = m.Word("slide_out_speed", {1, 511}, 1);
  if (auto fault = data::CheckSlideOutSpeed(slideOut)) m.FailAt("slide_out_speed", *fault);
  image.SetWord(field::slide_out_speed, slideOut);
  const TileOrder reveal = Order(m, "reveal_order", TileOrder{});
  const TileOrder wipe = Order(m, "wipe_order", SpiralsOrder());
  std::copy(reveal.begin(), reveal.end(), &image.At(field::reveal_order));
  std::copy(wipe.begin(), wipe.end(), &image.At(field::wipe_order));

  const int speed = m.Word("scroll_speed", {0, 255}, 3);
  if (auto fault = data::CheckScrollSpeed(speed)) m.FailAt("scroll_speed", *fault);
  image.SetWord(field::scroll_speed, speed);

  const std::vector<Range> stack = CycleStack(m);
  // The index of the last range, not the count: three ranges give 2 and none gives -1.
  image.SetWord(field::cycle_top, int(stack.size()) - 1);
  for (size_t i = 0; i < stack.size(); ++i) {
    const Range& r = stack[i];
    image.SetEntry(field::cycle_first, int(i), r.first);
    // Palette positions are stored as bytes, three to a register. A range from 16 to 32 gives a
    // first byte of 48, an end byte of 96 and a length of 48.
    image.SetEntry(field::cycle_first_byte, int(i), 3 * r.first);
    image.SetEntry(field::cycle_end_byte, int(i), 3 * r.end);
    image.SetEntry(field::cycle_length_bytes, int(i), 3 * (r.end - r.first));
    image.SetEntry(field::cycle_delay, int(i), r.delay);
  }

  const std::vector<uint8_t> exit = ExitMessage(m);
  std::copy(exit.begin(), exit.end(), &image.At(field::exit_message));

  // Glyphs and the band.
  const int width = m.Word("glyph_width", {1, 255}, std::nullopt);
  const int height = m.Word("glyph_height", {1, layout::work::kScrollBufferBytes / (layout::kScreenWidth + 1)}, std::nullopt);
  if (auto fault = data::CheckGlyphSize(width, height)) {
    // The check returns one message for both sizes, so the key to point at is worked out here: the
    // width if it is outside 1 to 255, otherwise the height.
    m.FailAt(width < 1 || width > 255 ? "glyph_width" : "glyph_height", *fault);
  }
  image.SetWord(field::glyph_width, width);
  image.SetWord(field::glyph_height, height);
  // The default 0xC800 is 51200, or 160 * 320, the start of row 160. The band check takes the
  // glyph height, so the height has to be read first.
  const int band = m.Word("band_offset", {0, int(layout::kPixelBytes) - int(layout::kScreenWidth)}, 0xC800);
  if (auto fault = data::CheckBand(band, height)) m.FailAt("band_offset", *fault);
  image.SetWord(field::band_offset, band);
  const GlyphMap map = ReadGlyphMap(m, width, height);
  // Unmapped bytes are written as offset 0, the same as the top-left cell. ParseScrollText is
  // given `mapped` so that it can tell them apart.
  for (int b = 0; b < 256; ++b) image.SetEntry(field::glyph_offsets, b, map.offsets[size_t(b)]);

  // The pictures.
  PutPictures(m, image, map, width, height, warnings);

  const Manifest::Source text = m.RequiredFile("scroll_text", kTextBytes);
  const std::vector<uint8_t> scroll =
      ParseScrollText(text.bytes, text.shown, map.mapped, int(stack.size()), speed);
  std::copy(scroll.begin(), scroll.end(), &image.At(field::scroll_text));
  // Reads the font sheet out of the image, so PutPictures must have filled it by now. These
  // findings only warn; the image is still returned.
  for (const std::string& w :
       ScrollGapWarnings(scroll, speed, width, height, map.offsets,
                         std::span<const uint8_t>(image.FontSheet(), layout::kFontSheetBytes))) {
    warnings.push_back(text.shown + ": " + w);
  }

  // The end screen, from its two layers or a raw copy of the text buffer.
  const auto screenText = m.File("end_screen", kTextBytes);
  const auto screenColours = m.File("end_screen_colours", kTextBytes);
  const auto screenRaw = m.File("end_screen_raw", kRawScreenBytes);
  EndScreen screen{};
  // All three files have been read by this point, so one that cannot be read is reported ahead of
  // a clash between the keys.
  if (screenRaw && (screenText || screenColours)) {
    m.FailAt("end_screen_raw", "end_screen_raw replaces end_screen and end_screen_colours; give one or the other");
  }
  if (screenText.has_value() != screenColours.has_value()) {
    m.FailAt(screenText ? "end_screen" : "end_screen_colours",
             "end_screen and end_screen_colours come together: the characters and their colours");
  }
  if (screenText) {
    screen = ParseEndScreen(screenText->bytes, screenText->shown, screenColours->bytes, screenColours->shown);
  } else if (screenRaw) {
    // The read bound has already stopped larger files, so this catches short ones, which would
    // otherwise leave part of the screen blank without a word.
    if (screenRaw->bytes.size() != screen.size()) {
      Fail(screenRaw->shown, 0, 0,
           to_string(screenRaw->bytes.size()) + " bytes, a raw end screen has 4000 (80x25 character and attribute pairs)");
    }
    std::copy(screenRaw->bytes.begin(), screenRaw->bytes.end(), screen.begin());
  }
  const bool haveScreen = screenText || screenRaw;
  // Without the key, a given screen is shown in full and a missing one has length 0.
  const int length = m.Word("end_screen_length", {0, field::kEndScreenBytes}, haveScreen ? field::kEndScreenBytes : 0);
  // Has to come before the copy below: Word lets values up to 65535 through, and the copy reads
  // `length` bytes from `screen`.
  if (auto fault = data::CheckEndScreenLength(length)) m.FailAt("end_screen_length", *fault);
  image.SetWord(field::end_screen_length, length);
  // What lies past the length is never shown, so it is kept zero.
  std::copy(screen.begin(), screen.begin() + length, &image.At(field::end_screen));

  // A last look at the image as a whole, after the checks on single fields. A fault here belongs
  // to no one key, so it is reported against the manifest with no line.
  if (auto fault = data::CheckImage(bytes)) Fail(m.file(), 0, 0, "the image breaks a limit: " + *fault);
  return bytes;
}

// Copies the blocks out of an image laid out as PackIntro returns it. The span must hold the full
// image, as the offsets are applied without a size test. The results own their bytes and may
// outlive `image`.
std::vector<OutputFile> ImageBlocks(std::span<const uint8_t> image) {
  auto block = [&](const char* name, uint32_t at, uint32_t size) {
    return OutputFile{name, std::vector<uint8_t>(image.begin() + at, image.begin() + at + size)};
  };
  return {block("font_sheet.bin", layout::kFileFontSheet, layout::kFontSheetBytes),
          block("data_block.bin", layout::kFileDataBlock, layout::kDataBlockBytes),
          block("picture_block.bin", layout::kFilePictureBlock, layout::kPictureBlockBytes)};
}

}  // namespace intro::pack
