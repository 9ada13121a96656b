/*
 * Holds the image checker to its exact messages and the file loader to its refusals. A table of
 * small changes, each made to a fresh valid image, drives CheckImage, and the answer is compared
 * word for word, so a reworded message in the limits has to be changed here too. Many cases come
 * in pairs, the last value that passes and the first that does not. The slide-out limit is also
 * compared with a simulated slide, and the loader is run on real files in a temporary folder.
 */
#include "intro/data/image.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>

#include "intro/data/fields.h"
#include "intro/data/image_file.h"
#include "intro/data/layout.h"
#include "intro/data/limits.h"
#include "intro/data/test_image.h"

namespace intro::data {
namespace {

namespace field = layout::field;
namespace command = layout::command;

using testing::Image;

// One row of the table: `change` breaks or stretches a valid image, and `message` is the whole
// line expected back, not a part of it.
struct Case {
  // Shown when the comparison fails, since all rows run inside one test.
  const char* name;
  std::function<void(Image&)> change;
  const char* message;  // nullptr: the image is fine
};

// Stands for any glyph: 41h is none of the command bytes, so the checker only counts it.
constexpr uint8_t A = 'A';
// Short names, so that a scroll text in the table reads as a list of its bytes.
constexpr uint8_t kRestart = command::kRestart, kFaster = command::kFaster, kSlower = command::kSlower,
                  kPush = command::kPush, kPop = command::kPop, kDrop = command::kDrop, kCopy = command::kCopy;

// The unchanged image passes, starts with an empty colour-cycle stack and has scroll_speed 1; the
// expected depths and speeds below build on that. A row should break one limit only, because the
// checker answers with a single line and a second broken limit could hide the one meant.
const Case kCases[] = {
    {"minimal", [](Image&) {}, nullptr},
    {"palette component over 63", [](Image& i) { i.f.Palette()[3 * 7 + 1] = 64; },
     "picture palette entry 7: green 64 is above 63"},

    // Glyph geometry and the band.
    {"glyph width 0", [](Image& i) { i.f.SetWord(field::glyph_width, 0); }, "glyph_width 0 is outside 1 to 255"},
    {"glyph width 256", [](Image& i) { i.f.SetWord(field::glyph_width, 256); },
     "glyph_width 256 is outside 1 to 255"},
    {"glyph height 0", [](Image& i) { i.f.SetWord(field::glyph_height, 0); }, "glyph_height 0 is below 1"},
    {"50x50 glyphs just fit the scroll buffer",
     [](Image& i) {
       // (320 + 50) x 50 = 18500, exactly the scroll buffer's size, so equality has to pass.
       i.f.SetWord(field::glyph_width, 50);
       i.f.SetWord(field::glyph_height, 50);
     },
     nullptr},
    {"glyphs too large for the scroll buffer",
     [](Image& i) {
       // One pixel wider adds one byte in each of the 50 rows: 371 x 50 = 18550.
       i.f.SetWord(field::glyph_width, 51);
       i.f.SetWord(field::glyph_height, 50);
     },
     "glyphs of 51x50 need a scroll buffer of 18550 bytes ((320 + glyph_width) x glyph_height), over its "
     "18500"},
    // Every entry counts, the ones the text never shows too.
    {"glyph past the sheet's right edge", [](Image& i) { i.f.SetEntry(field::glyph_offsets, 0xC9, 317); },
     "glyph_offsets[C9h] 317: the 4x2 glyph at (317, 0) leaves the 320x200 font sheet"},
    {"glyph past the sheet's foot", [](Image& i) { i.f.SetEntry(field::glyph_offsets, 'A', 199 * 320); },
     "glyph_offsets[41h] 63680: the 4x2 glyph at (0, 199) leaves the 320x200 font sheet"},
    {"glyph in the sheet's last corner", [](Image& i) { i.f.SetEntry(field::glyph_offsets, 'A', 198 * 320 + 316); },
     nullptr},
    {"band ending on the frame buffer's last row", [](Image& i) { i.f.SetWord(field::band_offset, 198 * 320); },
     nullptr},
    {"band past the frame buffer", [](Image& i) { i.f.SetWord(field::band_offset, 198 * 320 + 1); },
     "band_offset 63361: the band's 2 rows of 320 pixels end at 64001, past the 64000-byte frame buffer"},

    // The stack at start.
    {"a range on the stack at start", [](Image& i) { i.Range(0, 130, 137); }, nullptr},
    {"cycle_top 20", [](Image& i) { i.f.SetWord(field::cycle_top, 20); }, "cycle_top 20 is outside -1 to 19"},
    {"cycle_top -2", [](Image& i) { i.f.SetWord(field::cycle_top, 0xFFFE); }, "cycle_top -2 is outside -1 to 19"},
    {"range's first not below its end", [](Image& i) { i.Range(0, 9, 9); },
     "cycle range 0 (cycle_first, cycle_end_byte / 3): first 9 is not below end 9"},
    {"range ending past 255", [](Image& i) { i.Range(0, 9, 256); },
     "cycle range 0 (cycle_first, cycle_end_byte / 3): end 256 is over 255"},
    {"end byte not a colour's",
     [](Image& i) {
       // The range has to be a good one first, so that the byte changed next is the only thing
       // wrong. End 5 is stored as 15; 16 is no multiple of 3 and so gives no end colour at all.
       i.Range(0, 1, 5);
       i.f.SetEntry(field::cycle_end_byte, 0, 16);
     },
     "cycle_end_byte[0] 16 is not 3 x an end colour"},
    {"first byte not 3 x first",
     [](Image& i) {
       // First colour 1 calls for byte offset 3. The 4 disagrees with it although the range
       // itself, 1 to 5, is in order.
       i.Range(0, 1, 5);
       i.f.SetEntry(field::cycle_first_byte, 0, 4);
     },
     "cycle_first_byte[0] 4 is not 3 x cycle_first 1"},
    {"length bytes not 3 x the length",
     [](Image& i) {
       // The range holds 5 - 1 = 4 colours, so the length has to be 12 bytes and 13 is one too
       // many.
       i.Range(0, 1, 5);
       i.f.SetEntry(field::cycle_length_bytes, 0, 13);
     },
     "cycle_length_bytes[0] 13 is not 3 x (end 5 - first 1)"},

    // The scroll text, as the player reads it.
    {"scroll_speed 256", [](Image& i) { i.f.SetWord(field::scroll_speed, 256); },
     "scroll_speed 256 is outside 0 to 255"},
    {"no restart",
     [](Image& i) {
       // Glyphs in all 4000 bytes leave nothing to stop the reader, and the index reported is the
       // text's size, one past its last byte.
       for (int k = 0; k < field::kScrollTextBytes; ++k) i.f.At(uint16_t(field::scroll_text + k)) = A;
     },
     "scroll_text byte 4000: no restart (E7h) within the 4000 bytes of scroll_text"},
    {"commands only", [](Image& i) { i.Text({kFaster, kSlower, kRestart}); },
     "scroll_text byte 2: no glyph byte before the restart, so the player would read commands for ever"},
    {"parameters take command values", [](Image& i) { i.Text({kPush, kFaster, kSlower, kRestart, kPop, A, kRestart}); },
     nullptr},
    {"parameters past the end",
     [](Image& i) {
       // Glyphs everywhere else carry the reader undisturbed to the command near the end.
       for (int k = 0; k < field::kScrollTextBytes; ++k) i.f.At(uint16_t(field::scroll_text + k)) = A;
       // At index 3998 only one byte follows, while copy takes three. The last index where a copy
       // still has its parameters is 3996, with them at 3997 to 3999.
       i.f.At(field::scroll_text + field::kScrollTextBytes - 2) = kCopy;
     },
     "scroll_text byte 3998: copy needs 3 parameter bytes before the end of scroll_text"},
    {"push first not below end", [](Image& i) { i.Text({kPush, 40, 30, 2, A, kPop, kRestart}); },
     "scroll_text byte 0: push 40 30 2: first 40 is not below end 30"},
    {"stack over 20",
     [](Image& i) {
       // Each push takes 4 bytes, so the twenty-first starts at byte 4 x 20 = 80, the index in the
       // message. The first twenty fill the stack without complaint.
       for (int k = 0; k < 21; ++k) {
         i.f.At(uint16_t(field::scroll_text + 4 * k)) = kPush;
         // 1 and 2 make the shortest range that passes; a bad range would be reported at byte 0,
         // before the depth could matter.
         i.f.At(uint16_t(field::scroll_text + 4 * k + 1)) = 1;
         i.f.At(uint16_t(field::scroll_text + 4 * k + 2)) = 2;
         i.f.At(uint16_t(field::scroll_text + 4 * k + 3)) = 0;
       }
     },
     "scroll_text byte 80: push takes the colour-cycle stack over 20 ranges"},
    {"pop on an empty stack", [](Image& i) { i.Text({A, kPop, kRestart}); },
     "scroll_text byte 1: pop with the colour-cycle stack empty"},
    {"drop on an empty stack", [](Image& i) { i.Text({kDrop, A, kRestart}); },
     "scroll_text byte 0: drop with the colour-cycle stack empty"},
    {"pop of a range there at start",
     [](Image& i) {
       // Gives the stack a depth of 1 before the text starts, without which the pop at byte 0
       // would be refused. The pop takes the depth to 0 and the push brings it back to 1, so the
       // pass ends as it began.
       i.Range(0, 1, 5);
       i.Text({kPop, A, kPush, 1, 5, 0, kRestart});
     },
     nullptr},
    {"slower below 0", [](Image& i) { i.Text({kSlower, kSlower, A, kFaster, kFaster, kRestart}); },
     "scroll_text byte 1: slower takes scroll_speed below 0"},
    {"faster over 255",
     [](Image& i) {
       // Starts at the upper limit, so the faster at byte 1 reaches 256. The slower right after it
       // would restore the speed, but the limit holds at each step and not only at the restart.
       i.f.SetWord(field::scroll_speed, 255);
       i.Text({A, kFaster, kSlower, kRestart});
     },
     "scroll_text byte 1: faster takes scroll_speed over 255"},
    {"copy first not below end", [](Image& i) { i.Text({kCopy, 5, 5, 0, A, kRestart}); },
     "scroll_text byte 0: copy 5 5 0: first 5 is not below end 5"},
    {"copy past colour 255", [](Image& i) { i.Text({kCopy, 0, 8, 249, A, kRestart}); },
     "scroll_text byte 0: copy 0 8 249: the 8 colours from destination 249 run past colour 255"},
    {"copy to the last colours", [](Image& i) { i.Text({kCopy, 0, 8, 248, A, kRestart}); }, nullptr},
    {"pass leaves the stack deeper", [](Image& i) { i.Text({kPush, 1, 5, 0, A, kRestart}); },
     "scroll_text byte 5: one pass leaves the colour-cycle stack 1 deep, not the 0 it starts with"},
    {"pass leaves the speed higher", [](Image& i) { i.Text({kFaster, A, kRestart}); },
     "scroll_text byte 2: one pass leaves scroll_speed 2, not the 1 it starts with"},
    {"bytes after the restart are not read", [](Image& i) { i.Text({A, kRestart, kPop, kPop}); }, nullptr},

    // The transitions.
    {"slide-in speed not dividing 400", [](Image& i) { i.f.SetWord(field::slide_in_speed, 3); },
     "slide_in_speed 3 does not divide 400, so the slide in would never end on line 0"},
    {"slide-in speed 0", [](Image& i) { i.f.SetWord(field::slide_in_speed, 0); },
     "slide_in_speed 0 does not divide 400, so the slide in would never end on line 0"},
    {"slide-in speed 400", [](Image& i) { i.f.SetWord(field::slide_in_speed, 400); }, nullptr},
    {"slide-out speed 0", [](Image& i) { i.f.SetWord(field::slide_out_speed, 0); }, "slide_out_speed 0 is below 1"},
    {"slide-out speed 128", [](Image& i) { i.f.SetWord(field::slide_out_speed, 128); },
     "slide_out_speed 128 writes split line 512, above 511"},
    {"slide-out speed 134, last line 402", [](Image& i) { i.f.SetWord(field::slide_out_speed, 134); }, nullptr},
    {"slide-out speed 511", [](Image& i) { i.f.SetWord(field::slide_out_speed, 511); }, nullptr},
    {"slide-out speed 512", [](Image& i) { i.f.SetWord(field::slide_out_speed, 512); },
     "slide_out_speed 512 writes split line 512, above 511"},
    {"reveal tile in row 10", [](Image& i) { i.f.At(field::reveal_order + 159) = 0xA0; },
     "reveal_order[159]: tile code A0h names row 10, outside 0 to 9"},
    {"wipe tile in row 15", [](Image& i) { i.f.At(field::wipe_order + 3) = 0xFF; },
     "wipe_order[3]: tile code FFh names row 15, outside 0 to 9"},

    // The end.
    {"exit message without $", [](Image& i) { i.f.At(field::exit_message) = 'x'; },
     "exit_message holds no \"$\" within its 50 bytes, so DOS would print past it"},
    {"$ in the exit message's last byte",
     [](Image& i) {
       // Takes away the \"$\" that ends the message in the unchanged image, so the one put in the
       // last byte is what the checker has to find.
       i.f.At(field::exit_message) = 'x';
       // Offset 49 is the last of the field's 50 bytes; a search that stopped one byte early would
       // refuse this image.
       i.f.At(field::exit_message + 49) = '$';
     },
     nullptr},
    {"end screen length 4001", [](Image& i) { i.f.SetWord(field::end_screen_length, 4001); },
     "end_screen_length 4001 is over 4000"},
    {"end screen length 4000", [](Image& i) { i.f.SetWord(field::end_screen_length, 4000); }, nullptr},
};

// Runs every row even after one fails, as the EXPECT checks do not end the test.
TEST(CheckImage, NamesTheFieldAndTheLimit) {
  for (const Case& c : kCases) {
    // Built anew for each row, so no change leaks into the next.
    Image image;
    c.change(image);
    const auto fault = CheckImage(image.bytes);
    if (c.message) {
      EXPECT_EQ(fault.value_or("(accepted)"), c.message) << c.name;
    } else {
      EXPECT_EQ(fault.value_or("(accepted)"), "(accepted)") << c.name;
    }
  }
}

TEST(CheckImage, WrongSize) {
  // One byte short is the nearest size that has to be refused; the zeros inside it do not matter,
  // as the answer is about the size.
  const std::vector<uint8_t> tooShort(layout::kImageFileBytes - 1);
  EXPECT_EQ(CheckImage(tooShort).value_or(""), "the image has 159096 bytes, an intro image has 159097");
  // An empty span has no byte to read, so the size has to be tested before any field.
  EXPECT_TRUE(CheckImage({}).has_value());
}

// The last split line the slide out writes, for every speed, against a
// slide run the way the player runs it.
TEST(CheckImage, SlideOutSpeedsAgreeWithTheSlide) {
  // Going on past 511 also covers speeds whose very first step is too high.
  for (int speed = 1; speed < 600; ++speed) {
    // The line only rises, so `highest` ends as the last one written. Speed 134 gives 134, 268,
    // 402 and passes; speed 128 gives 128, 256, 384, 512 and has to be refused.
    int line = 0, highest = 0;
    while (line <= 401) highest = std::max(highest, line += speed);
    EXPECT_EQ(!CheckSlideOutSpeed(speed), highest <= 511) << speed;
  }
}

// Gives each loader test a folder of its own on disk, made before the test and removed with
// everything in it afterwards.
class LoadImageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Unique to this run, so two test runs at once never share a folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "intro_load_XXXXXX").string();
    // mkdtemp replaces the six X's inside the string itself, so `dir_` can only take the name
    // after this call.
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot make a folder for the test";
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Puts the bytes in the test's folder under `name` and returns the full path, ready to pass to
  // the loader.
  std::string Write(const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is returned. Binary mode keeps the bytes from being translated.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(LoadImageFileTest, ReadsAGoodImage) {
  const Image image;
  std::string why;
  const auto loaded = LoadImageFile(Write("good.img", image.bytes), why);
  // An ASSERT, because the next check reads the loaded image and must not run without one.
  ASSERT_TRUE(loaded) << why;
  EXPECT_EQ(*loaded, image.bytes);
}

TEST_F(LoadImageFileTest, RefusesWithTheFileAndTheReason) {
  // Has the right size but breaks one limit, so it gets as far as CheckImage and shows that the
  // loader passes its words on behind the path.
  Image broken;
  broken.f.SetWord(field::slide_in_speed, 3);
  const std::string good = Write("x.img", Image().bytes);
  // `why` is only the end of the message. What comes before it is the temporary folder, whose name
  // differs from run to run.
  struct Refusal {
    std::string path;
    std::string why;
  } refusals[] = {
      {Write("short.img", std::vector<uint8_t>(1000)),
       "short.img: 1000 bytes, an intro image has 159097"},
      {Write("long.img", std::vector<uint8_t>(layout::kImageFileBytes + 5)),
       "long.img: is larger than the 159097 bytes such a file can hold"},
      {Write("empty.img", {}), "empty.img: 0 bytes, an intro image has 159097"},
      {Write("slide.img", broken.bytes),
       "slide.img: slide_in_speed 3 does not divide 400, so the slide in would never end on line "
       "0"},
      {(dir_ / "missing.img").string(), "missing.img: No such file or directory"},
      {dir_.string(), ": is a folder, not a file"},
  };
  for (const Refusal& r : refusals) {
    std::string why;
    EXPECT_FALSE(LoadImageFile(r.path, why)) << r.path;
    // The message has to start with the folder part of the path, up to and including the last
    // slash, and end with the fixed part. For the folder itself the fixed part starts at the
    // colon, as its own name is not known beforehand.
    EXPECT_TRUE(why.starts_with(r.path.substr(0, r.path.rfind('/') + 1))) << why;
    EXPECT_TRUE(why.ends_with(r.why)) << why;
  }
}

}  // namespace
}  // namespace intro::data
