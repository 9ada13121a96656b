/*
 * Checks how a screen is turned into words and which rows count as new. The first tests feed
 * hand-made rows to SpokenRow and ScreenNews, which compares each look with the one before, so the
 * order of calls to Since matters. The last two run a machine on a VirtualHost, write through the
 * video BIOS and read the result back with ReadScreenLines and BlankPictureOf.
 */
#include "pc/host/shared/screen_words.h"

#include <gtest/gtest.h>

#include "pc/host/virtual_host.h"
#include "pc/machine.h"

namespace pc {
namespace {

// Pads every row to 40 columns, since ScreenLines holds rows of equal width. Unless given, the
// cursor is -1, meaning hidden.
ScreenLines Lines(std::vector<std::string> rows, int cursorRow = -1, int cursorColumn = -1,
                  bool graphics = false) {
  for (std::string& row : rows) row.resize(40, ' ');
  return {graphics, std::move(rows), cursorRow, cursorColumn};
}

TEST(ScreenWords, SpokenRowsLeaveOutDrawingAndRunsOfBlanks) {
  // Literals are split where a hex escape would swallow the next character: 5 after \x9C, c after
  // \xFF. The last row passes its length, 5, because the NUL inside would otherwise end the
  // string.
  struct Case {
    std::string row, spoken;
  } cases[] = {
      {"", ""},
      {"     ", ""},
      {"\xC9\xCD\xCD\xBB", ""},
      {"\xBA  Press   any key \xBA  ", "Press any key"},
      {"\xB0\xB1\xB2\xDB"
       "Quaff\xDC"
       "meter",
       "Quaff meter"},
      {"caf\x82 \x9C"
       "5",
       "caf\xC3\xA9 \xC2\xA3"
       "5"},
      {std::string("a\0b\xFF"
                   "c",
                   5),
       "a b c"},
  };
  for (const Case& c : cases) EXPECT_EQ(SpokenRow(c.row), c.spoken) << c.row;
}

// Each case turns on one rule of Since. Typing 5 after "Weight: 7" first changes column 9, no
// further left than either cursor position (9 and 10), so it is editing. "Proof:" only loses
// characters, yet is news because the cursor came to it from row 2. In the scroll, a shift of one
// row matches "two" and "three", leaving "four". The marker case puts the cursor on row 3 of a
// two-row screen, so no row gets the cursor's special treatment.
TEST(ScreenWords, NewsIsWhatTheProgramWroteSinceTheLastLook) {
  struct Case {
    const char* what;
    ScreenLines before, after;
    std::vector<std::string> news;
  } cases[] = {
      {"a marker moves down: the row it left only lost a character",
       Lines({"   * Beer", "     Wine"}, 3, 6),
       Lines({"     Beer", "   * Wine"}, 3, 6),
       {"* Wine"}},
      {"an answer typed at the cursor is the current line, not news",
       Lines({"Weight: 7"}, 0, 9),
       Lines({"Weight: 75"}, 0, 10),
       {}},
      {"and so is one edited in its middle",
       Lines({"Weight: 175"}, 0, 9),
       Lines({"Weight: 1x75"}, 0, 10),
       {}},
      {"the next question on the next row",
       Lines({"Weight: 160", ""}, 0, 11),
       Lines({"Weight: 160", "Minutes: "}, 1, 9),
       {"Minutes:"}},
      {"a refused answer asked again on a row of its own",
       Lines({"Weight: abc", "", ""}, 0, 11),
       Lines({"Weight: abc", "Redo from start", "Weight: "}, 2, 8),
       {"Redo from start", "Weight:"}},
      {"a question asked again where it stood, its old answer erased",
       Lines({"Proof: 300", "Not valid.", ""}, 2, 0),
       Lines({"Proof: ", "", ""}, 0, 7),
       {"Proof:"}},
      {"a scroll brings one new row; the rows it moved were heard",
       Lines({"one", "two", "three"}, 2, 5),
       Lines({"two", "three", "four"}, 2, 4),
       {"four"}},
      {"a picture's words after a text screen are all news",
       Lines({"", "You are buzzed."}, 1, 15),
       Lines({"            You are buzzed.", "", "Your blood alcohol level is .02376"}, -1, -1,
             true),
       {"You are buzzed.", "Your blood alcohol level is .02376"}},
      {"nothing written, the cursor moved",
       Lines({"Weight: 160"}, 0, 11),
       Lines({"Weight: 160"}, 0, 8),
       {}},
      {"a frame drawn around words adds no words",
       Lines({"  Hi"}, -1, -1),
       Lines({"\xBA Hi \xBA"}, -1, -1),
       {}},
  };
  for (const Case& c : cases) {
    ScreenNews news;
    // The first look only sets what the second is compared with; its own news is dropped. A new
    // ScreenNews for each case keeps them apart.
    news.Since(c.before);
    EXPECT_EQ(news.Since(c.after), c.news) << c.what;
  }
}

TEST(ScreenWords, TheFirstLookHearsEveryRowWithWordsAndTheSameScreenNothing) {
  ScreenNews news;
  ScreenLines screen = Lines({"\xC9\xCD\xBB", "  Quaffmeter  v1.0", "", "Press any key."}, 3, 14);
  EXPECT_EQ(news.Since(screen), (std::vector<std::string>{"Quaffmeter v1.0", "Press any key."}));
  // With no column changed, even the row holding the cursor stays silent.
  EXPECT_EQ(news.Since(screen), std::vector<std::string>{});
}

// Calls the video BIOS: the high byte of ax picks the function, and for function 0 the low byte is
// the mode.
void Video(Machine& m, uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
  Regs r;
  r.ax = ax;
  r.bx = bx;
  r.dx = dx;
  m.Int(kVectorVideo, r);
}

// Function 0Eh writes at the cursor and moves it on, so successive calls spell out the text. The
// colour goes in BL and counts in graphics modes only.
void Teletype(Machine& m, const char* text, uint8_t colour) {
  for (int i = 0; text[i]; ++i) Video(m, uint16_t(0x0E00 | uint8_t(text[i])), colour);
}

TEST(ScreenWords, ReadsTheTextScreenAndTheWordsTheBiosWroteOnAPicture) {
  VirtualHost host;
  Machine machine{host};
  machine.Run(0x100, [](Machine& m, uint16_t) {
    Video(m, 0x0003);
    Teletype(m, "Weight: 16", 0);
    ScreenLines text = ReadScreenLines(m);
    EXPECT_FALSE(text.graphics);
    ASSERT_EQ(text.rows.size(), 25u);
    EXPECT_EQ(text.rows[0].size(), 80u);
    EXPECT_EQ(SpokenRow(text.rows[0]), "Weight: 16");
    EXPECT_EQ(text.cursorRow, 0);
    // Ten characters written from column 0 leave the cursor at column 10.
    EXPECT_EQ(text.cursorColumn, 10);

    Video(m, 0x0013);
    // Function 02h takes the row in DH and the column in DL, both from 0: 18h is row 24 and 02h is
    // column 2, hence rows[24] and the two leading blanks below.
    Video(m, 0x0200, 0, 0x1802);  // row 25, column 3
    Teletype(m, "level .02376", 152);
    ScreenLines picture = ReadScreenLines(m);
    EXPECT_TRUE(picture.graphics);
    ASSERT_EQ(picture.rows.size(), 25u);
    EXPECT_EQ(picture.rows[0].size(), 40u);
    EXPECT_EQ(SpokenRow(picture.rows[24]), "level .02376");
    EXPECT_EQ(picture.rows[24].substr(0, 8), "  level ");
    // A picture reports no cursor, even though the BIOS still keeps a position for writing.
    EXPECT_EQ(picture.cursorRow, -1);
    // A line drawn over a letter makes it picture again.
    m.memory().Write8({0xA000, uint16_t(24 * 8 * 320 + 2 * 8 + 3)}, 7);
    EXPECT_EQ(SpokenRow(ReadScreenLines(m).rows[24]), "evel .02376");
  });
}

TEST(ScreenWords, APictureWithNoCharacterOnItReadsAsItsGridsShapeAlone) {
  VirtualHost host;
  Machine machine{host};
  machine.Run(0x100, [](Machine& m, uint16_t) {
    Video(m, 0x0003);
    EXPECT_EQ(BlankPictureOf(m.vga()), std::nullopt);  // text: its rows are read
    Video(m, 0x0013);
    const std::optional<BlankPicture> blank = BlankPictureOf(m.vga());
    ASSERT_NE(blank, std::nullopt);
    const ScreenLines before = ReadScreenLines(m);
    // Scatters pixels over the 320 by 200 picture, 64000 bytes. Pixels alone make no characters,
    // so neither the shape nor the rows may change.
    for (uint16_t at = 0; at < 64000; at += 7) m.memory().Write8({0xA000, at}, uint8_t(at));
    EXPECT_EQ(BlankPictureOf(m.vga()), blank);
    EXPECT_EQ(ReadScreenLines(m), before);
    Video(m, 0x0012);  // another grid: another shape
    // Checked first because an empty result would also differ from the earlier shape and let the
    // next line pass for the wrong reason.
    ASSERT_NE(BlankPictureOf(m.vga()), std::nullopt);
    EXPECT_NE(BlankPictureOf(m.vga()), blank);
    Teletype(m, "A", 15);  // a character on it: its rows are read again
    EXPECT_EQ(BlankPictureOf(m.vga()), std::nullopt);
  });
}

}  // namespace
}  // namespace pc
