// Reading and writing the files our tools and hosts handle, so that a
// special file is never read (and never blocks us) and a file we write is
// never half-written, never written through a symlink that someone put in
// its way, and never lands on a device or a FIFO.
//
// Every error names the path first ("PATH: why"), ready to print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pc {

// Reads a whole regular file of at most `maxBytes`. The file is opened
// without blocking, so a FIFO with no writer is refused at once instead of
// hanging; a folder, a device or a FIFO is refused; a file over the bound
// is refused with the bound in the message, and never read past it.
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out,
                     std::string& error);
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& out,
                     std::string& error);

// Whether `path` may be written over: it does not exist, or it is a
// regular file or a symlink (which is replaced, never written through).
// Anything else gets a reason.
bool CheckReplaceable(const std::string& path, std::string& error);

// Writes `bytes` to a uniquely named temporary beside `path` (created
// exclusively), flushes it to the disk and renames it over `path`: a
// reader sees the old file or the new one, never a mix. An existing
// regular file keeps its permissions; a new one gets the usual 0666 less
// the umask.
bool ReplaceFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                           std::string& error);
bool ReplaceFileAtomically(const std::string& path, std::string_view text, std::string& error);

// Creates `path` with `bytes`, failing when anything (a file, a symlink,
// even a dangling one) already has that name. The file appears complete.
bool CreateFileExclusively(const std::string& path, std::span<const uint8_t> bytes,
                           std::string& error);

// Creates FOLDER/STEM-NNNN.EXT with the first free number from 0001 and
// returns its path; "" with a reason when none is free or it cannot be
// written. `extension` is given without its dot.
std::string CreateNumberedFile(const std::string& folder, const std::string& stem,
                               const std::string& extension, std::span<const uint8_t> bytes,
                               std::string& error);

// Several files written all or nothing: each is staged to a temporary
// beside its target, and only Commit renames them into place. A
// StagedFiles that is destroyed without a successful Commit removes its
// temporaries, so a failure on the way leaves the folder as it was.
class StagedFiles {
 public:
  StagedFiles() = default;
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  ~StagedFiles();

  bool Stage(const std::string& path, std::span<const uint8_t> bytes, std::string& error);
  // Renames every staged file over its target. Renames do not fail for a
  // reason that staging did not already check, barring a change made
  // meanwhile by someone else; the first one that does is reported.
  bool Commit(std::string& error);

 private:
  std::vector<std::pair<std::string, std::string>> staged_;  // temporary, target
};

}  // namespace pc
