// drunk among the page's programs.
#include "drunk/program.h"
#include "pc/host/web/web_programs.h"

namespace {
const pc::web::RegisterWebProgram kDrunk({"drunk", &DrunkProgram});
}  // namespace
