// intro among the page's programs: its built-in image, or an image the page
// hands it (the studio's), checked as the native intro checks a file; and a
// recording of the intro that played last, for the studio.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <string>
#include <vector>

#include "intro/data/image.h"
#include "intro/data/image_file.h"
#include "intro/program.h"
#include "pc/host/recording/recorded_run.h"
#include "pc/host/web/web_programs.h"

namespace {

std::vector<uint8_t> playing;  // the image of the last start; the built-in one when empty
std::vector<uint8_t> recorded;
std::string recordError;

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

// A GIF of the intro that played last, its first `frames` display frames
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
