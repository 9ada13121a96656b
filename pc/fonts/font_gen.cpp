// Build-time converter from PC Screen Font files (.psf or .psf.gz, versions
// 1 and 2) to the glyph tables of pc/fonts/fonts.h.
//
//   font_gen -o OUT.cpp
//            -f NAME HEIGHT FONT [-x HEX,HEX,...] [-u FONT]  (once per table)
//
// Every table gets the 256 glyphs of code page 437 in code order. A font
// with a Unicode table is checked position by position: the glyph at
// position c must list the code point code page 437 has there; where it
// does not, the code point is looked up anywhere in the font, then in the
// -u font. A font without a Unicode table is taken to be in code page 437
// order except at the -x positions, whose glyphs come from the -u font by
// their code page 437 code point. Any code point that cannot be found fails
// the build, so a wrong or changed font never slips through as blanks.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "pc/host/safe_files.h"

namespace {

struct Font {
  std::string path;
  int glyphCount = 0;
  int height = 0;
  int width = 0;
  int bytesPerGlyph = 0;
  std::vector<uint8_t> glyphs;              // glyphCount * bytesPerGlyph
  std::vector<std::set<char32_t>> unicode;  // per glyph; empty when no table
  bool hasTable = false;

  std::optional<int> Find(char32_t cp) const {
    for (int g = 0; g < glyphCount && g < int(unicode.size()); ++g) {
      if (unicode[g].count(cp)) return g;
    }
    return std::nullopt;
  }
  bool Lists(int g, char32_t cp) const {
    return g < int(unicode.size()) && unicode[g].count(cp) > 0;
  }
};

bool ReadAll(const std::string& path, std::vector<uint8_t>& out) {
  gzFile f = gzopen(path.c_str(), "rb");  // reads plain files unchanged too
  if (!f) return false;
  uint8_t buf[8192];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  bool ok = n == 0;
  gzclose(f);
  return ok;
}

uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
         uint32_t(d[at + 3]) << 24;
}

// PSF1: 16-bit code points per glyph, FFFFh ends a glyph's list, FFFEh
// starts combining sequences, which a single-byte character set never uses.
void ParseTable1(const std::vector<uint8_t>& d, size_t at, Font& font) {
  int g = 0;
  bool inSequence = false;
  for (; at + 1 < d.size() && g < font.glyphCount; at += 2) {
    uint16_t v = uint16_t(d[at] | d[at + 1] << 8);
    if (v == 0xFFFF) {
      ++g;
      inSequence = false;
    } else if (v == 0xFFFE) {
      inSequence = true;
    } else if (!inSequence) {
      font.unicode[g].insert(v);
    }
  }
}

// PSF2: UTF-8 per glyph, FFh ends a glyph's list, FEh starts sequences.
void ParseTable2(const std::vector<uint8_t>& d, size_t at, Font& font) {
  int g = 0;
  bool inSequence = false;
  while (at < d.size() && g < font.glyphCount) {
    uint8_t b = d[at];
    if (b == 0xFF) {
      ++g;
      inSequence = false;
      ++at;
      continue;
    }
    if (b == 0xFE) {
      inSequence = true;
      ++at;
      continue;
    }
    int len = b < 0x80             ? 1
              : (b & 0xE0) == 0xC0 ? 2
              : (b & 0xF0) == 0xE0 ? 3
              : (b & 0xF8) == 0xF0 ? 4
                                   : 0;
    if (len == 0 || at + len > d.size()) {
      ++at;  // not UTF-8: skip the byte rather than misread the rest
      continue;
    }
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int i = 1; i < len; ++i) cp = (cp << 6) | (d[at + i] & 0x3F);
    if (!inSequence) font.unicode[g].insert(cp);
    at += len;
  }
}

