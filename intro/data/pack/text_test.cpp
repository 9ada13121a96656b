#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "intro/data/layout.h"
#include "intro/data/pack/end_screen.h"
#include "intro/data/pack/scroll_text.h"
#include "intro/data/pack/text.h"

namespace intro::pack {
namespace {

namespace command = layout::command;

TEST(Utf8, CharactersWithTheirPlaces) {
  const auto chars = DecodeUtf8("a\u00E9\r\n\u2591\U0001F37A\nz", "f");
  ASSERT_EQ(chars.size(), 7u);
  EXPECT_EQ(chars[1].code, U'\u00E9');
  EXPECT_EQ(chars[2].code, U'\n');  // CR LF is one line break
  EXPECT_EQ(chars[3].code, U'\u2591');
  EXPECT_EQ(chars[3].line, 2);
  EXPECT_EQ(chars[4].code, U'\U0001F37A');
  EXPECT_EQ(chars[4].column, 2);
  EXPECT_EQ(chars[6].line, 3);
  EXPECT_EQ(DecodeUtf8("\n\r", "f", false).size(), 2u);
  for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xE2\x96", "\x80", "\xF5\x80\x80\x80"}) {
    EXPECT_THROW(DecodeUtf8(std::string("ok") + bad, "f"), SourceError) << bad;
  }
}

// Every character a message or the exit message may hold comes back from
// TOML as it went in.
TEST(Toml, StringsComeBackFromTheParser) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20 || b == 0x7F) {
      all += char(b);
    } else {
      all += ShowByte(uint8_t(b));
    }
  }
  const toml::table t = toml::parse("s = " + TomlString(all) + "\n");
  EXPECT_EQ(t["s"].value<std::string>().value_or("?"), all);
}

// Each glyph byte, and each command, through the text's source and back.
TEST(ScrollText, EveryByteComesBack) {
  std::vector<uint8_t> text;
  std::array<bool, 256> mapped{};
  for (int b = 0; b < 256; ++b) {
    if (command::IsCommand(uint8_t(b))) continue;
    mapped[size_t(b)] = true;
    text.push_back(uint8_t(b));
  }
  const uint8_t commands[] = {command::kPush, 1,   2, 231, command::kFaster, ' ', command::kCopy, 0, 8, 248,
                              command::kSlower, 'A', command::kDrop};
  text.insert(text.end(), std::begin(commands), std::end(commands));
  std::vector<uint8_t> want = text;
  want.push_back(command::kRestart);
  EXPECT_EQ(ParseScrollText(FormatScrollText(text), "t", mapped, 0, 3), want);
}

TEST(EndScreen, LayersComeBackAndTooManyColoursGoRaw) {
  EndScreen screen{};
  for (size_t i = 0; i < screen.size(); i += 2) {
    screen[i] = uint8_t(1 + (i / 2) % 255);
    screen[i + 1] = uint8_t((i / 2) % 93);
  }
  const auto layers = FormatEndScreen(screen, 4000);
  ASSERT_TRUE(layers);
  EXPECT_EQ(ParseEndScreen(layers->text, "t", layers->colours, "c"), screen);
  screen[1] = 200;  // a 94th attribute: more than there are symbols
  EXPECT_FALSE(FormatEndScreen(screen, 4000));
  screen[1] = 0;
  screen[0] = 0;  // shows as a blank, as 20h does
  EXPECT_FALSE(FormatEndScreen(screen, 4000));
  EXPECT_TRUE(FormatEndScreen(screen, 0));  // unless it is never shown
}

}  // namespace
}  // namespace intro::pack
