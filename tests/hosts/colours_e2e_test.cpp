// The programs' pictures drawn in half blocks at each colour depth, read
// back as a terminal shows them: what the sequences may use, and how near
// the colours of an area come to the picture's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <string>

#include "pc/host/png.h"
#include "pc/host/shared/ansi.h"
#include "pc/host/terminal/renderer.h"
#include "tests/hosts/e2e_support.h"

namespace hosts_e2e {
namespace {

using pc::Picture;
using pc::ansi::ColourDepth;

// The script passes through the shell's printf, which turns each two-character \n in it into a
// line end, so it must end with one and hold no single quote or stray percent sign. The final shot
// comes after all of the script's steps.
Picture PcrunShot(const std::string& program, const std::string& script) {
  TempFolder dir;
  std::string data = BinDir() + "/" + program + ".dat";
  // pcrun is told to look in the fresh folder, so a program with a data file needs a copy there
  // first; one without goes on with nothing copied.
  if (access(data.c_str(), R_OK) == 0) Output("cp '" + data + "' '" + dir.path + "/'");
  Output("printf '" + script + "shot shot.png\\n' >'" + dir.path + "/script'");
  Output("cd '" + dir.path + "' && '" + BinDir() + "/pcrun' --dir . --script script " + program +
         " >/dev/null");
  // A shot that was never written reads as no bytes, so a failed run shows up as a decode failure
  // here.
  std::string bytes = ReadFile(dir.path + "/shot.png");
  Picture shot;
  std::string error;
  EXPECT_TRUE(pc::DecodePng(std::vector<uint8_t>(bytes.begin(), bytes.end()), shot, error))
      << error;
  return shot;
}

// The cells' two halves as a terminal shows them after `out`: the colours
// the sequences set (the 256 palette and the sixteen as the usual VGA
// ones), and which SGR parameters were used.
struct Screen {
  int columns, rows;
  // Row by row, the cell at row * columns + column; each holds {upper, lower} as 0xRRGGBB and
  // starts black.
  std::vector<std::array<uint32_t, 2>> halves;
  // In the order used, as decimal text; an extended colour is kept as "38;5" or "48;2", without
  // its numbers.
  std::vector<std::string> parameters;

  Screen(int c, int r) : columns(c), rows(r), halves(size_t(c) * r) {}

  // Cursor and colours start afresh at each call, at the top left in grey on black, while the
  // halves and parameters carry over from call to call.
  void Apply(const std::string& out) {
    uint32_t fg = 0xAAAAAA, bg = 0;
    int row = 0, column = 0;
    for (size_t i = 0; i < out.size();) {
      unsigned char ch = static_cast<unsigned char>(out[i]);
      if (ch == 0x1b && i + 1 < out.size() && out[i + 1] == '[') {
        size_t end = out.find_first_of("ABCDEFGHJKSTfhlmqr", i + 2);
        std::string body = out.substr(i + 2, end - i - 2);
        char final = out[end];
        i = end + 1;
        std::vector<int> n;
        // The <= lets an empty body yield a single 0, so n[0] exists for each sequence: "" gives
        // {0}, "1;31" gives {1, 31}. A mode such as "?25l" parses to 0 and then matches no branch.
        for (size_t at = 0; at <= body.size();) {
          size_t semi = body.find(';', at);
          if (semi == std::string::npos) semi = body.size();
          n.push_back(std::atoi(body.substr(at, semi - at).c_str()));
          at = semi + 1;
        }
        if (final == 'H') {
          // Positions count from 1 in the sequence and from 0 here: "5;3" is row 4, column 2.
          row = n[0] - 1;
          column = n.size() > 1 ? n[1] - 1 : 0;
        } else if (final == 'A') {
          // A count left out or 0 moves by one. Up and left stop at the edge; down and right may
          // run past it, where the bounds check below drops what is drawn.
          row = std::max(row - std::max(n[0], 1), 0);
        } else if (final == 'B') {
          row += std::max(n[0], 1);
        } else if (final == 'C') {
          column += std::max(n[0], 1);
        } else if (final == 'D') {
          column = std::max(column - std::max(n[0], 1), 0);
        } else if (final == 'G') {
          column = std::max(n[0], 1) - 1;
        } else if (final == 'm') {
          for (size_t k = 0; k < n.size(); ++k) {
            int p = n[k];
            parameters.push_back(std::to_string(p));
            if (p == 0) {
              fg = 0xAAAAAA;
              bg = 0;
            } else if ((p == 38 || p == 48) && k + 1 < n.size()) {
              // 38;5;N takes two more numbers and 38;2;R;G;B four. They must be skipped, or a
              // colour value such as 31 would be read as a parameter of its own.
              bool extended = n[k + 1] == 5;
              parameters.back() += extended ? ";5" : ";2";
              uint32_t c = extended ? pc::ansi::Palette256(n[k + 2])
                                    : uint32_t(n[k + 2]) << 16 | uint32_t(n[k + 3]) << 8 |
                                          uint32_t(n[k + 4]);
              (p == 38 ? fg : bg) = c;
              k += extended ? 2 : 4;
            } else if (p >= 30 && p <= 37) {
              fg = pc::ansi::Palette16(p - 30);
            } else if (p >= 90 && p <= 97) {
              // The bright colours are the upper half of the sixteen: 93 gives 93 - 90 + 8 = 11.
              fg = pc::ansi::Palette16(p - 90 + 8);
            } else if (p >= 40 && p <= 47) {
              bg = pc::ansi::Palette16(p - 40);
            } else if (p >= 100 && p <= 107) {
              bg = pc::ansi::Palette16(p - 100 + 8);
            }
          }
        }
        continue;
      }
      if (ch == '\r' || ch == '\b') {
        column = ch == '\r' ? 0 : std::max(column - 1, 0);
        ++i;
        continue;
      }
      if (ch == '\n') {
        // Only the row changes, as on a terminal without output processing; the column goes back
        // with '\r' alone.
        ++row;
        ++i;
        continue;
      }
      char32_t glyph = ch;
      // Three-byte UTF-8, which the block characters use: E2 96 80 gives 2 << 12 | 0x16 << 6 | 0 =
      // 0x2580.
      if (ch >= 0xE0 && i + 2 < out.size()) {
        glyph = char32_t(ch & 0x0F) << 12 | char32_t(out[i + 1] & 0x3F) << 6 |
                char32_t(out[i + 2] & 0x3F);
        i += 3;
      } else {
        ++i;
      }
      // Glyphs off the screen are dropped, yet still move the cursor; nothing wraps to the next
      // row.
      if (row >= 0 && row < rows && column >= 0 && column < columns) {
        auto& h = halves[size_t(row) * columns + column];
        // The upper half block paints its top in the foreground, the lower one its bottom. Any
        // other glyph counts as plain background, so the ink of text does not enter the halves.
        if (glyph == U'\u2580') {
          h = {fg, bg};
        } else if (glyph == U'\u2584') {
          h = {bg, fg};
        } else {
          h = {bg, bg};
        }
      }
      ++column;
    }
  }

