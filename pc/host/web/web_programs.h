// The programs one WebAssembly module carries. Each program's web_main.cpp
// registers itself here; the page names the one to run each time it starts
// one, so the virtual PC and the host are in the download once.
#pragma once

#include <string>
#include <vector>

#include "pc/program.h"

namespace pc::web {

struct WebProgram {
  const char* name;
  ProgramInfo (*make)();
  // A program that can play a file the page hands it (the intro an image)
  // turns it into the program to run; false, with the reason in `why`, when
  // the file will not do. Null for a program that takes none.
  bool (*useFile)(const std::string& path, ProgramInfo& program, std::string& why) = nullptr;
};

// The programs registered so far, in the order they registered.
std::vector<WebProgram>& WebPrograms();

// A global of this type in a program's web_main.cpp registers the program
// when the module starts.
struct RegisterWebProgram {
  explicit RegisterWebProgram(WebProgram program) { WebPrograms().push_back(program); }
};

}  // namespace pc::web