bool LoadFont(const std::string& path, Font& font, std::string& error) {
  std::vector<uint8_t> d;
  font.path = path;
  if (!ReadAll(path, d)) {
    error = "cannot read " + path;
    return false;
  }
  size_t tableAt = 0;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    uint8_t mode = d[2];
    font.glyphCount = (mode & 0x01) ? 512 : 256;
    font.height = d[3];
    font.width = 8;
    font.bytesPerGlyph = d[3];
    font.hasTable = (mode & 0x06) != 0;
    tableAt = 4 + size_t(font.glyphCount) * font.bytesPerGlyph;
    if (d.size() < tableAt) {
      error = path + ": glyph data is cut short";
      return false;
    }
    font.glyphs.assign(d.begin() + 4, d.begin() + long(tableAt));
    font.unicode.assign(font.glyphCount, {});
    if (font.hasTable) ParseTable1(d, tableAt, font);
    return true;
  }
  if (d.size() >= 32 && d[0] == 0x72 && d[1] == 0xB5 && d[2] == 0x4A && d[3] == 0x86) {
    uint32_t headerSize = Le32(d, 8);
    uint32_t flags = Le32(d, 12);
    uint32_t count = Le32(d, 16);
    uint32_t charSize = Le32(d, 20);
    uint32_t height = Le32(d, 24);
    uint32_t width = Le32(d, 28);
    if (count == 0 || count > 65536 || charSize == 0 || charSize > 4096 || height == 0 ||
        width == 0 || charSize != height * ((width + 7) / 8)) {
      error = path + ": implausible PSF2 header";
      return false;
    }
    font.glyphCount = int(count);
    font.height = int(height);
    font.width = int(width);
    font.bytesPerGlyph = int(charSize);
    font.hasTable = (flags & 1) != 0;
    uint64_t end = uint64_t(headerSize) + uint64_t(count) * charSize;
    if (headerSize < 32 || d.size() < end) {
      error = path + ": glyph data is cut short";
      return false;
    }
    font.glyphs.assign(d.begin() + long(headerSize), d.begin() + long(end));
    font.unicode.assign(font.glyphCount, {});
    if (font.hasTable) ParseTable2(d, size_t(end), font);
    return true;
  }
  error = path + ": not a PC Screen Font";
  return false;
}

struct TableRequest {
  std::string name;
  int height = 0;
  std::string primary;
  std::string fallback;
  std::set<int> notCp437;
};

const uint8_t* Glyph(const Font& f, int g) { return &f.glyphs[size_t(g) * f.bytesPerGlyph]; }

bool BuildTable(const TableRequest& request, std::vector<uint8_t>& out, std::string& error) {
  Font primary, fallback;
  if (!LoadFont(request.primary, primary, error)) return false;
  bool haveFallback = !request.fallback.empty();
  if (haveFallback && !LoadFont(request.fallback, fallback, error)) return false;
  for (const Font* f : {&primary, haveFallback ? &fallback : nullptr}) {
    if (f && (f->width != 8 || f->height != request.height)) {
      error = f->path + ": glyphs are " + std::to_string(f->width) + "x" +
              std::to_string(f->height) + ", wanted 8x" + std::to_string(request.height);
      return false;
    }
  }
  if (!primary.hasTable && primary.glyphCount < 256) {
    error = primary.path + ": fewer than 256 glyphs and no Unicode table";
    return false;
  }

  out.assign(size_t(256) * request.height, 0);
  std::vector<std::string> missing;
  auto put = [&](int c, const Font& f, int g) {
    const uint8_t* src = Glyph(f, g);
    for (int r = 0; r < request.height; ++r) out[size_t(c) * request.height + r] = src[r];
  };
  auto fromFallback = [&](int c, char32_t cp) {
    if (!haveFallback) return false;
    auto g = fallback.Find(cp);
    if (!g) return false;
    put(c, fallback, *g);
    return true;
  };

  // Byte 00h shows as a blank, like 20h: the code page table gives it
  // U+0020, so it takes the space glyph whatever the font keeps there.
  for (int c = 0; c < 256; ++c) {
    char32_t cp = pc::kCp437[c];
    bool found = false;
    if (!primary.hasTable) {
      if (request.notCp437.count(c)) {
        found = fromFallback(c, cp);
      } else {
        put(c, primary, c == 0 ? 0x20 : c);
        found = true;
      }
    } else if (c != 0 && primary.Lists(c, cp)) {
      put(c, primary, c);
      found = true;
    } else if (auto g = primary.Find(cp)) {
      put(c, primary, *g);
      found = true;
    } else {
      found = fromFallback(c, cp);
    }
    // A font without a no-break space still has a space, which is what
    // U+00A0 looks like.
    if (!found && cp == 0x00A0) {
      if (auto g = primary.hasTable ? primary.Find(0x20) : std::optional<int>(0x20)) {
        put(c, primary, *g);
        found = true;
      }
    }
    if (!found) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%02Xh (U+%04X)", c, unsigned(cp));
      missing.push_back(buf);
    }
  }
  if (!missing.empty()) {
    error = request.name + ": no glyph for";
    for (const auto& m : missing) error += " " + m;
    return false;
  }
  return true;
}

