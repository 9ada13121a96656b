#include "tools/pcrun/programs.h"

#include "tests/programs/cycler.h"
#include "tests/programs/typist.h"
#ifdef PCRUN_HAVE_DRUNK
#include "drunk/program.h"
#endif
#ifdef PCRUN_HAVE_INTRO
#include "intro/data/image_file.h"
#include "intro/program.h"
#endif

namespace pcrun {
namespace {

using Maker = pc::ProgramInfo (*)();

constexpr Maker kPrograms[] = {
#ifdef PCRUN_HAVE_DRUNK
    DrunkProgram,
#endif
#ifdef PCRUN_HAVE_INTRO
    IntroProgram,
#endif
    TypistProgram,
    CyclerProgram,
};

}  // namespace

std::optional<pc::ProgramInfo> FindProgram(std::string_view name) {
  for (Maker make : kPrograms) {
    pc::ProgramInfo info = make();
    if (name == info.name) return info;
  }
  return std::nullopt;
}

std::optional<pc::ProgramInfo> ProgramWithImage(std::string_view name, const std::string& path,
                                                std::string& why) {
#ifdef PCRUN_HAVE_INTRO
  if (name == "intro") {
    std::optional<std::vector<uint8_t>> image = intro::data::LoadImageFile(path, why);
    if (!image) return std::nullopt;
    return IntroProgram(std::move(*image));
  }
#endif
  why = std::string(name) + " takes no image file";
  return std::nullopt;
}

std::vector<std::string> ProgramNames() {
  std::vector<std::string> names;
  for (Maker make : kPrograms) names.push_back(make().name);
  return names;
}

}  // namespace pcrun