  // The mean colour of the halves in the cells [r0, r1) x [c0, c1).
  std::array<double, 3> Mean(int r0, int r1, int c0, int c1) const {
    // The area must hold at least one cell and lie on the screen, as the sum is divided by the
    // number of halves seen and the index is not checked.
    std::array<double, 3> sum{};
    int n = 0;
    for (int r = r0; r < r1; ++r)
      for (int c = c0; c < c1; ++c)
        for (uint32_t v : halves[size_t(r) * columns + c]) {
          // k = 0, 1, 2 shifts by 16, 8 and 0, for red, green and blue.
          for (int k = 0; k < 3; ++k) sum[size_t(k)] += (v >> (16 - 8 * k)) & 255;
          ++n;
        }
    for (double& s : sum) s /= n;
    return sum;
  }
};

Screen Drawn(const Picture& p, ColourDepth depth, int columns, int rows) {
  // A new renderer for each drawing, so no earlier picture can affect the output; it gets the same
  // size as the screen that reads it back.
  pc::term::Renderer r(depth);
  r.Resize(columns, rows);
  std::string out;
  r.DrawPicture(p, out);
  Screen s(columns, rows);
  s.Apply(out);
  return s;
}

bool Built(const char* program) { return access((BinDir() + "/" + program).c_str(), X_OK) == 0; }

TEST(Colours, TheLinuxConsoleGetsSixteenColoursOnEightBackgrounds) {
  if (!Built("drunk") || !Built("intro")) GTEST_SKIP() << "skipped: the programs are not built yet";
  ColourDepth depth = pc::ansi::DetectColourDepth(nullptr, "linux");
  for (const Picture& p :
       {PcrunShot("drunk",
                  "key Space\\nkey Down Down Down\\nkey Enter\\ntype 1\\nkey Enter\\ntype "
                  "n\\nkey Enter\\ntype 160\\nkey Enter\\nkey Enter\\n"),
        PcrunShot("intro", "frames 300\\n")}) {
    Screen s = Drawn(p, depth, 80, 24);
    // Without any parameters the loop below would pass having checked nothing.
    ASSERT_FALSE(s.parameters.empty());
    for (const std::string& q : s.parameters) {
      EXPECT_NE(q, "38;5");
      EXPECT_NE(q, "48;5");
      EXPECT_NE(q, "38;2");
      EXPECT_NE(q, "48;2");
      // Extended colours were ruled out above, so the number is the whole parameter; 100 to 107
      // are the eight bright backgrounds.
      int n = std::atoi(q.c_str());
      EXPECT_FALSE(n >= 100 && n <= 107) << "a bright background: " << q;
    }
  }
}

// The intro's dusky wall and wood, over areas of a few cells, come out in
// 256 colours as the picture is in true colour, not as stripes of other
// colours.
TEST(Colours, TheIntrosWallAndWoodIn256ColoursAverageToTheirTrueColours) {
  if (!Built("intro")) GTEST_SKIP() << "skipped: intro is not built yet";
  Picture p = PcrunShot("intro", "frames 300\\n");
  // Both are drawn from one picture on one grid, so a region covers the same cells in each and
  // only the colour depth differs.
  Screen truecolour = Drawn(p, ColourDepth::k24Bit, 100, 30);
  Screen palette = Drawn(p, ColourDepth::k256, 100, 30);
  // In cells of the 100 x 30 grid, ends excluded: the first region is 5 rows by 12 columns, 120
  // halves to average.
  const struct {
    const char* name;
    int r0, r1, c0, c1;
  } regions[] = {
      {"the wall, top left", 0, 5, 10, 22},
      {"the wall, top right", 0, 5, 78, 90},
      {"the counter's wood", 21, 23, 12, 88},
  };
  for (const auto& g : regions) {
    std::array<double, 3> want = truecolour.Mean(g.r0, g.r1, g.c0, g.c1);
    std::array<double, 3> got = palette.Mean(g.r0, g.r1, g.c0, g.c1);
    // Straight-line distance in RGB: 6 off in each channel is about 10.4 and passes, 7 off is
    // about 12.1 and fails.
    double d = std::hypot(want[0] - got[0], want[1] - got[1], want[2] - got[2]);
    EXPECT_LT(d, 12.0) << g.name << ": " << want[0] << "," << want[1] << "," << want[2]
                       << " in true colour, " << got[0] << "," << got[1] << "," << got[2]
                       << " in 256";
  }
}

}  // namespace
}  // namespace hosts_e2e