bool ParsePositions(const std::string& list, std::set<int>& out) {
  size_t i = 0;
  while (i < list.size()) {
    size_t j = list.find(',', i);
    if (j == std::string::npos) j = list.size();
    std::string item = list.substr(i, j - i);
    char* end = nullptr;
    long v = std::strtol(item.c_str(), &end, 16);
    if (item.empty() || *end != '\0' || v < 0 || v > 255) return false;
    out.insert(int(v));
    i = j + 1;
  }
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: font_gen -o OUT.cpp -f NAME HEIGHT FONT [-x HEX,...] [-u FONT] ...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string output;
  std::vector<TableRequest> requests;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (a == "-f" && i + 3 < argc) {
      TableRequest s;
      s.name = argv[++i];
      s.height = std::atoi(argv[++i]);
      s.primary = argv[++i];
      if (s.height <= 0 || s.height > 32) return Usage();
      requests.push_back(s);
    } else if (a == "-x" && i + 1 < argc && !requests.empty()) {
      if (!ParsePositions(argv[++i], requests.back().notCp437)) return Usage();
    } else if (a == "-u" && i + 1 < argc && !requests.empty()) {
      requests.back().fallback = argv[++i];
    } else {
      return Usage();
    }
  }
  if (output.empty() || requests.empty()) return Usage();

  std::string text =
      "// Generated at build time by font_gen from the console fonts named below.\n"
      "#include \"pc/fonts/fonts.h\"\n\nnamespace pc {\n";
  for (const TableRequest& s : requests) {
    std::vector<uint8_t> table;
    std::string error;
    if (!BuildTable(s, table, error)) {
      std::fprintf(stderr, "font_gen: %s\n", error.c_str());
      return 1;
    }
    text += "\n// " + s.primary + (s.fallback.empty() ? "" : " with " + s.fallback) + "\n";
    text += "const uint8_t " + s.name + "[256 * " + std::to_string(s.height) + "] = {\n";
    for (int c = 0; c < 256; ++c) {
      text += "   ";
      for (int r = 0; r < s.height; ++r) {
        char buf[8];
        std::snprintf(buf, sizeof buf, " 0x%02X,", table[size_t(c) * s.height + r]);
        text += buf;
      }
      char note[16];
      std::snprintf(note, sizeof note, "  // %02X\n", c);
      text += note;
    }
    text += "};\n";
  }
  text += "\n}  // namespace pc\n";

  // Written whole beside its place and renamed over it, so a failed run
  // never leaves a half table behind for the next build to pick up.
  std::string error;
  if (!pc::ReplaceFileAtomically(output, text, error)) {
    std::fprintf(stderr, "font_gen: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
