// intro among the page's programs: its built-in image, or an image the page
// hands it (the studio's), checked as the native intro checks a file; and a
// recording of the intro that played last, and the end screen drawn by the
// VGA's text mode, for the studio.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "intro/data/fields.h"
#include "intro/data/image.h"
#include "intro/data/image_file.h"
#include "intro/data/layout.h"
#include "intro/data/pack/pack.h"
#include "intro/program.h"
#include "pc/host/recording/recorded_run.h"
#include "pc/host/web/web_programs.h"
#include "pc/vga/modes.h"
#include "pc/vga/scanout.h"

namespace {

std::vector<uint8_t> playing;  // the image of the last start; the built-in one when empty
std::vector<uint8_t> recorded;
std::string recordError;
std::array<uint8_t, intro::layout::field::kEndScreenBytes> endScreenCells{};
std::vector<uint8_t> endScreenPicture;
std::array<uint8_t, 16 * 3> textColours{};

std::span<const uint8_t> Current() {
  return playing.empty() ? intro::data::ShippedImage() : std::span<const uint8_t>(playing);
}

pc::ProgramInfo BuiltIn() {
  playing.clear();
  return IntroProgram(Current);
}

bool PlayImage(const std::string& path, pc::ProgramInfo& program, std::string& why) {
  std::optional<std::vector<uint8_t>> image = intro::data::LoadImageFile(path, why);
  if (!image) return false;
  playing = std::move(*image);
  program = IntroProgram(Current);
  return true;
}

const pc::web::RegisterWebProgram kIntro({"intro", &BuiltIn, &PlayImage});

}  // namespace

extern "C" {

// A recording of the intro that played last, its first `frames` display
// frames from its start, as pcrun's `record` makes it: on a machine of its
// own in virtual time, so it takes no longer than the work. A WebP when
// `webp` is set (through the encoder the page lends), else a GIF. Returns
// its size, or -1 with intro_record_error saying why.
EMSCRIPTEN_KEEPALIVE int intro_record(int frames, int webp) {
  recorded.clear();
  recordError.clear();
  const auto format = webp ? pc::RecordingFormat::kWebp : pc::RecordingFormat::kGif;
  if (!pc::RecordProgram(IntroProgram(Current), frames, format, recorded, recordError)) {
    recorded.clear();
    return -1;
  }
  return int(recorded.size());
}
EMSCRIPTEN_KEEPALIVE const uint8_t* intro_recorded() { return recorded.data(); }
EMSCRIPTEN_KEEPALIVE const char* intro_record_error() { return recordError.c_str(); }

// The studio's end-screen editor: the 4,000 cell bytes it writes here...
EMSCRIPTEN_KEEPALIVE uint8_t* intro_end_screen_cells() { return endScreenCells.data(); }

// ...as the VGA shows their first `length` in 80-column text during
// `frame` (which sets the blink phase), over the blank screen the mode set
// leaves: 720x400 RGBA.
EMSCRIPTEN_KEEPALIVE const uint8_t* intro_end_screen_picture(int length, int frame) {
  pc::Vga vga;
  pc::LoadVgaMode(vga, 0x03);
  vga.SetCrtcRegister(pc::crtc::kCursorStart, 0x20);
  uint8_t* text = vga.TextMemory();
  for (size_t i = 0; i < endScreenCells.size(); i += 2) text[i] = ' ', text[i + 1] = 0x07;
  std::copy_n(endScreenCells.begin(), std::clamp<size_t>(size_t(std::max(length, 0)), 0, endScreenCells.size()),
              text);
  vga.Touch();
  pc::Picture picture;
  pc::ScanOut(vga, frame, picture);
  endScreenPicture.resize(picture.pixels.size() * 4);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const uint32_t p = picture.pixels[i];
    endScreenPicture[4 * i] = uint8_t(p >> 16), endScreenPicture[4 * i + 1] = uint8_t(p >> 8),
                        endScreenPicture[4 * i + 2] = uint8_t(p);
    endScreenPicture[4 * i + 3] = 0xFF;
  }
  return endScreenPicture.data();
}

// The 16 text colours as red, green, blue.
EMSCRIPTEN_KEEPALIVE const uint8_t* intro_text_colours() {
  pc::Vga vga;
  pc::LoadVgaMode(vga, 0x03);
  for (int i = 0; i < 16; ++i) {
    const uint8_t entry = vga.AttributeRegister(uint8_t(i));
    for (int c = 0; c < 3; ++c) {
      textColours[size_t(3 * i + c)] = intro::pack::EightBits(vga.Dac()[3 * entry + size_t(c)]);
    }
  }
  return textColours.data();
}

}  // extern "C"
