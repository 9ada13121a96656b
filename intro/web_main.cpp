// intro in a browser tab: its built-in data image, or one that the page
// hands over (the studio's), from the next start on.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <string>
#include <vector>

#include "intro/data/image.h"
#include "intro/data/layout.h"
#include "intro/program.h"
#include "pc/host/recording/recorded_run.h"
#include "pc/host/web/run_web.h"

namespace {

std::vector<uint8_t> handed;   // what the page writes into
std::vector<uint8_t> playing;  // the image the next start plays; the built-in one when empty
std::vector<uint8_t> recorded;
std::string recordError;

std::span<const uint8_t> Current() {
  return playing.empty() ? intro::data::ShippedImage() : std::span<const uint8_t>(playing);
}

}  // namespace

extern "C" {

// Room for an image file's bytes, for the page to write into.
EMSCRIPTEN_KEEPALIVE uint8_t* intro_image_room() {
  handed.assign(intro::layout::kImageFileBytes, 0);
  return handed.data();
}

// Checks the bytes written there as `intro FILE` checks an image file; 0
// when the next start plays them, else 1 (the built-in image stays).
EMSCRIPTEN_KEEPALIVE int intro_use_image() {
  if (intro::data::CheckImage(handed)) return 1;
  playing = handed;
  return 0;
}

// A GIF of the intro that plays next, its first `frames` display frames
// from its start, as pcrun's `record` makes it: on a machine of its own in
// virtual time, so it takes no longer than the work. Returns its size, or
// -1 with intro_record_error saying why.
EMSCRIPTEN_KEEPALIVE int intro_record(int frames) {
  recorded.clear();
  recordError.clear();
  if (!pc::RecordProgram(IntroProgram(Current), frames, pc::RecordingFormat::kGif, recorded,
                         recordError)) {
    recorded.clear();
    return -1;
  }
  return int(recorded.size());
}
EMSCRIPTEN_KEEPALIVE const uint8_t* intro_recorded() { return recorded.data(); }
EMSCRIPTEN_KEEPALIVE const char* intro_record_error() { return recordError.c_str(); }

}  // extern "C"

int main() { return pc::RunWeb(IntroProgram(Current)); }
