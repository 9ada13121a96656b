#include "pc/host/web/web_programs.h"

namespace pc::web {

std::vector<WebProgram>& WebPrograms() {
  // Made on first use, so a registration in any file's static start finds it.
  static std::vector<WebProgram> programs;
  return programs;
}

}  // namespace pc::web
