// Where a program runs: the folder the machine shows it as its current
// directory, chosen so that the data file it opens by name is found
// wherever the user starts it from.
#pragma once

#include <string>
#include <vector>

namespace pc {

// The installed data folder, relative to the folder of the running binary
// so that a moved install still finds it (the build sets where bin and
// share lie to each other).
std::string InstalledDataFolder();

// The folder of the running binary; "" when it cannot be told.
std::string ExecutableFolder();

// The folders looked in, in order: the user's current folder ("."), the
// binary's folder, the installed data folder.
std::vector<std::string> ProgramFolderCandidates();

// The first of `candidates` that holds `dataFile` as the program's open
// would find it (names matched regardless of case); "." when none does or
// the program opens no file, so a missing file is met where the user is.
std::string ChooseProgramFolder(const char* dataFile, const std::vector<std::string>& candidates);

}  // namespace pc
