// The machine's DOS: int 21h console output, version, files in the current
// directory, memory blocks and program end; the critical-error path
// through vector 24h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pc/types.h"

namespace pc {

class Machine;

// DOS extended error codes that the machine reports.
namespace doserr {
constexpr uint16_t kInvalidFunction = 1;
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kMemoryBlocksDestroyed = 7;
constexpr uint16_t kInsufficientMemory = 8;
constexpr uint16_t kInvalidMemoryBlock = 9;
constexpr uint16_t kInvalidAccessCode = 12;
constexpr uint16_t kInvalidDrive = 15;
constexpr uint16_t kGeneralFailure = 31;
constexpr uint16_t kFailOnInt24 = 83;
}  // namespace doserr

// What a critical-error routine answers in AL.
namespace critical {
constexpr uint8_t kIgnore = 0;
constexpr uint8_t kRetry = 1;
constexpr uint8_t kAbort = 2;
constexpr uint8_t kFail = 3;
}  // namespace critical

// Memory layout. 0000-04FF is the vector table and the BIOS data area;
// DOS keeps its own data from 0070h up to the arena; the arena of memory
// blocks, each behind a 16-byte control block, runs from 0600h to the top
// of conventional memory.
constexpr uint16_t kDosDataSegment = 0x0070;
constexpr FarPtr kDiskDeviceHeader{kDosDataSegment, 0x0000};
constexpr uint16_t kArenaSegment = 0x0600;
constexpr uint16_t kTopOfMemorySegment = 0xA000;
constexpr uint16_t kPspParagraphs = 0x10;
// Every program gets this many handles; 0 to 4 are the standard devices.
constexpr int kHandlesPerProgram = 20;
constexpr int kStandardHandles = 5;
// The only drive there is: C:, number 2 as a critical-error routine sees it.
constexpr uint8_t kCurrentDrive = 2;

class Dos {
 public:
  explicit Dos(Machine& m);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // Points vectors 21h, 23h and 24h at DOS's own routines and sets up the
  // memory arena.
  void Install();

  // Program lifetime: allocates the PSP and a zeroed load image of
  // `imageBytes` and returns the image's segment; at the end closes the
  // program's files and frees its memory blocks.
  uint16_t StartProgram(uint32_t imageBytes);
  void EndProgram();

  // Test hook: the next open, read or close meets a hardware error with
  // this critical-error code (0 to 12, as DOS passes it to int 24h).
  void InjectCriticalError(uint8_t code);

  // The extended error code of the last call that failed, as 59h reports it.
  uint16_t LastError() const;

  // The running program's PSP segment; 0 while no program runs.
  uint16_t CurrentPsp() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether a program that opens `name` (a plain file name, no folders)
// for reading with `folder` as its current directory would open a file:
// names are matched regardless of case, as DOS matches them.
bool HoldsDosFile(const std::string& folder, std::string_view name);

}  // namespace pc
