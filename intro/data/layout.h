// Where everything of an intro's data image lies: the three blocks, their
// place in the program's load image and in an image file, every field of
// the data block, and the player's work areas in the data block's free room.
// The player, intro-pack and the tests all take their offsets from here.
#pragma once

#include <cstdint>

namespace intro::layout {

// Block sizes.
constexpr uint32_t kFontSheetBytes = 64000;  // 320 x 200, one byte a pixel
constexpr uint32_t kDataBlockBytes = 0x7678;  // 30,328
constexpr uint32_t kPaletteBytes = 768;
constexpr uint32_t kPixelBytes = 64000;
constexpr uint32_t kPictureBlockBytes = kPaletteBytes + kPixelBytes;  // 64,768
constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;

// The program's load image (after the executable header).
constexpr uint32_t kLoadImageBytes = 161528;
constexpr uint32_t kFontSheetAt = 0x00777;
constexpr uint32_t kDataBlockAt = 0x10170;  // 7 bytes before the font sheet ends
constexpr uint32_t kGapAt = 0x177E8;        // 8 zero bytes
constexpr uint32_t kPictureBlockAt = 0x177F0;
constexpr uint32_t kStackAt = 0x274F0;
constexpr uint32_t kStackBytes = 520;
static_assert(kDataBlockAt + kDataBlockBytes == kGapAt);
static_assert(kGapAt + 8 == kPictureBlockAt);
static_assert(kPictureBlockAt + kPictureBlockBytes == kStackAt);
static_assert(kStackAt + kStackBytes == kLoadImageBytes);
static_assert(kFontSheetAt + kFontSheetBytes == kDataBlockAt + 7);

// Each block is reached through a segment of its own, so a 16-bit offset
// covers it: paragraphs from the load image's segment, and the offset of
// the block's first byte there.
constexpr uint16_t kFontSheetParagraph = 0x0077;
constexpr uint16_t kFontSheetOffset = 0x0007;
constexpr uint16_t kDataBlockParagraph = 0x1017;
constexpr uint16_t kPictureBlockParagraph = 0x177F;
constexpr uint16_t kPixelsOffset = 0x0300;  // within the picture block
static_assert(kFontSheetParagraph * 16u + kFontSheetOffset == kFontSheetAt);
static_assert(kDataBlockParagraph * 16u == kDataBlockAt);
static_assert(kPictureBlockParagraph * 16u == kPictureBlockAt);
// Seen from the data block, the picture block begins at 7680h.
constexpr uint16_t kPictureFromDataBlock = 0x7680;
static_assert(kDataBlockAt + kPictureFromDataBlock == kPictureBlockAt);

// An image file: the load image's bytes from the font sheet to the end of
// the picture block.
constexpr uint32_t kImageFileBytes = kStackAt - kFontSheetAt;  // 159,097
constexpr uint32_t kFileFontSheet = 0;
constexpr uint32_t kFileDataBlock = kDataBlockAt - kFontSheetAt;
constexpr uint32_t kFileGap = kGapAt - kFontSheetAt;
constexpr uint32_t kFilePictureBlock = kPictureBlockAt - kFontSheetAt;
static_assert(kImageFileBytes == 159097);

// The data block's fields.
namespace field {
constexpr uint16_t exit_message = 0x52EB;  // 50 bytes, ends at the first '$'
constexpr uint16_t kExitMessageBytes = 50;
constexpr uint16_t reveal_order = 0x531D;  // 160 tile codes
constexpr uint16_t wipe_order = 0x53BD;    // 160 tile codes
constexpr uint16_t kOrderBytes = 160;
constexpr uint16_t pre_effect = 0x545D;
constexpr uint16_t in_effect = 0x545E;
constexpr uint16_t out_effect = 0x545F;
constexpr uint16_t slide_in_speed = 0x5460;
constexpr uint16_t slide_out_speed = 0x5462;
constexpr uint16_t cycle_top = 0x5464;  // signed; -1: empty
constexpr uint16_t cycle_first = 0x5466;
constexpr uint16_t cycle_first_byte = 0x548E;
constexpr uint16_t cycle_end_byte = 0x54B6;
constexpr uint16_t cycle_length_bytes = 0x54DE;
constexpr uint16_t cycle_delay = 0x5506;
constexpr int kCycleRanges = 20;
constexpr uint16_t glyph_height = 0x552E;
constexpr uint16_t glyph_width = 0x5530;
constexpr uint16_t glyph_offsets = 0x5532;  // 256 words
constexpr uint16_t band_offset = 0x5732;
constexpr uint16_t scroll_speed = 0x5734;
constexpr uint16_t scroll_text = 0x5736;
constexpr uint16_t kScrollTextBytes = 4000;
constexpr uint16_t end_screen_length = 0x66D6;
constexpr uint16_t end_screen = 0x66D8;
constexpr uint16_t kEndScreenBytes = 4000;
static_assert(end_screen + kEndScreenBytes == kDataBlockBytes);
static_assert(exit_message + kExitMessageBytes == reveal_order);
static_assert(reveal_order + kOrderBytes == wipe_order);
static_assert(wipe_order + kOrderBytes == pre_effect);
static_assert(cycle_delay + 2 * kCycleRanges == glyph_height);
static_assert(glyph_offsets + 512 == band_offset);
static_assert(scroll_text + kScrollTextBytes == end_screen_length);
}  // namespace field

// Bytes of the data block below the first field; the first 7 are the font
// sheet's last pixels, the rest is the room the work areas take.
constexpr uint16_t kFontTailBytes = 7;
constexpr uint16_t kWorkRoomEnd = field::exit_message;

// The scroll text's command bytes; every other byte is a glyph.
namespace command {
constexpr uint8_t kRestart = 0xE7;
constexpr uint8_t kFaster = 0xF2;
constexpr uint8_t kSlower = 0xF3;
constexpr uint8_t kPush = 0xFA;
constexpr uint8_t kPop = 0xFB;
constexpr uint8_t kDrop = 0xFC;
constexpr uint8_t kCopy = 0xFD;
// Parameter bytes that follow a command.
constexpr int Parameters(uint8_t b) { return b == kPush || b == kCopy ? 3 : 0; }
constexpr bool IsCommand(uint8_t b) {
  return b == kRestart || b == kFaster || b == kSlower || b == kPush || b == kPop || b == kDrop ||
         b == kCopy;
}
}  // namespace command

// The player's work areas, in the data block's free room. They are zero in
// an image file; the player sets them up itself.
namespace work {
constexpr uint16_t text_index = 0x0008;  // signed
constexpr uint16_t column_count = 0x000A;
constexpr uint16_t tile_mode = 0x000B;
constexpr uint16_t tile_index = 0x000C;
constexpr uint16_t split_line = 0x000E;
constexpr uint16_t saved_keyboard_vector = 0x0010;  // offset word, then segment word
constexpr uint16_t rotation_scratch = 0x0014;       // one colour during a rotation
constexpr uint16_t cycle_countdown = 0x0018;        // 20 words
constexpr uint16_t fade_palette = 0x0040;
constexpr uint16_t fade_target = fade_palette + kPaletteBytes;
constexpr uint16_t work_palette = fade_target + kPaletteBytes;
constexpr uint16_t scroll_buffer = work_palette + kPaletteBytes;
constexpr uint16_t kScrollBufferBytes = 18500;
static_assert(text_index >= kFontTailBytes);
static_assert(cycle_countdown + 2 * field::kCycleRanges <= fade_palette);
static_assert(scroll_buffer + kScrollBufferBytes <= kWorkRoomEnd);
}  // namespace work

// Tiles: 10 rows of 16, 20 pixels square; code = row * 16 + column.
constexpr int kTiles = 160;
constexpr int kTileSize = 20;
constexpr int kTileRows = 10;
constexpr int kTileColumns = 16;

}  // namespace intro::layout
