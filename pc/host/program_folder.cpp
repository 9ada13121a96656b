#include "pc/host/program_folder.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "pc/dos/dos.h"

#ifndef PC_DATA_FROM_BIN
#define PC_DATA_FROM_BIN "../share/quaffmeter"
#endif

namespace pc {

std::string ExecutableFolder() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty()) return "";
  return self.parent_path().string();
}

std::string InstalledDataFolder() {
  std::string bin = ExecutableFolder();
  if (bin.empty()) return "";
  return (std::filesystem::path(bin) / PC_DATA_FROM_BIN).lexically_normal().string();
}

std::vector<std::string> ProgramFolderCandidates() {
  std::vector<std::string> folders{"."};
  for (const std::string& f : {ExecutableFolder(), InstalledDataFolder()}) {
    if (!f.empty()) folders.push_back(f);
  }
  return folders;
}

std::string ChooseProgramFolder(const char* dataFile, const std::vector<std::string>& candidates) {
  if (!dataFile) return ".";
  for (const std::string& folder : candidates) {
    if (HoldsDosFile(folder, dataFile)) return folder;
  }
  return ".";
}

}  // namespace pc
